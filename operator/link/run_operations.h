#pragma once
// The short run operations that the run bar, the main menu, the command API,
// the tablet remote and the hand-held box keys call: run forward or back,
// run without limit checking, shoot, go to the start, the single
// go/goto/shoot button, the camera ramp, turnover, slate and mid-run enable,
// going to a waypoint, mimic control on and off, the take-up, capping and
// rack outputs, waiting for a stop, the stop button and the run views. Each
// checks the job's run fields and the controller's run state, sends its
// commands through the wrappers and reports a refusal in a message window
// of the link host; none waits for motion except `wait_stopped` and mimic
// off, which keep the window's messages while they wait.
//
// Window thread only.

#include <functional>
#include <string>

namespace tavix::link {

// What the run operations reach above the link. The composition root fills
// it; an empty member is logged as not part of this build and, where a
// status is due, answers 7.
struct RunOpsServices {
  // Run control.
  std::function<int(int kind)> run_move;            // 0 forward, 1 backward
  std::function<void()> stop_live_control;          // leave Cartesian and incoming-XYZ live control
  std::function<void()> on_run_it;                  // the move-error dialog's "Run It"
  std::function<void(float frame, int mode)> goto_frame;  // go to a stored frame
  std::function<void()> clear_run_requests;         // pending run, step and sequence requests
  std::function<void()> stop_sound;                 // the move-synced sound
  std::function<void(const std::string& file)> play_sound;
  // The run monitor: resets its state and starts its 100 ms timer.
  std::function<void()> start_status_timer;
  // Windows: whether the window that sent the command is visible; the camera ramp
  // label; the camera speed edit; the run-mode toggle, the time-lapse
  // display and the frame sliders after an operator stop.
  std::function<bool()> sender_visible;
  std::function<void(const std::string& text)> show_ramp_text;
  std::function<void(float speed)> show_camera_speed;
  std::function<void()> after_operator_stop;
  // The external camera is connected (external camera kinds of the setup).
  std::function<bool()> external_camera_connected;
  // The job's Cartesian control modes: target tracking (1 normal, 2 pan/tilt)
  // and the roll mode (3 Up).
  std::function<int()> target_tracking_mode;
  std::function<int()> roll_mode;
  std::function<void()> mark_job_changed;
  // Waits about `ms` milliseconds while the window keeps its messages.
  // Empty: a plain pause (only where there is no window, as in tests).
  std::function<void(int ms)> wait;
};
RunOpsServices& run_ops_services();
void reset_run_ops_services();

// The program has no run view windows of its own (the run shows in the
// editor's readouts and the run bar); a watcher may follow the calls that
// show (0 first, 1 second) and hide them. Reset with the services.
struct RunViewWatch {
  std::function<void(int which, bool show)> shown;
};
RunViewWatch& run_view_watch();

// Settings of these operations that other parts of the program keep.
struct RunOpsSettings {
  float take_up_switch_level = 50.0f;  // percent, while the take-ups switch
  float take_up_run_level = 50.0f;     // percent, once they are on
  float take_up_reference = 0.0f;      // the take-up axis's position when switched
  bool mimic_camera = false;           // the camera axis keeps its mimic setting
  std::string timecode_sound = "Timecode.wav";
  bool second_camera_option = false;   // the job's second camera option
};
RunOpsSettings& run_ops_settings();

// What these operations keep: the run-without-limits mode and the go-to frame.
struct RunOpsState {
  int run_without_limits = 0;
  float goto_frame = 0.0f;
};
RunOpsState& run_ops_state();
void reset_run_ops();  // state, settings and services

// ---- Runs, go-to and shoot ----
void hide_run_view();
void hide_run_views();
void show_run_views();
int run_forward();
int run_backward();
void run_without_limits();
void run_without_limits_2();
int shoot();
// 0 or the go-to's status in run states 3 and 34; the run state otherwise.
int run_goto();
void fgs_button();

// ---- Camera ----
// Ramp frames for a camera speed (frames per second); shown when the camera
// is an axis.
int show_ramp(float speed);
void refresh_ramp();
void camera_turnover(int frames);
void camera_turnover_default();
void shoot_slate();
int camera_enable(int on);

// ---- Waypoints ----
// means 2 previous, 3 next waypoint relative to `frame`.
float find_goto_frame(float frame, int means);
// means 1 move start, 2 previous, 3 next waypoint, 4 move end.
void goto_waypoint(int means);

// ---- Mimic ----
// 0, 10 (refused: a run is under way) or the failing status.
int togglemimic(int on);
bool axis_mimic_assigned();
bool cart_mimic_assigned();

// ---- Outputs: each returns the output's status (0 when none is configured) ----
int switch_take_ups(int on);
int switch_capping_output(int on);
int switch_take_up_direction_output(int on);
int switch_rack_output(int on);

// ---- Flags, stops and the rest ----
void log_set_flag(int value, int flag);
// Stops a rig ready to go to or to shoot and waits up to a second for idle.
int wait_stopped();
int stop_button();
void clear_hhb_text();
void play_timecode_sound();
int run_nop();

}  // namespace tavix::link
