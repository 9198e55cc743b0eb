#pragma once
// What the run-control bar and the status block ask of the rest of the
// program: run operations, steps, go-to and browse commands, the camera,
// VTR and time-lapse handlers, setup pages. The composition root fills each
// slot with the real operation; an empty slot answers "not built": the call
// is logged and nothing moves. Window thread only.

#include <functional>
#include <string>
#include <utility>

namespace tavix::editing {

// Setup pages the bar's right clicks open.
enum BarSetupPage : int {
  kPageEffects = 0,     // steps and effects
  kPageCameraAxis = 1,  // the internal camera axis
  kPageCamera = 2,      // internal camera axis or external camera
  kPageVtr = 3,
};

struct RunBarActions {
  // Run operations.
  std::function<int()> fgs_button;                 // go, go-to or shoot by the run state
  std::function<int(int form)> run_without_limits;  // 0 forward, 1 backward
  std::function<int()> run_backward;
  std::function<int()> run_goto;
  std::function<int(int on)> camera_enable;  // 0 accepted; anything else keeps the toggle
  std::function<void(int frames)> camera_turnover;
  std::function<void()> shoot_slate;
  std::function<void()> stop_button;
  std::function<void(int means)> goto_waypoint;  // 1 start, 2 previous, 3 next, 4 end
  std::function<void(float speed)> show_ramp;
  // Steps, go-to and browse.
  std::function<int(int direction)> do_step;  // 0 forward, 1 backward
  std::function<int()> back_to_one;
  std::function<void()> set_back_to_one_to_move_speed;
  std::function<void(float speed)> set_back_to_one_speed;  // and shows it on the status line
  std::function<void()> browse_goto;
  std::function<void(int code)> browse_control;  // 0 stop, 1 backward, 2 forward
  std::function<void(float frame, int event)> goto_slider_frame;  // event 5: the thumb is still dragged
  std::function<int(float frame)> set_camera_position;  // 0 when the controller took it
  // Control modes.
  std::function<int(int state)> on_robot_speed;
  std::function<int(int state)> on_ee_pb;
  std::function<int(int state)> vtr_mode_change;
  // Trigger test outputs: on while the button is held.
  std::function<void(int trigger, bool on)> trigger_test;
  std::function<std::string(int trigger)> trigger_name;  // the trigger record's name
  // Time-lapse.
  std::function<void()> timelapse_run;
  std::function<void()> timelapse_step;
  std::function<void()> timelapse_test;
  std::function<void(int frames)> timelapse_start_changed;
  std::function<void()> timelapse_start_right_click;
  std::function<void(int frames)> timelapse_end_changed;
  std::function<void(int frames)> timelapse_duration_changed;
  std::function<void(float seconds)> timelapse_exposure_changed;
  // VTR requests.
  std::function<int(int code)> vtr_req_command;
  std::function<int(int frames)> vtr_req_set_value;
  std::function<int(float speed)> vtr_req_set_speed;   // forward
  std::function<int(float speed)> vtr_req_set_speed2;  // backward
  std::function<int(int frames)> vtr_req_set_review_point;
  std::function<int()> vtr_current_timecode;  // frames; negative: the recorder did not answer
  std::function<void()> start_status_timer;
  // Pages and tools.
  std::function<void(int page)> open_setup_page;  // BarSetupPage
  std::function<void()> show_exposure_calculator;
  std::function<void()> show_reload_assistant;
  std::function<void()> layout_main_window;  // re-lays out the main window
  std::function<bool()> save_layout_settings;
};

RunBarActions& run_bar_actions();
void reset_run_bar_actions();

}  // namespace tavix::editing
