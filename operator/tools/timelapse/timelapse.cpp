/*
 * Keeps a time-lapse's frames, delay, duration and start and end times in step after an edit, and
 * arms, steps, stops and tests the run. The timing handlers store the edited value, sometimes
 * adjust a second one, then leave timelapse_recalc to settle the rest. Those values live in two
 * places: g_state holds frames, duration and end time, while the start time and the delay belong
 * to the run job and the job. Run Move must come before Take a Step, because it clears `started`,
 * which makes the next step the one that fixes the start time. The move, the camera and the
 * controller are reached through g_services, with a fallback value given at the call.
 */
#include "operator/tools/timelapse/timelapse.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/messages.h"
#include "operator/tools/timelapse/interleave.h"
#include "operator/tools/timelapse/timelapse_timing.h"
#include "operator/tools/timelapse/wait_for_idle.h"

namespace tavix::tools {

namespace {

TimelapseServices g_services;
TimelapseState g_state;

const TimelapseServices& sv() { return g_services; }

// The fallback of 0 means no usable rate, which is why the divisions below test r > 0 first.
float rate() { return seam::ask(sv().timecode_rate, "TimelapseServices::timecode_rate", 0.0f); }
// -1 stands for an unknown time of day. Callers test for it before storing the result, since a
// start time of -1 would be taken as a real one.
int now_frames() { return seam::ask(sv().time_of_day, "TimelapseServices::time_of_day", -1); }
// Returns a reference, so an assignment to start_time() writes the run job's own field and no
// second copy can drift from it.
int& start_time() { return link::run_job().autostart_time; }

void repaint() { seam::run(sv().repaint, "TimelapseServices::repaint"); }

// A delay usable for division: blank counts as none.
float delay_secs() {
  const float d = link::job_timelapse_secs();
  return is_blank_value(d) ? 0.0f : d;
}

constexpr int kPrepareOnly = -1;
constexpr int kForwardRun = 0;

}  // namespace

TimelapseServices& timelapse_services() { return g_services; }
void reset_timelapse_services() { g_services = TimelapseServices{}; }
TimelapseState& timelapse_state() { return g_state; }
void reset_timelapse_state() { g_state = TimelapseState{}; }

// Settles the dependent values in a fixed order: frames or duration first, then the end time,
// which needs the final duration. With Calculate Frames on, 25000 timecode frames at rate 25 and a
// delay of 10 s give 25000 / 25 / 10 = 100 frames. With it off, 100 frames give back 100 x 10 x 25
// = 25000.
void timelapse_recalc() {
  TimelapseState& st = g_state;
  link::RunJob& job = link::run_job();
  (void)job;
  // 1. The transfer speed.
  if (!(link::job_f32(jobs::jobf::kMoveSpeed) > 0.0f)) {
    link::set_job_f32(jobs::jobf::kMoveSpeed, seam::ask(sv().default_fps, "TimelapseServices::default_fps", 25.0f));
  }
  const float r = rate();
  const float delay = delay_secs();
  // 2. One of Move Frames and Duration follows from the others. A rate or
  // delay of 0 would divide by nothing: the fields keep their values.
  if (st.calculate_frames) {
    if (r > 0.0f && delay > 0.0f) {
      const float frames =
          st.run_from + static_cast<float>(static_cast<double>(st.duration) / r / static_cast<double>(delay));
      // Stored before the move is rescaled, so the field and the length passed to scale_move are
      // the same number. The run's first frame is already included: 20000 at rate 25 and 10 s is
      // 80 frames, and from frame 20 that makes 100.
      st.move_frames = frames;
      retime_move_frames(frames);
    } else {
      log_error("Time lapse frames not calculated: the %s is 0\n", r > 0.0f ? "time lapse delay" : "timecode rate");
    }
  } else {
    const double d = (static_cast<double>(st.move_frames) - st.run_from) * delay * r;
    // Converting a NaN, an infinity or a value too large for an int is undefined behaviour, so
    // such a product leaves the old duration in place.
    if (std::isfinite(d) && std::fabs(d) < static_cast<double>(std::numeric_limits<int>::max())) {
      st.duration = static_cast<int>(d);
    }
  }
  // 3.
  st.end_time = start_time() + st.duration;
  repaint();
}

// Shifts the waypoints before scaling, so that the scaling works on a move that begins at 0. A
// first waypoint at 12 is shifted by 12 and the operator is told; a first waypoint at 0, or a move
// without one, goes straight to the scaling.
void retime_move_frames(float frames) {
  float first = 0.0f;
  const bool has_first = seam::ask(sv().first_waypoint_time, "TimelapseServices::first_waypoint_time", false, &first);
  if (has_first && first != 0.0f) {
    seam::run(sv().shift_waypoints, "TimelapseServices::shift_waypoints", first);
    shell::inform_box("Move did not start at 0, needs to for TimeLapse.");
  }
  if (frames == 0.0f) {
    log_error("Can't scale a move to 0 length\n");
    return;
  }
  (void)seam::ask(sv().scale_move, "TimelapseServices::scale_move", -1, frames);
}

// The delay has to be stored first, because timelapse_recalc reads it back from the job and takes
// no argument.
void on_timelapse_changed(float delay) {
  link::set_job_timelapse_secs(delay);
  timelapse_recalc();
}

// Rescales the move to the typed length, then recalculates. With Calculate Frames off the duration
// follows; with it on, the recalculation derives the frames again from duration and delay.
void on_move_frames_changed(float frames) {
  g_state.move_frames = frames;
  retime_move_frames(frames);
  timelapse_recalc();
}

// With Calculate Frames off, the delay is the value that gives way: 25000 at rate 25 over 100
// frames is 10 s. With it on, the delay stays and timelapse_recalc works out new frames from the
// duration stored here.
void on_duration_changed(int duration) {
  TimelapseState& st = g_state;
  st.duration = duration;
  if (!st.calculate_frames) {
    const float r = rate();
    if (st.move_frames == 0.0f) {
      log_error("Attempt to divide by 0, no frames for move?\n");
      link::set_job_timelapse_secs(1.0f);
    } else if (r > 0.0f) {
      link::set_job_timelapse_secs(static_cast<float>(duration / static_cast<double>(r) / st.move_frames));
    } else {
      log_error("Time lapse delay not calculated: the timecode rate is 0\n");
    }
  }
  timelapse_recalc();
}

void on_start_time_changed(int start) {
  start_time() = start;
  timelapse_recalc();
}

// Which value gives way depends on Auto Start. When it is on, the start is a fixed appointment, so
// the duration becomes end minus start. When it is off, the duration is kept and the start moves:
// end 40000 with duration 25000 puts the start at 15000.
void on_end_time_changed(int end) {
  TimelapseState& st = g_state;
  st.end_time = end;
  if (link::run_job().autostart) {
    st.duration = end - start_time();
    timelapse_recalc();
    return;
  }
  start_time() = end - st.duration;
  on_duration_changed(st.duration);
}

// Zero is refused before anything is sent or stored, because the exposure is the reciprocal of the
// speed: 25 frames a second gives 0.04 s.
void on_speed_changed(float fps) {
  if (fps == 0.0f) {
    shell::error_box("Speed of 0.0 is illegal\n");
    return;
  }
  seam::run(sv().set_camera_speed, "TimelapseServices::set_camera_speed", fps);
  g_state.exposure = 1.0f / fps;
  repaint();
}

void on_exposure_changed(float exposure) {
  TimelapseState& st = g_state;
  st.exposure = exposure;
  const bool shutter = seam::ask(sv().uses_shutter, "TimelapseServices::uses_shutter", false);
  const std::optional<float> fps = speed_for_exposure(exposure, st.shutter_angle, shutter);
  // No speed means the exposure has none to offer, such as an exposure of 0. The typed exposure
  // stays stored, but the camera keeps its speed.
  if (!fps) return;
  seam::run(sv().set_camera_speed, "TimelapseServices::set_camera_speed", *fps);
  repaint();
}

void set_start_time_to_now() {
  const int now = now_frames();
  if (now < 0) return;
  on_start_time_changed(now);
}

// Arms the run without taking a step. Clearing `started` lets the next Take a Step set the start
// time, and clearing `autostarted` undoes what timelapse_stop set, so that the automatic start can
// happen again. The run states are written only after the preparation has succeeded.
void timelapse_run_move() {
  TimelapseState& st = g_state;
  link::RunJob& job = link::run_job();
  st.started = false;
  job.autostarted = false;
  link::set_job_continuous_step(true);
  if (job.autostart) {
    const int now = now_frames();
    const std::string text = now >= 0 ? autostart_message(start_time(), now, rate()) : std::string();
    if (!text.empty()) shell::inform_box("%s", text.c_str());
  }
  // The flag outlives the run, so a second Run Move does not switch the camera on again until the
  // state is reset.
  if (!st.camera_enabled) {
    (void)seam::ask(sv().camera_enable, "TimelapseServices::camera_enable", -1, 1);
    st.camera_enabled = true;
  }
  if (is_blank_value(link::job_timelapse_secs())) link::set_job_timelapse_secs(0.0f);
  // Interleaving has its own start, so nothing below runs for it. The delay was cleared of a blank
  // just above because both paths need a number.
  if (st.interleave_choice == 1) {
    interleave_start();
    return;
  }
  job.interleave = false;
  link::set_job_step_mode(0);
  if (link::job_frames_per_step() < 0) {
    log_info("Bracketing Frames diallowed here\n");
    link::set_job_frames_per_step(1);
  }
  // A move that cannot be prepared arms nothing: the run stays idle rather
  // than waiting for steps that cannot come.
  if (seam::ask(sv().prepjob, "TimelapseServices::prepjob", -1, kForwardRun) != 0) {
    log_error("Time lapse not armed: the move could not be prepared\n");
    link::set_job_run_status(link::RS_IDLE);
    link::set_job_status(0);
    return;
  }
  seam::run(sv().clear_status_flags, "TimelapseServices::clear_status_flags");
  link::set_job_run_start(st.run_from);
  link::set_job_current_frame(st.run_from);
  seam::run(sv().step_it, "TimelapseServices::step_it");
  // Written again after the step-it call, so that the mode is 0 whatever that call leaves behind.
  link::set_job_step_mode(0);
  link::set_job_run_status(link::RS_READY_TO_STEP);
  link::set_job_status(1);
}

void timelapse_take_step() {
  TimelapseState& st = g_state;
  link::RunJob& job = link::run_job();
  if (!st.started) {
    const float delay = link::job_timelapse_secs();
    // With Auto Start on, the start time is the operator's appointment and must not be overwritten
    // by the moment of this press. A delay of exactly 0 leaves the start time alone as well.
    if (!job.autostart && link::job_continuous_step() && (is_blank_value(delay) || delay > 0.0f)) {
      const int now = now_frames();
      if (now >= 0) on_start_time_changed(now);
    }
    st.started = true;
    // The frames are due from this press on: a wait since Run Move is no
    // backlog of frames to shoot back to back.
    link::MonitorState& m = link::monitor_state();
    m.next_frame_tick = m.tick_counter;
  }
  if (job.interleave && interleave_state().loaded_jobs > 0) {
    // The status poll shoots the first job's frame, due from now.
    link::set_job_run_status(link::RS_STEPPING);
    link::monitor_state().next_frame_tick = link::monitor_state().tick_counter;
    seam::run(sv().update_frame_sliders, "TimelapseServices::update_frame_sliders");
    return;
  }
  seam::run(sv().step_forward, "TimelapseServices::step_forward");
}

void timelapse_stop() {
  // Read before the controller is stopped and written back near the end, so the operator's setting
  // survives whatever the calls in between do to it.
  const bool continuous = link::job_continuous_step();
  // A stopped time-lapse does not start again by itself at its time of day.
  link::run_job().autostarted = true;
  (void)seam::ask(sv().tio_stop, "TimelapseServices::tio_stop", -1);
  // The reads 1 ms apart give the controller about 100 ms to come to rest.
  if (!wait_for_idle([] { return seam::ask(sv().run_state, "TimelapseServices::run_state", -1); },
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); })) {
    log_error("Time lapse stop: the controller did not come back to idle\n");
  }
  seam::run(sv().show_run_status, "TimelapseServices::show_run_status");
  seam::run(sv().update_frame_sliders, "TimelapseServices::update_frame_sliders");
  link::set_job_continuous_step(continuous);
  repaint();
}

// Walks the move in steps of the job's step size, plans the go-to from one position set to the
// next, and keeps the largest time with its frame. A length of 100 and a step of 1 give 100
// go-tos, the last from 99 to 100.
std::optional<SlowestFrame> measure_slowest_frame() {
  const TimelapseServices& s = sv();
  const int stereo = seam::ask(s.stereo_mode, "TimelapseServices::stereo_mode", 0);
  const int io_axis = stereo > 0 ? seam::ask(s.interocular_axis, "TimelapseServices::interocular_axis", -1) : -1;
  float interocular = 0.0f;
  if (stereo > 0 && io_axis < 0) {
    interocular = seam::ask(s.interocular_distance, "TimelapseServices::interocular_distance", 0.0f) * 1000.0f;
  }
  (void)seam::ask(s.prepjob, "TimelapseServices::prepjob", -1, kPrepareOnly);
  const float length = seam::ask(s.move_length, "TimelapseServices::move_length", 0.0f);
  const int axes = seam::ask(s.axis_count, "TimelapseServices::axis_count", 0);
  int increment = static_cast<int>(link::job_step_frames());
  // Truncation can turn a fractional step into 0, and the loop below would then not advance.
  if (increment < 1) increment = 1;
  // These two are called directly inside the loop, and calling an empty std::function throws, so
  // they are tested here first.
  if (!s.position_at || !s.plan_goto || !(length > 0.0f) || axes <= 0) {
    seam::not_built("Time lapse Test Move: the move's positions and go-to planning");
    return std::nullopt;
  }
  const bool unit_moves = stereo > 0 && s.unit_moves_camera && s.unit_moves_camera();
  // Fills the list with blanks first and stops at the first axis that cannot be read, so that axis
  // and those after it are not left holding the previous step's positions.
  auto read_all = [&](float fraction, std::vector<float>& out) {
    out.assign(static_cast<std::size_t>(axes), blank_float());
    for (int a = 0; a < axes; ++a) {
      if (!s.position_at(a, fraction, &out[static_cast<std::size_t>(a)])) break;
    }
  };
  std::vector<float> from, to;
  // Starting below zero lets the first step win even when it takes 0 s. The strict comparison
  // further down keeps the earliest frame among equally slow ones.
  float move_time = 0.0f, eye_time = 0.0f, largest = -1.0f;
  int slowest = 0;
  for (float f = 0.0f; f < length; f += static_cast<float>(increment)) {
    link::set_job_run_start(f);
    link::set_job_run_end(f + static_cast<float>(increment));
    read_all(f / length, from);
    read_all((f + static_cast<float>(increment)) / length, to);
    float secs = 0.0f;
    if (s.plan_goto(from, to, &secs)) move_time = secs;
    if (stereo > 0) {
      if (io_axis >= 0) {
        float v = 0.0f;
        if (s.position_at(io_axis, (f + static_cast<float>(increment)) / length, &v)) interocular = v;
      }
      if (unit_moves) {
        eye_time = interocular / 4.0f * 2.0f;
      } else if (io_axis < 0) {
        float back = 0.0f;
        if (s.plan_goto(to, from, &back)) eye_time = back;
      }
    } else {
      eye_time = 0.0f;
    }
    if (move_time + eye_time > largest) {
      largest = move_time + eye_time;
      slowest = static_cast<int>(f);
    }
  }
  return SlowestFrame{std::max(largest, 0.0f), slowest};
}

void timelapse_test_move() {
  if (g_state.interleave_choice == 1) {
    interleave_test();
    return;
  }
  const TimelapseServices& s = sv();
  const float on = seam::ask(s.on_phase, "TimelapseServices::on_phase", 0.0f);
  const float off = seam::ask(s.off_phase, "TimelapseServices::off_phase", 1.0f);
  if (on != 0.0f || off != 1.0f) {
    shell::warning_box(
        "Time lapse currently assume a 360 degree shutter \nwith a 0.0 On Phase and a 1.0 Off Phase in the \n"
        "External Camera Setup - Please set this");
  }
  const int stereo = seam::ask(s.stereo_mode, "TimelapseServices::stereo_mode", 0);
  const std::optional<SlowestFrame> slowest = measure_slowest_frame();
  if (!slowest) return;
  const int takes = link::job_frames_per_step() > 0 ? link::job_frames_per_step() : 1;
  const float exposure_total = static_cast<float>(stereo > 0 ? 2 : 1) * g_state.exposure * static_cast<float>(takes);
  // What is left of the delay after moving and exposing, where stereo exposes twice and each take
  // adds one more exposure. A delay of 5 s, a slowest go-to of 3 s and one exposure of 0.5 s leave
  // 1.5 s.
  const float spare = delay_secs() - slowest->secs - exposure_total;
  const TestResult r = test_move_verdict(spare, slowest->frame, stereo > 0);
  if (r.verdict == TestVerdict::TooLong) shell::error_box("%s", r.text.c_str());
  else shell::inform_box("%s", r.text.c_str());
}

// Takes the move's length as the frame count, then passes the job's own delay through its change
// handler to bring duration and end time in line. The move is prepared only while the job status
// is 0, so a run in progress is not disturbed.
void timelapse_refresh_for_move() {
  if (link::job_status() == 0) (void)seam::ask(sv().prepjob, "TimelapseServices::prepjob", -1, kPrepareOnly);
  g_state.move_frames = seam::ask(sv().move_length, "TimelapseServices::move_length", g_state.move_frames);
  on_timelapse_changed(link::job_timelapse_secs());
  log_info("Show it\n");
}

}  // namespace tavix::tools
