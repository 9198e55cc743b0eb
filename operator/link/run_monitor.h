#pragma once
// The run monitor: the operator program's only view of a run in progress.
// The controller pushes nothing, so main-window timer 1 runs
// status_timer_tick every 100 ms from start_status_timer until a run has
// ended: it reads the run state, the run information and the time into the
// move, derives the status number to show, acts on each state (progress
// windows, camera checks, automatic go-to and shoot, the sequences that
// follow a stop), keeps the run buttons and status texts current, and stops
// its own timer when the run is over.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tavix::link {

inline constexpr int kRunInfoFloats = 13;
// The controller's tick rate and its tick counter's wrap.
inline constexpr int kControllerTicksPerSecond = 50;
inline constexpr std::int32_t kTickCounterWrap = 1000000;
inline constexpr int kStatusTimerMs = 100;

// Stop reasons the controller gives after a run that ended on its own.
inline constexpr int kStopReasonBoxStop = 6;

// The parts of the operator program the monitor reaches. An empty member is
// a part this build does not hold: its step does nothing (a run operation
// asked for logs that it is not part of this build).
struct MonitorState;
struct RunButtons;

struct MonitorServices {
  // Main-window timer 1: armed at `ms` (re-armed when it runs) and killed.
  std::function<void(int ms)> arm_timer;
  std::function<void()> kill_timer;
  // The status number's text (null where a number has none).
  std::function<const char*(int)> status_name;
  // Progress window: open (title, steps), step to n, end, whether one runs.
  std::function<void(const std::string& title, int steps)> progress_open;
  std::function<void(int n)> progress_step;
  std::function<void()> progress_end;
  std::function<bool()> progress_running;
  // The run views (shown on a change of state; empty: the run operations')
  // and the frame slider.
  std::function<void()> show_run_views;
  std::function<void(float frame)> move_frame_slider;
  // The camera: its axis (-1 none), whether an axis is engaged, an axis'
  // status word (bit 0 set while well), the column button drawn grey, the
  // camera axis' position and its units per frame.
  std::function<int()> camera_axis;
  std::function<bool(int axis)> axis_engaged;
  std::function<int(int axis)> axis_status;
  std::function<void(int axis)> grey_column_button;
  std::function<bool()> external_camera_type;
  std::function<float(int axis)> axis_position;
  std::function<float()> camera_units_per_frame;
  // The film counters changed: their fields show them again.
  std::function<void(const MonitorState&)> show_film_counters;
  // Run control: prepare the job (mode), run it (0 success), prepare a step.
  std::function<int(int mode)> prepjob;
  std::function<int()> runjob;
  std::function<void(int direction, int flag)> step_prep;
  // The tablet remote's request (0 none, 1 go to, 2 shoot) and its end.
  std::function<int()> remote_request;
  std::function<void()> clear_remote_request;
  // The Part Run question, the multi-camera panel's stop, the job's auto-store.
  std::function<void()> part_run_dialog;
  std::function<void()> multicam_stopped;
  std::function<void()> auto_store;
  // The capping shutter output (on: closed) and whether the camera has one
  // (empty: the run operations' output and the "CamHasCap" setting).
  std::function<void(bool closed)> capping_output;
  std::function<bool()> has_capping;
  // System sounds: 0 default, 1 question, 2 warning.
  std::function<void(int kind)> system_sound;
  // The move's sound, on every poll of a shoot forward with the job's sound
  // on: `frame` is the controller's frame of the move now. The first call
  // of a run starts it there, later ones keep it within a frame.
  std::function<void(float frame)> sound_in_step;
  // The present time of day (hours and minutes, seconds dropped) in
  // timecode frames at the timecode rate, and that rate; the time-lapse's
  // Take a Step, pressed by its automatic start.
  std::function<int()> time_of_day;
  std::function<float()> timecode_rate;
  std::function<void()> press_take_a_step;
  // Whether the main window shows the time-lapse display: the automatic
  // start waits only there, and the count-down follows the delay there.
  std::function<bool()> timelapse_display_shown;
  // The time-lapse panel's Run Move, Goto and Take a Step, one of them shown
  // as the run buttons change; and interleaving's next shot after each one
  // (1 another job at this frame, 0 the next frame, -1 all shot).
  std::function<void(const RunButtons& buttons)> show_timelapse_buttons;
  std::function<int(bool command)> interleave_next;
  // The engine's go-to, preroll (kind 0) or postroll (kind 2) time, seconds.
  std::function<float(int kind)> goto_time;
  // Sets the move's direction for the next pass (holds, start and end
  // times, precalculation); 0 success.
  std::function<int(bool backwards, float pre_hold, float post_hold)> set_run_direction;
  // True while an operator's motion command is still working: its waits for
  // the rig handle window events, and the controller it stopped on its way
  // is not the end of the run to follow (the tick waits for the command).
  std::function<bool()> command_working;
  // Stops every jog or browse whose holder (a key, a button) is gone; each
  // tick, while the link answers.
  std::function<void()> check_motion_holds;
  // The HID displays' status row (a status text shown) and frame row (the
  // current frame changed within the move) are to be written again.
  std::function<void()> hid_status_row;
  std::function<void()> hid_frame_row;
  // The mimic learn: its mode (0 off, 1 "Mimic Learn", 2 "Mimic Learn+",
  // which learns the pre-roll too), whether the tablet remote ran the
  // learn, the numeric editor redrawn, every trigger time moved on by
  // `frames`, and the multi-camera panel's store of the move.
  std::function<int()> mimic_mode;
  std::function<bool()> remote_mimic_run;
  std::function<void()> refresh_editor;
  std::function<void(float frames)> shift_triggers;
  std::function<void()> multicam_store_move;
  // The data log's line for a recording that ended (the camera ran): job
  // start and end frames and the frames the recording used.
  std::function<void(float start, float end, float frames_used)> log_recording;
  // The stop-motion links while they hold the rig: Stop Motion Pro's reply
  // file (frame or -99999, status number or -1, error number) and its
  // status file read; Zezira's port polled and its "Done".
  std::function<void(int frame, int status, int error)> vod_write_status;
  std::function<void()> vod_read_status;
  std::function<void()> zezira_poll;
  std::function<void()> zezira_tell_done;
  // A stepped job's picture at the position the rig stands at, advanced
  // once a tick: 1 taken (or none to take), 0 still taking, -1 failed (the
  // operator was told; the job stops stepping).
  std::function<int()> take_still;
};
MonitorServices& monitor_services();
void reset_monitor_services();

// Options read from the configuration.
struct MonitorOptions {
  bool ombel = false;           // "Ombel": change log and per-pass scaling
  bool show_timelapse = false;  // "ShowTimelapse"
  bool pass_option = false;     // count down before each repeat pass
  bool run_again = false;       // a run back to one runs the move again
  float cap_time = 1.0f;        // "Cap Time", seconds
  bool capping_on = false;      // the capping toggle
  bool fast_timelapse = false;  // a fast time-lapse mode is set
};

// The monitor's variables, kept between ticks.
struct MonitorState {
  int last_shown = -1;   // -1: the next tick redraws
  bool run_finished = false;
  bool camera_trip_reported = false;
  bool not_engaged_reported = false;
  bool takeups_tripped = false;
  float roll_length = 0.0f;  // pre- or postroll length in the progress window
  bool beep_done = false;
  int timecode_count = 0;
  int last_frame_shown = -1;
  float last_info11 = -1.0f;
  float last_goto_shown = -1.0f;
  bool shot = false;          // the run was shot (for the auto-store)
  bool mimic_updated = false;     // the learnt curves were fetched since the shot
  bool truncate_question = false;  // a learn stopped midway was asked about
  std::array<float, kRunInfoFloats> info{};
  float move_time = 0.0f;
  float goto_seconds = 0.0f;
  std::int32_t tick_counter = 0;  // run information value 7
  // The poll round: which request (0 time, 1 state, 2 information), whether
  // it was sent, and the run state with its request's status.
  int poll_step = 0;
  bool poll_sent = false;
  int polled_state = 1;
  int poll_status = 0;

  // Stop sequences.
  int frames_to_take = 0;
  bool take_done = false;
  bool take_in_progress = false;
  bool take_pending = false;
  bool post_take = false;
  bool cap_handled = false;
  std::int32_t next_frame_tick = 0;
  std::int32_t prev_frame_tick = 0;
  std::int32_t delay_deadline = 0;
  std::int32_t delay_base = 0;
  std::int32_t cap_deadline = 0;
  std::int32_t cap_base = 0;
  int bracket_index = 0;
  bool mixout_done = false;
  int interleave_result = -1;
  bool part_run_due = false;
  bool left_eye_shot = false;
  bool right_eye_shot = false;
  int countdown_shown = -1;
  bool tripped = false;  // the run was stopped for a trip
  // Idle ticks under Stop Motion Pro or Zezira control (0 again whenever
  // the controller leaves idle).
  int stop_motion_ticks = 0;

  // Film counters.
  float film_left = 6400.0f;
  float frames_used = 0.0f;
  float feet_left = 400.0f;
  float last_camera_position = 0.0f;

  // A wait spread over ticks in place of a blocking one: ticks left for the
  // controller to come out of a run state before the next step is prepared.
  int stop_wait_ticks = 0;

  // A run just started that the controller may not have taken up yet: until
  // it shows a run state, or its tick counter has gone on from the first
  // stopped answer (taken then: -1 before it), a stopped answer is no end.
  bool take_up_pending = false;
  std::int32_t take_up_ticks = -1;
  int take_up_polls = 0;

  // A stepped job at one position: 0 arrived, 1 pausing before the take
  // (until the deadline), 2 taking the picture; and the frame whose picture
  // was taken last (-1 none), so a shoot paused there and started again
  // steps on without taking it twice.
  int autostep_phase = 0;
  float autostep_taken_frame = -1.0f;
  // The frame the last step of the job started from: back there again, the
  // step failed (the operator was shown why) and the job stops stepping.
  float autostep_stepped_from = -1.0f;
  std::int32_t autostep_base = 0;
  std::int32_t autostep_deadline = 0;
};
MonitorState& monitor_state();
MonitorOptions& monitor_options();
// Forgets every variable (the options and services stay).
void reset_monitor_state();

// The camera axis's display units in one frame: its controller display
// scale (units a count) times the counts the board makes of a frame (the
// encoder's lines x 64 edges); 1 when either is unknown.
float camera_units_per_frame(float display_scale, float encoder_lines);

// Starts (or restarts) the monitor after a run action started the controller.
void start_status_timer();
// Clears the end-of-run mark and the take flags of the stop sequences.
void clear_status_flags();
// One 100 ms tick.
void status_timer_tick();

// The status line and its extra panels.
void show_status_message(int number);
// Reads the run state and shows its text.
void show_run_status();
void show_goto_seconds(float seconds);
void show_frame_counters();
// With `fraction` the value is a fraction of the move, else a frame.
void show_move_position(float value, bool fraction);
// The controller tick counter of the last poll.
std::int32_t status_last_run_value();
// The film counters (only with a camera axis).
void update_footage_counter(bool force);

// The run buttons for a display state (the table of the run bar).
struct RunButtons;
RunButtons run_buttons_for(int display_state);

}  // namespace tavix::link
