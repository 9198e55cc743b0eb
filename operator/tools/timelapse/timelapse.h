#pragma once
// A time-lapse job: the move shot one frame at a time with a fixed delay
// from the start of one frame to the start of the next. This keeps its
// timing (frames, delay, duration, start and end time of day, camera speed
// and exposure) consistent while any one value is edited, judges whether
// the rig can make each frame within the delay (Test Move), and arms,
// steps and stops the run. The stepping itself (countdown, due tick, the
// next step) is the run monitor's (operator/link/stop_sequences.cpp); this
// sets the run states it acts on.
//
// Times of day and durations are timecode frames at the timecode rate R
// (hh:mm is (hh x 3600 + mm x 60) x R, truncated). The Start Time is the
// run job's `autostart_time`, which the run monitor's automatic start reads.
//
// Window thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavix::tools {

// What the time-lapse reaches outside itself. The composition root fills
// each member; an empty one is reported as not part of this build.
struct TimelapseServices {
  std::function<float()> timecode_rate;  // R, frames a second of the timecode
  std::function<float()> default_fps;    // the DefaultFps setting
  // The present time of day as timecode frames (hours and minutes); -1 unknown.
  std::function<int()> time_of_day;
  // The move: its length in frames, its first waypoint's time (false when
  // it has none), every waypoint's time moved earlier by `frames`, and the
  // run-control scaling to a new length (0 done).
  std::function<float()> move_length;
  std::function<bool(float* frames)> first_waypoint_time;
  std::function<void(float frames)> shift_waypoints;
  std::function<int(float frames)> scale_move;
  // Run control: prepjob (0 success), the "Step It" arming, one step forward.
  std::function<int(int kind)> prepjob;
  std::function<void()> step_it;
  std::function<void()> step_forward;
  std::function<void()> clear_status_flags;
  // The controller: the operator's stop, its run state (-1 unreadable),
  // the camera switched on once for the run.
  std::function<int()> tio_stop;
  std::function<int()> run_state;
  std::function<int(int start)> camera_enable;
  // Test Move: the axes to move, an axis' position at a fraction of the move
  // (false when it cannot be read), and the planned go-to between two sets
  // of positions (seconds; false when it cannot be planned).
  std::function<int()> axis_count;
  std::function<bool(int axis, float fraction, float* position)> position_at;
  std::function<bool(const std::vector<float>& from, const std::vector<float>& to, float* secs)> plan_goto;
  // The external camera's On and Off Phase, and whether the camera in use
  // has a shutter.
  std::function<float()> on_phase;
  std::function<float()> off_phase;
  std::function<bool()> uses_shutter;
  // The camera speed set through the editor's camera-speed service.
  std::function<void(float fps)> set_camera_speed;
  // What shows the values: the run bar's fields, the run status, the frame
  // sliders, and the Continuous Step box.
  std::function<void()> repaint;
  std::function<void()> show_run_status;
  std::function<void()> update_frame_sliders;
  // Stereo stepping for Test Move: mode (0 off), interocular axis (-1 none),
  // whether the stereo unit moves the camera, interocular distance (metres).
  std::function<int()> stereo_mode;
  std::function<int()> interocular_axis;
  std::function<bool()> unit_moves_camera;
  std::function<float()> interocular_distance;
};
TimelapseServices& timelapse_services();
void reset_timelapse_services();

// The values this keeps for the program.
struct TimelapseState {
  float move_frames = 0.0f;  // the frames the time-lapse shoots
  int duration = 0;          // timecode frames
  int end_time = 0;          // timecode frames
  float run_from = 0.0f;     // first frame of the time-lapse
  float countdown = 0.0f;    // seconds to the next step (the run monitor's)
  bool started = false;      // set by the first Take a Step after Run Move
  bool calculate_frames = false;
  bool camera_enabled = false;
  float exposure = 0.02f;        // seconds
  float shutter_angle = 180.0f;  // degrees
  int speed_exposure_choice = 0;
  int interleave_choice = 0;  // the Timelapse (0) / Interleave (1) choice
  bool beep_step = false;
};
TimelapseState& timelapse_state();
void reset_timelapse_state();

// Change handlers, each after its field stored the new value.
void on_timelapse_changed(float delay_secs);
void on_move_frames_changed(float frames);
void on_duration_changed(int duration);
void on_start_time_changed(int start);
void on_end_time_changed(int end);
void on_speed_changed(float fps);
void on_exposure_changed(float exposure_secs);
// The Start Time's right-click: the present time of day.
void set_start_time_to_now();

// Keeps the values consistent after an edit.
void timelapse_recalc();
// Makes the move start at frame 0 and last `frames` frames.
void retime_move_frames(float frames);

// The buttons.
void timelapse_run_move();
void timelapse_take_step();
void timelapse_stop();
void timelapse_test_move();

// The slowest frame-to-frame go-to of the move (with the stereo eye's move)
// and its frame, as the controller plans them; nothing when the move's
// positions or the planning are not part of this build.
struct SlowestFrame {
  float secs = 0.0f;
  int frame = 0;
};
std::optional<SlowestFrame> measure_slowest_frame();

// The check before the boards are loaded with a stepped time-lapse: the
// interval between frames in 20 ms controller ticks, or 0 (after a box
// saying why) when exposure and movement do not fit the delay.
int tlapse_check_timing();

// The time-lapse display was chosen, or a job was read while it shows.
void timelapse_refresh_for_move();

}  // namespace tavix::tools
