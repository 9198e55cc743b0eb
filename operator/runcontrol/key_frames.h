#pragma once
// Waypoint values filled from the computed move rather than typed: the
// computed positions dropped into disabled waypoints, key frames placed at
// a fixed interval, disabled waypoints cleared, target positions
// regenerated from the measured distance. Window thread only.

#include <cstdint>

namespace tavix::runcontrol {

struct KeyFrameState {
  int place_keys_every = 96;  // frames
  int delete_existing = 0;
};
KeyFrameState& key_frame_state();
void reset_key_frame_state();

inline constexpr int kUndoPlaceKeys = 36, kUndoRegenTargets = 38, kUndoDropKeys = 54, kUndoClearDisabledKeys = 55;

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

}  // namespace tavix::runcontrol
