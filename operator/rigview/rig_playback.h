#pragma once
// The rig model moved without moving the rig: live, it follows the
// controller's axis positions and Cartesian values; in playback it is posed
// from the move's curves at a normalised move time, with the pre-roll and
// post-roll, at the "Play @" speed, forwards or backwards, optionally in a
// loop; it also browses while a button is held, jumps to waypoints and
// follows the frame slider. All of it runs from the drawing window's 40 ms
// timer (1001) as a small state machine on the view's mode and the play
// phase:
//
//   mode  phase  event (tick unless named)                  next
//   0     -      run state not 1 or 2: live copy            0
//   1     -      run state 1 or 2: live copy                 1
//   1     -      run state 3: "Needs a Goto"                 6
//   6     -      live copy; run state 1                      1
//   any   -      ">" / "<" prepared and run                  2 / 3, phase 6 (7 when no pre-roll)
//   any   -      "<<" / ">>" pressed                         3 / 2, phase 40
//   any   -      browse released, slider moved               0, phase 1
//   2, 3  6      scaled pre-roll time over                   phase 7
//   2, 3  7      position past the run end (mode 2) or
//                before the run start (mode 3)               phase 8
//   2, 3  8      scaled post-roll time over, loop on         phase 6
//   2, 3  8      scaled post-roll time over, loop off        mode 0, phase 1
//   2, 3  40     position held in the run range              phase 40
//
// Nothing here drives an axis: the controller is only stopped, the move
// prepared and its curves read.
//
// Window thread only.

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tavix::rigview {

inline constexpr int kPhaseFinished = 1;
inline constexpr int kPhasePreRoll = 6;
inline constexpr int kPhaseMove = 7;
inline constexpr int kPhasePostRoll = 8;
inline constexpr int kPhaseBrowse = 40;

struct PlaybackState {
  int play_phase = kPhaseFinished;
  double play_clock_start = 0;  // seconds_clock when the phase's time counts from
  double play_elapsed = 0;
  float play_position = 0;      // the model's frame in the move and browse phases
  float last_set_time = 0;      // the previous normalised time posed
  int last_mode_shown = -1;
  float play_from_frame = 0, play_to_frame = 0;
  float pre_roll_secs = 0, post_roll_secs = 0;  // read as playback starts
};
PlaybackState& playback_state();

// The job's values playback reads.
struct PlaybackJob {
  float frame_rate = 25;
  float run_start = 0, run_end = 0;
  float move_frames = 0;
  float current_frame = 0;
};

// What playback reaches outside the view. The defaults go to the controller
// link, the move engine and run control; tests put fakes in.
struct PlaybackLink {
  std::function<int()> run_state;  // -1 when it cannot be read
  std::function<void()> ctl_stop;  // the normal stop
  std::function<void()> poll_pause;  // 10 ms between run-state polls, events handled
  std::function<double()> seconds_clock;
  std::function<PlaybackJob()> read_job;
  std::function<void(float frame)> set_current_frame;
  std::function<void(float from, float to)> set_run_range;
  std::function<float(int which)> roll_seconds;  // 0 pre-roll, 1 post-roll
  std::function<int(int kind)> prepjob;          // 0 ready
  std::function<int()> runjob;                   // 0 or 18 ready
  std::function<void()> reset_run_counters;
  std::function<void()> stop_live_control;
  // Run values of an axis at normalised time t; false when it failed.
  std::function<bool(int axis, float t, int notional, float& out)> run_position;
  std::function<float(int axis, float t)> run_velocity;
  std::function<float(int axis, float t)> run_acceleration;
  std::function<float(int kind, float t)> notional_position;
  std::function<bool()> needmove;
  std::function<bool()> precalc;  // true when the recalculation worked
  std::function<void(float t)> init_large_angle;
  // The camera's Cartesian run values at t (metres, radians); false: none.
  std::function<bool(float t, std::array<float, 16>& out)> run_carts;
  // Live values: an axis's position, Cartesian value n (metres, degrees).
  std::function<float(int axis)> axis_position;
  std::function<float(int n)> cart_value;
  // The pre-roll (0) or post-roll (1) curve of an axis at a time in
  // seconds, internal units: false when the axis has no such curve,
  // `covered` false when no segment covers the time.
  std::function<bool(int kind, int axis, float secs, double& value, bool& covered)> roll_curve;
  std::function<float(int axis)> axis_scale;  // display units per internal unit
  std::function<std::vector<float>()> waypoint_frames;  // the move's waypoint frames in order
  std::function<void(const std::string&)> inform_box;
  std::function<void(const std::string&)> error_box;
  std::function<void()> redraw;
  std::function<void(float frame)> show_frame;  // the frame slider, when it exists
  std::function<void(bool capture)> capture_mouse;
};
PlaybackLink& playback_link();
// Back to the link's, engine's and run control's entries.
void reset_playback_link();

// Copies the live positions into the model; true when a value changed by
// 0.01 or more.
bool update_rig_view_positions();
// The view's timer.
void rig_view_on_timer(int timer_id);
// Poses the model at normalised move time t.
void rig_view_set_frame(float t);
// Poses the main roles at a time of the pre-roll (kind 0, negative seconds)
// or post-roll (kind 1).
void rig_view_set_roll_frame(int kind, double secs);
// ">" (direction 0) and "<" (1).
void run_rig(int direction);
// "<<" / ">>": code 4 forwards, 5 backwards on press, 0 on release.
void rig_view_browse(int code);
// "||<" 0, "|<" 1, ">|" 2, ">||" 3.
void rig_view_goto_waypoint(int which);
void rig_view_slider_moved(float frame);
// The model posed at a frame of the move (the frame menus' "Goto frame"),
// when the view exists.
void rig_view_goto_frame(float frame);

// The frame of waypoint `which` from the current frame and the waypoint
// frames in order (empty: the current frame).
float waypoint_frame(int which, float current, const std::vector<float>& frames);

}  // namespace tavix::rigview
