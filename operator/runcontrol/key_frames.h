#pragma once
// Waypoint values filled from the computed move rather than typed: the
// computed positions dropped into disabled waypoints, key frames placed at
// a fixed interval, disabled waypoints cleared, target positions
// regenerated from the measured distance. Window thread only.

#include <cstdint>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

struct KeyFrameState {
  int place_keys_every = 96;  // frames
  int delete_existing = 0;
  int create_keys = 0;        // solve track: new keys every place_keys_every frames
  int only_solve_blanks = 0;  // solve track: waypoints with a track value keep it
};
KeyFrameState& key_frame_state();
void reset_key_frame_state();

inline constexpr int kUndoPlaceKeys = 36, kUndoSolveTrack = 37, kUndoRegenTargets = 38, kUndoDropKeys = 54, kUndoClearDisabledKeys = 55;

// The frames keys go on: every `every` frames after `start`, short of `end`'s
// last full interval (none for an interval of 0 or below).
int place_key_count(float start, float end, int every);

void confirm_drop_keys();
std::uint16_t drop_keys();
void show_place_keys_dialog();
std::uint16_t place_keys();
// Every disabled waypoint after the first; the count deleted.
int delete_disabled_waypoints();
void euler_filter();
void confirm_regenerate_targets();
std::uint16_t regenerate_targets();

// Track positions for a rig with a track and an extend: at each key frame
// (or each waypoint) the track position that reaches the move's camera pose
// with the extend held at zero, written into the track axis's waypoints.
// The dialog opens only for a rig with both axes whose track is not the
// master; solve_track refuses the same way, and a move that is not a target
// tracking move.
void show_solve_track_dialog();
std::uint16_t solve_track();
// The open "Solve Track Positions" dialog, or null.
widgets::CDialogWindow* solve_track_dialog();

}  // namespace tavix::runcontrol
