#pragma once
// What the step, go-to and browse commands call outside themselves: the
// move preparation and run error windows, the engine's run builds, the
// controller's run requests, the run monitor and the run views. The move
// preparation, run errors, engine builds, controller requests, the
// operator's stop, the run views and the camera direction output default to
// run control's own entries and the controller link's; every other
// slot answers "not built" (status 7, or nothing happens) until the
// program's composition root installs the module that owns it. Tests install
// fakes.
//
// Window thread only.

#include <functional>
#include <string>
#include <vector>

namespace tavix::runcontrol {

inline constexpr int kNotBuilt = 7;

struct RunCalls {
  // ---- Move check and preparation, run errors, run commands. ----
  std::function<int(int kind)> prepjob;                    // 0 ready, else already reported
  std::function<void(int code)> report_run_error;
  std::function<void()> stop_live_control;
  std::function<void(int status, int kind)> run_error_analysis;
  std::function<int(int kind)> run_move;                   // arms a run of that kind
  std::function<std::vector<int>()> selected_head_axes;    // the six axes of the selected head
  std::function<void()> leave_robot_high_speed;            // robot rigs browse at normal speed
  std::function<bool()> mimic_learn_armed;                 // a browse would delete learnt mimic moves

  // ---- Engine builds and queries. ----
  std::function<int()> tio_runjob;                         // 18: bad move
  std::function<int()> browsejob;
  std::function<int(int kind, float* secs)> tio_get_goto_time;
  std::function<int(float* factor)> tio_get_fastest_frames;  // in: axis (-1 whole move)
  std::function<int()> tio_stop;                           // the operator's stop

  // ---- Controller requests (default: the link's wrappers). ----
  std::function<int(int* state)> run_state;
  std::function<int()> ctl_stop;
  std::function<int(int arg)> ctl_goto_start;
  std::function<int()> ctl_browse_goto;
  std::function<int(int mode)> ctl_goto_positions;
  std::function<int(int axis, float value)> set_goto_target;
  std::function<int()> ctl_execute;
  std::function<int(int code)> browse_code;                // 0 stop, 1 backward, 2 forward

  // ---- Run monitor, run views and windows. ----
  std::function<void()> start_status_timer;
  std::function<void()> clear_operator_stop;               // the stop request every operator stop sets
  std::function<void()> show_frame_counters;
  std::function<float()> status_last_run_value;
  std::function<void()> show_run_views;
  std::function<void(const std::string& title, int steps)> progress_start;
  std::function<void(int state)> set_continuous_toggle;    // the bar's continuous-step toggle
  std::function<void()> show_back_to_one_speed;
  std::function<void()> update_frame_sliders;
  std::function<void(int on)> switch_camera_reverse_output;  // the camera board's direction output
  std::function<void()> redraw_lines;                      // the numeric editor, every line
  std::function<int()> delete_job;                         // empties the move and resets the editor
  // Pauses for `ms` while the window keeps handling its events.
  std::function<void(int ms)> pause_ms;

  // The controller tick in seconds (the engine's, 0.02 by default).
  std::function<float()> tick_secs;
};

RunCalls& run_calls();
// Back to the defaults above.
void reset_run_calls();

// Thin callers of the slots (a slot left empty answers "not built").
int call_prepjob(int kind);
int call_run_state();  // the run state, -1 when it cannot be read
void call_pause(int ms);
float call_tick_secs();
void call_progress(float goto_secs);  // the go-to progress window by link::goto_progress, a step a tick

// The normal stop, then up to 51 looks at the run state 20 ms apart until
// it is idle; true when the last state read was idle.
bool stop_move_and_wait();

// True while a motion command holds its guard (it may be waiting for the
// rig while window events are handled).
bool motion_command_working();

// A wait for the rig that pumps window events can let the operator start
// another command; this guard turns such a command away.
class CommandGuard {
 public:
  CommandGuard();
  ~CommandGuard();
  CommandGuard(const CommandGuard&) = delete;
  CommandGuard& operator=(const CommandGuard&) = delete;
  // False when another motion command is still working.
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace tavix::runcontrol
