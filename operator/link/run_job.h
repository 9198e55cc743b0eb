#pragma once
// The run-sequence fields of the operator program's job: what a run action
// sets before it starts the controller, and what the run monitor and its
// stop sequences read and carry from one 100 ms tick to the next. The
// fields the run operations share live in the job record (run_state_vars.h);
// the rest in one struct with one reset (start-up, and tests before each case).
//
// Window thread only.

#include <cstdint>

#include "operator/link/run_state_vars.h"

namespace tavix::link {

// `job_run_status()`: the operator program's run-sequence state.
enum RunSequence : int {
  RS_IDLE = 0,
  RS_SHOOTING = 1,
  RS_STEPPING = 2,
  RS_STOP_SHOOTING = 3,
  RS_GOING_TO = 4,
  RS_TIMELAPSE_DELAY = 5,
  RS_STEP_DELAY = 6,
  RS_READY_TO_STEP = 7,
  RS_SYNC_LOCKED = 8,
  RS_CAMERA_TURNING = 9,
  RS_RUNNING_BACK = 10,
  RS_CAPPING = 11,
  RS_WAIT_TAKE = 12,
  RS_SHUTTER_MOVING = 13,
  RS_EDITOR_RUN = 14,
  RS_STEREO_MOVING = 15,
  RS_WAIT_AUTOSTART = 16,
  RS_INTERLEAVING = 17,
  RS_ZEZIRA_EXPOSING = 18,
  RS_STOP_MOTION_PRO = 19,
  RS_ZEZIRA_CONTROL = 20,
};

// The job record's run fields shared with the run operations, by name.
inline float job_current_frame() { return job_f32(jobf::kCurrentFrame); }
inline void set_job_current_frame(float v) { set_job_f32(jobf::kCurrentFrame, v); }
inline float job_stop_frame() { return job_f32(jobf::kStopFrame); }
inline void set_job_stop_frame(float v) { set_job_f32(jobf::kStopFrame, v); }
inline float job_run_start() { return job_f32(jobf::kRunStart); }
inline void set_job_run_start(float v) { set_job_f32(jobf::kRunStart, v); }
inline float job_run_end() { return job_f32(jobf::kRunEnd); }
inline void set_job_run_end(float v) { set_job_f32(jobf::kRunEnd, v); }
inline float job_move_start() { return job_f32(jobf::kMoveStart); }
inline void set_job_move_start(float v) { set_job_f32(jobf::kMoveStart, v); }
inline float job_move_end() { return job_f32(jobf::kMoveEnd); }
inline void set_job_move_end(float v) { set_job_f32(jobf::kMoveEnd, v); }
// The move's length in frames (last waypoint's time less the first's), as
// the last preparation of a run set it; 0 when there is no move.
inline float job_move_length() { return job_f32(jobf::kMoveLength); }
inline float job_camera_speed() { return job_f32(jobf::kCameraSpeed); }
inline void set_job_camera_speed(float v) { set_job_f32(jobf::kCameraSpeed, v); }
// The film effects and stereo settings, kept in the job record alone so
// that what the pages apply is what the next run reads.
inline float job_timelapse_secs() { return job_f32(jobf::kTimelapseSecs); }
inline void set_job_timelapse_secs(float v) { set_job_f32(jobf::kTimelapseSecs, v); }
// 0 none, 1 prompt for the other eye, 2 take the other eye at once.
inline int job_stereo_stepping() { return job_i32(jobf::kStereoStepping); }
inline void set_job_stereo_stepping(int v) { set_job_i32(jobf::kStereoStepping, v); }
// 2: the stereo unit moves the camera between the eyes.
inline int job_interocular_mode() { return job_i32(jobf::kInterocularMode); }
inline void set_job_interocular_mode(int v) { set_job_i32(jobf::kInterocularMode, v); }
inline constexpr int kInterocularByUnit = 2;
// Exposures at each step position; negative: that many brackets.
inline int job_frames_per_step() { return job_i32(jobf::kFramesPerTake); }
inline void set_job_frames_per_step(int v) { set_job_i32(jobf::kFramesPerTake, v); }

// The step settings run control arms a step with (and the toggles set):
// the monitor follows the same record, so a step it continues is the step
// run control prepared.
// The film camera runs with the move (the camera's Record toggle).
inline bool job_camera_on() { return job_i32(jobf::kRecording) != 0; }
inline void set_job_camera_on(bool v) { set_job_i32(jobf::kRecording, v ? 1 : 0); }
// 0 single (stop-motion) steps, 1 moving steps.
inline int job_step_mode() { return job_i32(jobf::kStepMode); }
inline void set_job_step_mode(int v) { set_job_i32(jobf::kStepMode, v); }
inline bool job_continuous_step() { return job_i32(jobf::kContinuousStep) != 0; }
inline void set_job_continuous_step(bool v) { set_job_i32(jobf::kContinuousStep, v ? 1 : 0); }
// Frames moved per step, and whether steps go towards lower frames.
inline float job_step_frames() { return static_cast<float>(job_i32(jobf::kStepSize)); }
inline void set_job_step_frames(int v) { set_job_i32(jobf::kStepSize, v); }
inline bool job_step_backwards() { return job_i32(jobf::kStepDirection) != 0; }
inline void set_job_step_backwards(bool v) { set_job_i32(jobf::kStepDirection, v ? 1 : 0); }
// The frame of the step being taken, and the last frame steps may reach.
inline float job_step_position() { return job_f32(jobf::kStepStop); }
inline void set_job_step_position(float v) { set_job_f32(jobf::kStepStop, v); }
inline float job_step_start() { return job_f32(jobf::kStepStart); }
inline void set_job_step_start(float v) { set_job_f32(jobf::kStepStart, v); }
inline float job_step_range_end() { return job_f32(jobf::kRunTo); }
inline void set_job_step_range_end(float v) { set_job_f32(jobf::kRunTo, v); }
// Camera frames held before and after the run.
inline float job_pre_hold() { return job_f32(jobf::kPreHold); }
inline void set_job_pre_hold(float v) { set_job_f32(jobf::kPreHold, v); }
inline float job_post_hold() { return job_f32(jobf::kPostHold); }
inline void set_job_post_hold(float v) { set_job_f32(jobf::kPostHold, v); }

// The job's sequence settings that only the run monitor and the actions
// that start a sequence use.
struct RunJob {
  int type = 0;  // job type: 7 mimic, 8 spin rig, 10, 11 simple time-lapse, 13

  // The film camera.
  bool autorun = false;    // a ready state is followed by the next command
  bool autogoto = false;
  bool autostore = false;  // store the job after a shot run
  bool autostore_quiet = false;

  // Repeat passes.
  int repeat_passes = 0;
  int pass_count = 0;
  int direction_mode = 0;  // 1: every pass runs forwards
  float scale_target = 1.0f;
  int scale_period = 0;

  // Steps and time-lapse.
  float step_multiplier = 1.0f;
  float step_delay_secs = 0.0f;
  bool interleave = false;
  bool beep_on_step = false;
  bool autostart = false;
  bool autostarted = false;
  int autostart_time = 0;  // the Start Time: timecode frames of the day

  // Stereo passes (the eyes) and mixouts.
  bool right_eye_done = false;
  bool stereo_move_pending = false;
  bool mixout = false;
  float mixout_start = 0.0f;
  float mixout_end = 0.0f;
  bool reverse = false;

  // Stop and continue.
  int stop_continue = 0;  // 0 stop, 1 continue from the stop frame, 2 ask (part run)
  float part_start = 0.0f;
  float part_end = 0.0f;

  // A stepped job (the spin rig's shoot) goes on from position to position
  // by itself while this is set: at each one the run monitor waits the
  // pause before the take, takes the picture and steps on. Cleared by the
  // operator stop, a dead link, the program's close and the end of the job,
  // so no step ever starts unbidden.
  bool autostep = false;
};

RunJob& run_job();
void reset_run_job();

}  // namespace tavix::link
