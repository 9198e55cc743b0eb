#pragma once
// Go-to commands: the rig moves to a frame of the move, to a numbered
// waypoint, to every axis's zero or to a listed go-to position, without
// shooting. Each arms a run (`job.status` 1) and starts the run monitor,
// which follows the go-to and disarms it when the rig is there.
//
// Window thread only.

#include <functional>
#include <span>

namespace tavix::runcontrol {

struct GotoState {
  float goto_frame_value = 0;  // the frame `goto_frame` goes to
  float goto_time = 0;         // seconds of the last go-to read; 0: in position
};
GotoState& goto_state();
void reset_goto_state();

// Modes of `goto_frame`.
inline constexpr int kGotoFrame = 0;        // go to the frame
inline constexpr int kBrowseToFrame = 1;    // browse to it
inline constexpr int kBrowseToThenOn = 2;   // browse to it, then browse on to the move's end

// Goes to `goto_frame_value`. Arms only after the run was built.
void goto_frame(int mode);
// Goes to waypoint n (from 1): every soft axis to its position there; with
// head_only only the axes of the selected head. The camera axis stays.
void goto_position(int n, bool head_only);
// Every soft axis to its "Zero At" value.
void goto_zero();
// The same for the axes `ticked` names; the others stay where they are.
// True when the go-to started.
bool goto_zero_of(const std::function<bool(int axis)>& ticked);

// The go-to start of the stored positions and scaling pages: refused while a
// run is armed (" Illegal runstate for going to a position "); else every
// soft axis goes to its entry of `targets` (blank, or none given: the axis
// stays), the camera axis stays, and the go-to is armed for the run monitor.
// A failed start prints `failure_fmt` with `index` and the status. True when
// the go-to started.
bool goto_targets(std::span<const float> targets, const char* failure_fmt, int index);

// Modes of `shuttle_camera`.
inline constexpr int kShuttleAbsolute = 1;
inline constexpr int kShuttleRelative = 2;
// Runs the camera axis alone to a frame count (absolute) or by a number of
// frames (relative, may be negative). True when the go-to started.
bool shuttle_camera(int mode, float frames);

// The point of the move the rig reaches with the shortest go-to, as a
// fraction 0..1 (current frame set there); blank while a run is armed, 0.5
// when the move cannot be prepared.
float find_closest_time();

// Turns the rig's present position into a two-line still move `frames` long.
int make_still_move(int frames);

}  // namespace tavix::runcontrol
