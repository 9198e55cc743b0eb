#include "operator/link/stop_sequences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_host.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_monitor.h"
#include "operator/link/take_devices.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {

namespace {

std::string text(const char* fmt, int a, int b = 0, double c = 0.0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

std::int32_t ticks_of(float seconds) { return static_cast<std::int32_t>(kControllerTicksPerSecond * seconds); }

// The simple time-lapse job type, or the main window showing the
// time-lapse display, whichever says the time-lapse is up.
bool timelapse_display_up() {
  return run_job().type == 11 ||
         seam::ask(monitor_services().timelapse_display_shown, "MonitorServices::timelapse_display_shown", false);
}

bool has_capping() {
  const MonitorServices& sv = monitor_services();
  const bool fitted = seam::ask_else(sv.has_capping, "MonitorServices::has_capping",
                                     [&] { return storage::main_settings().CamHasCap; });
  return monitor_options().capping_on && fitted;
}

// The capping shutter's output (on: closed).
void capping_output(bool closed) {
  const MonitorServices& sv = monitor_services();
  if (sv.capping_output) sv.capping_output(closed);
  else (void)switch_capping_output(closed ? 1 : 0);
}

// Closes the cap and starts its wait (Cap Time).
void close_cap() {
  MonitorState& st = monitor_state();
  capping_output(true);
  st.cap_base = st.tick_counter;
  st.cap_deadline = st.tick_counter + ticks_of(monitor_options().cap_time);
  set_job_run_status(RS_CAPPING);
  st.cap_handled = true;
}

bool camera_engaged() {
  const MonitorServices& sv = monitor_services();
  const int cam = seam::ask(sv.camera_axis, "MonitorServices::camera_axis", -1);
  return cam >= 0 && (seam::ask_else(sv.axis_engaged, "MonitorServices::axis_engaged",
                                     [&] { return axis_engaged(cam); }, cam));
}

// The external camera's kind (its record's word at byte 28): 0 none, 1 any,
// 2 on the stereo unit, 3 on a serial port's lines, 4 through Zezira.
enum ExternalCameraKind : int { kExtStereoUnit = 2, kExtSerialLines = 3, kExtZezira = 4 };
int external_camera_kind() { return storage::settings_state().config.camera.connected; }

// One frame from the external camera's device, when its kind has one that
// is there: 1 a frame was asked for, 0 no device, -1 the device failed.
int device_take(int& display) {
  switch (external_camera_kind()) {
    case kExtStereoUnit:
      if (!drusket_connected()) return 0;
      return drusket_take() ? 1 : -1;
    case kExtSerialLines:
      if (!extcam_port_open()) return 0;
      return extcam_take() ? 1 : -1;
    case kExtZezira:
      if (!extcam_port_open()) return 0;
      if (!zezira_take()) return -1;
      set_job_run_status(RS_ZEZIRA_EXPOSING);
      display = 57;
      return 1;
    default: return 0;
  }
}

int run_prepared_job(int mode) {
  const MonitorServices& sv = monitor_services();
  if (!sv.prepjob || !sv.runjob) {
    seam::not_built("Run monitor: preparing and running the job");
    return -1;
  }
  (void)sv.prepjob(mode);
  return sv.runjob();
}

// After a run was started again: go to its start when the controller is ready to.
void goto_when_ready() {
  i16 state = 0;
  if (ctl_get_run_state(&state) == 0 && (state == 3 || state == 34)) (void)ctl_goto_start(0);
}

// The step of a stepped job to its next position. At the end of the job the
// step preparation says so and the job stops stepping; a step that could
// not be made leaves the rig where it was, and stepping stops there rather
// than trying again on every tick.
void step_on_from_position() {
  MonitorState& st = monitor_state();
  if (job_current_frame() == st.autostep_stepped_from) {
    log_error("Stepped job: the step from frame %d could not be made; stepping stops\n",
              static_cast<int>(job_current_frame()));
    run_job().autostep = false;
    return;
  }
  st.autostep_stepped_from = job_current_frame();
  set_job_step_backwards(false);
  prepare_next_step();
}

// A stepped job at the position it stands at: the pause before the take,
// the picture, then the step to the next position. A Pause (the job no
// longer stepping) lets the position's picture finish and steps no further.
void stepped_job_pass() {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  if (!job.autostep && st.autostep_phase == 0) return;
  const std::int32_t now = st.tick_counter;
  if (st.autostep_phase == 0 && job_current_frame() == st.autostep_taken_frame) {
    // Taken before a Pause: on to the next position.
    step_on_from_position();
    return;
  }
  if (st.autostep_phase == 0) {
    const float pause = std::max(job_f32(jobf::kPauseBeforeTake), 0.0f);
    st.autostep_base = now;
    st.autostep_deadline = now + (std::isfinite(pause) ? ticks_of(pause) : 0);
    st.autostep_phase = 1;
  }
  if (st.autostep_phase == 1) {
    if (now < st.autostep_base) {  // the counter wrapped
      st.autostep_base -= kTickCounterWrap;
      st.autostep_deadline -= kTickCounterWrap;
    }
    if (now < st.autostep_deadline) return;
    st.autostep_phase = 2;
  }
  const int took = seam::ask(monitor_services().take_still, "MonitorServices::take_still", -1);
  if (took == 0) return;
  st.autostep_phase = 0;
  if (took < 0) {
    log_error("Stepped job: the picture at frame %d was not taken; stepping stops\n",
              static_cast<int>(job_current_frame()));
    job.autostep = false;
    return;
  }
  st.autostep_taken_frame = job_current_frame();
  log_level(3, "Stepped job: took the picture at frame %d\n", static_cast<int>(job_current_frame()));
  if (!job.autostep) return;
  step_on_from_position();
}

// Step 8: takes the frames at the position. False when the tick ends here.
bool take_frames(int& display) {
  MonitorState& st = monitor_state();
  st.take_pending = false;
  const bool engaged = camera_engaged();
  // The cap first.
  if (job_camera_on() && engaged && !st.take_in_progress && !st.cap_handled) {
    if (has_capping()) {
      close_cap();
      return false;
    }
    st.cap_handled = true;
    st.cap_deadline = st.tick_counter;
  }
  if (job_camera_on() && engaged && !st.take_in_progress && st.cap_handled) {
    if (st.frames_to_take < 0) {
      st.take_in_progress = take_bracket_frame(1, st.bracket_index, -st.frames_to_take) != 0;
    } else {
      (void)ctl_run_camera(1, st.frames_to_take);
      st.take_in_progress = true;
      st.cap_handled = false;
      log_level(2, "Just took %d frames at frame %4.0f\n", st.frames_to_take, static_cast<double>(job_current_frame()));
    }
    st.post_take = true;
    return false;
  }
  if (job_camera_on() && storage::main_settings().CamExternal && !st.take_in_progress) {
    if (st.frames_to_take < 0) {
      st.take_done = take_bracket_frame(2, st.bracket_index, -st.frames_to_take) != 0;
    } else {
      const std::string frame = std::to_string(static_cast<int>(job_current_frame()));
      (void)ctl_show_display_text(frame.c_str());
      const int took = device_take(display);
      if (took < 0) {
        // The device or its port failed (the operator was told): the sequence ends.
        set_job_run_status(RS_IDLE);
        st.take_in_progress = false;
        return false;
      }
      const int frames = took > 0 ? 1 : st.frames_to_take;
      (void)ctl_run_camera(2, frames);
      st.frames_to_take = took > 0 ? st.frames_to_take - 1 : 0;
      if (st.frames_to_take <= 0) st.take_done = true;
      st.cap_handled = false;
      log_level(5, "Just took %d frames at frame %4.0f\n", frames, static_cast<double>(job_current_frame()));
      log_level(5, "Take %d frms ext cam zstate %d job.run_status %d\n", frames, display, job_run_status());
    }
    st.take_in_progress = false;
    st.post_take = true;
    return false;
  }
  st.take_done = true;
  st.post_take = true;
  return true;
}

// The stereo unit moving to the other eye: false while it still moves (the
// tick ends showing it), else the sequence goes on (stepping once it
// arrived, idle when it does not answer).
bool poll_stereo_unit(int& display) {
  RunJob& job = run_job();
  if (job_interocular_mode() != kInterocularByUnit || !job.stereo_move_pending) return true;
  switch (drusket_poll()) {
    case 0:
      job.stereo_move_pending = false;
      set_job_run_status(RS_STEPPING);
      return true;
    case -1:
      job.stereo_move_pending = false;
      set_job_run_status(RS_IDLE);
      return true;
    default:
      set_job_run_status(RS_STEREO_MOVING);
      monitor_state().run_finished = false;
      display = 55;
      return false;
  }
}

// Sends the stereo unit (when it drives the eyes) to an eye; the move is
// then polled at each stop until it arrived.
void stereo_unit_to(int eye) {
  RunJob& job = run_job();
  if (job_interocular_mode() != kInterocularByUnit) return;
  const bool sent = eye == kRightEye ? drusket_right_eye() : drusket_left_eye();
  job.stereo_move_pending = sent;
}

// Stereo passes: after the take of one eye the other follows at the same
// position; the step moves on once both are shot.
void alternate_eyes() {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  const int frame = static_cast<int>(job_step_position()) + 1;
  // The eye just shot: the one the unit was sent to, else the one not yet shot.
  const int eye = job_interocular_mode() == kInterocularByUnit ? take_devices().drusket_eye : st.left_eye_shot ? kRightEye : kLeftEye;
  (eye == kLeftEye ? st.left_eye_shot : st.right_eye_shot) = true;
  if (st.left_eye_shot && st.right_eye_shot) {
    link_host().inform_box(text("Done with the both eyes for frame %d,\n moving on to next frame", frame));
    st.left_eye_shot = st.right_eye_shot = false;
    advance_step();
    return;
  }
  if (eye == kLeftEye) {
    stereo_unit_to(kRightEye);
    link_host().inform_box(text("Shot the Left Eye, now going \nto shoot the right eye frame %d", frame));
    return;
  }
  if (job.right_eye_done) {
    link_host().inform_box(text("Done with both Eyes, moving on to next frame %d", frame));
    st.left_eye_shot = st.right_eye_shot = false;
    advance_step();
    return;
  }
  stereo_unit_to(kLeftEye);
  link_host().inform_box(text("Shot the Right Eye frame %d, Now going to shoot Left eye", frame));
}

// Step 11: the end of a position that no step follows.
void finish_position(int& display) {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  const MonitorServices& sv = monitor_services();
  if (job.mixout || st.mixout_done) seam::not_built("Run monitor: the mixout");
  // Stop Motion Pro holds the rig: its reply once the rig is idle, its
  // status file read then and once a second after.
  if (job_run_status() == RS_STOP_MOTION_PRO) {
    st.run_finished = false;
    display = 58;
    if (st.stop_motion_ticks == 0) {
      seam::run(sv.vod_write_status, "MonitorServices::vod_write_status", static_cast<int>(job_current_frame()), -1, 0);
    }
    if (st.stop_motion_ticks % 10 == 0) seam::run(sv.vod_read_status, "MonitorServices::vod_read_status");
    ++st.stop_motion_ticks;
    return;
  }
  // Zezira holds the rig: told "Done" once each time the rig comes to rest.
  if (job_run_status() == RS_ZEZIRA_CONTROL) {
    if (st.stop_motion_ticks == 0) {
      log_info("Drgn counter 0, old was %d now to be zezira\n", st.stop_motion_ticks);
      seam::run(sv.zezira_tell_done, "MonitorServices::zezira_tell_done");
    }
    st.run_finished = false;
    display = 59;
    ++st.stop_motion_ticks;
    show_frame_counters();
    return;
  }
  st.post_take = false;
  show_frame_counters();
  update_footage_counter(true);
}

// Step 10: the next position of the sequence.
void next_position(int& display) {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  st.run_finished = false;
  st.post_take = false;
  st.take_done = false;
  if ((job.mixout && job_current_frame() == job.mixout_end) || job.stereo_move_pending || job.interleave) {
    finish_position(display);
    return;
  }
  continue_step_sequence();
}

// Step 9: after the frames were taken at the position.
void after_take(int& display) {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  st.run_finished = false;
  st.post_take = false;
  st.take_in_progress = false;
  if (has_capping()) capping_output(false);
  if (job_stereo_stepping() < 1) advance_step();
  else alternate_eyes();
  if (job.interleave) {
    st.interleave_result = seam::ask(monitor_services().interleave_next, "MonitorServices::interleave_next", -1, true);
  } else {
    (void)run_prepared_job(3);
    st.interleave_result = -1;
  }
  show_frame_counters();
  update_footage_counter(true);
  i16 state = 0;
  if (ctl_get_run_state(&state) != 0) state = 0;
  if (state == 3 || state == 34) {
    (void)ctl_goto_start(0);
    display = 5;
    return;
  }
  if (state == 5) {
    display = 5;
    return;
  }
  next_position(display);
}

}  // namespace

void on_stopped(int& display) {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  const MonitorServices& sv = monitor_services();
  // 1.
  update_run_display([](RunDisplay& d) { d.goto_text.clear(); });
  st.last_goto_shown = -1.0f;
  st.last_frame_shown = -1;
  st.run_finished = true;
  st.timecode_count = 0;
  seam::run(sv.progress_end, "MonitorServices::progress_end");
  // 2. A go-to ended.
  if (job_run_status() == RS_GOING_TO) {
    if (!job_steponly()) {
      set_job_run_status(RS_IDLE);
      return;
    }
    set_job_run_status(RS_READY_TO_STEP);
  }
  // 3. Waiting to start a time-lapse at its time of day.
  if (job.autostart && !job.autostarted && timelapse_display_up()) {
    set_job_run_status(RS_WAIT_AUTOSTART);
    display = 56;
    // Both in timecode frames: the start fires on whichever poll first
    // falls in its minute, whatever frame of the minute it names.
    const int now = seam::ask(sv.time_of_day, "MonitorServices::time_of_day", -1);
    const float rate = seam::ask(sv.timecode_rate, "MonitorServices::timecode_rate", 0.0f);
    const int minute = static_cast<int>(60.0 * static_cast<double>(rate));
    if (now >= 0 && minute > 0 && job.autostart_time >= now && job.autostart_time - now < minute) {
      if (!sv.press_take_a_step) {
        // Nothing can start the move: it keeps waiting, and is not said to
        // have started.
        seam::not_built("Run monitor: the time-lapse window's step button");
      } else {
        char when[16];
        const int hour = static_cast<int>(3600.0 * static_cast<double>(rate));
        std::snprintf(when, sizeof when, "%02d:%02d", (now / hour) % 100, (now % hour) / minute);
        log_info("It is now %s, so starting autostart timelapse move\n", when);
        sv.press_take_a_step();
        job.autostarted = true;
        link_host().inform_box("Auto Started");
      }
    }
    st.run_finished = false;
    return;
  }
  // A bracket's shutter move ended: the position's take goes on with that bracket.
  if (job_run_status() == RS_SHUTTER_MOVING) set_job_run_status(RS_STEPPING);
  // 4.
  if (job_run_status() == RS_READY_TO_STEP) {
    log_level(5, "Ready to step\n");
    display = 23;
    st.run_finished = false;
    stepped_job_pass();
    return;
  }
  // 5. Interleaving: the next job at this position, or the next frame.
  if (job_run_status() == RS_INTERLEAVING) {
    log_level(5, "Ready to step\n");
    display = 23;
    st.run_finished = false;
    if (st.interleave_result > 0) {
      set_job_run_status(RS_STEPPING);
    } else {
      st.prev_frame_tick = st.next_frame_tick;
      st.next_frame_tick += ticks_of(job_timelapse_secs());
      set_job_run_status(RS_TIMELAPSE_DELAY);
      log_info("Interleave Frame %d took %4.2f seconds to execute\n", static_cast<int>(job_current_frame()),
               static_cast<double>(st.tick_counter - st.prev_frame_tick) / kControllerTicksPerSecond);
    }
    return;
  }
  // 6. The stereo unit's move to the other eye.
  if (!poll_stereo_unit(display)) return;
  // 7. A step position.
  if (job_run_status() != RS_STEPPING || st.mixout_done) {
    finish_position(display);
    return;
  }
  if (job_step_mode() != 0) {
    log_level(2, "Adjust the frame count for a moving step % 4.1f by %d\n", static_cast<double>(job_current_frame()),
              static_cast<int>(job_step_frames()));
    if (has_capping()) capping_output(true);
    set_job_current_frame(job_current_frame() + (job_step_backwards() ? -job_step_frames() : job_step_frames()));
    log_level(1, "Adjusted the frame count for a moving step to % 4.1f by %d\n",
              static_cast<double>(job_current_frame()), static_cast<int>(job_step_frames()));
    update_footage_counter(true);
    next_position(display);
    return;
  }
  if (st.take_done) {
    // A device took the position's last frame and the tick ended with its
    // take: what follows a take (the other eye, the next step) comes first.
    if (st.post_take) {
      after_take(display);
      return;
    }
    next_position(display);
    return;
  }
  if (!st.post_take) st.frames_to_take = job_frames_per_step();
  st.run_finished = false;
  const bool at_once = job.step_delay_secs == 0.0f || st.take_pending || st.take_in_progress ||
                       (job.interleave && job_timelapse_secs() > 0.0f && st.interleave_result < 0);
  if (!at_once) {
    set_job_run_status(RS_STEP_DELAY);
    // The delay counts from now (a base left from an earlier step could lie
    // before a wrap of the counter and cut the delay short).
    st.delay_base = st.tick_counter;
    st.delay_deadline = st.tick_counter + ticks_of(job.step_delay_secs);
    st.take_pending = true;
    return;
  }
  if (!take_frames(display)) return;
  after_take(display);
}

void on_ready_to_shoot(int& display) {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  if (!poll_stereo_unit(display)) return;
  if (job_run_status() == RS_STEPPING && job_step_mode() == 1) {
    if (!st.cap_handled && has_capping()) {
      close_cap();
    } else {
      st.cap_handled = false;
      (void)ctl_execute();
    }
    return;
  }
  show_move_position(job_current_frame(), false);
  // This build drives no network-direct boards: the next pass starts at once.
  if (job.repeat_passes != 0 && job.pass_count > 0 && monitor_options().pass_option) (void)ctl_execute();
}

void on_timelapse_delay() {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  const std::int32_t now = st.tick_counter;
  // The counter wrapped since the last frame: both marks move with it.
  if (now < st.prev_frame_tick) {
    st.prev_frame_tick -= kTickCounterWrap;
    st.next_frame_tick -= kTickCounterWrap;
  }
  const float left = static_cast<float>(st.next_frame_tick - now) / kControllerTicksPerSecond;
  log_level(-1, "Wait Lapse countdown %d now %d next %d", static_cast<int>(left) + 1, now / kControllerTicksPerSecond,
            st.next_frame_tick / kControllerTicksPerSecond);
  if (timelapse_display_up() || monitor_options().show_timelapse || storage::main_settings().ShowTimelapse) {
    const int whole = static_cast<int>(left + 0.5f);
    if (whole != st.countdown_shown) {
      st.countdown_shown = whole;
      update_run_display([whole](RunDisplay& d) { d.countdown = std::to_string(whole); });
    }
  }
  if (now < st.next_frame_tick && !run_state_vars().global_stop) return;
  set_job_run_status(RS_STEPPING);
  if (run_state_vars().global_stop) return;
  if (job.beep_on_step) seam::run(monitor_services().system_sound, "MonitorServices::system_sound", 2);
  log_level(-1, "Time Lapse do step at count %d", now);
  (void)ctl_stop();
  // The step is prepared once the controller is out of its run state, on a
  // later tick: the window never waits for it.
  if (!job.interleave) monitor_state().stop_wait_ticks = 3;
}

void on_step_delay() {
  MonitorState& st = monitor_state();
  const std::int32_t now = st.tick_counter;
  if (now < st.delay_base) {
    st.delay_base -= kTickCounterWrap;
    st.delay_deadline -= kTickCounterWrap;
  }
  if (now < st.delay_deadline && !run_state_vars().global_stop) return;
  if (run_state_vars().global_stop) {
    log_level(6, "Global_stop must have been true !\n");
    return;
  }
  log_level(6, "Delay period expired - do the next step !!\n");
  set_job_run_status(RS_STEPPING);
  st.take_pending = true;
}

void on_capping() {
  MonitorState& st = monitor_state();
  const std::int32_t now = st.tick_counter;
  // Counted from the cap's closing, across a wrap of the counter (a deadline
  // past the wrap compared with a time before it would end the wait at once).
  if (now < st.cap_base) {
    st.cap_base -= kTickCounterWrap;
    st.cap_deadline -= kTickCounterWrap;
    log_info("Handled a capping wrap around\n");
  }
  if (now < st.cap_deadline && !run_state_vars().global_stop) return;
  if (run_state_vars().global_stop) {
    log_level(1, "Global_stop must have been true R_CAPP!\n");
    return;
  }
  log_level(2, "Cap is now open - do the next frame !!\n");
  set_job_run_status(job_timelapse_secs() > 0.0f && job_continuous_step() ? RS_TIMELAPSE_DELAY : RS_STEPPING);
}

void repeat_pass() {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  const MonitorServices& sv = monitor_services();
  job.pass_count += 1;
  log_level(5, "Repeat Run %d\n", job.pass_count);
  set_job_stop_frame(job_run_end());
  if (job.pass_count == job.repeat_passes + 1) {
    job.repeat_passes = 0;
    st.run_finished = true;
    link_host().inform_box("  Repeat Runs completed  ");
    show_frame_counters();
    return;
  }
  link_host().inform_box(text("Now shooting pass %d \n of %d ", job.pass_count + 1, job.repeat_passes + 1));
  // Odd passes run back unless every pass runs forwards.
  const bool backwards = job.pass_count % 2 == 1 && job.direction_mode != 1;
  set_job_run_start(backwards ? job_move_end() : job_move_start());
  set_job_run_end(backwards ? job_move_start() : job_move_end());
  const float pre = backwards ? job_post_hold() : job_pre_hold();
  const float post = backwards ? job_pre_hold() : job_post_hold();
  if (sv.set_run_direction) (void)sv.set_run_direction(backwards, pre, post);
  else seam::not_built("Run monitor: setting the pass direction");
  if (sv.runjob) (void)sv.runjob();
  else seam::not_built("Run monitor: running the job");
  show_frame_counters();
  goto_when_ready();
  set_job_current_frame(job_run_start());
  st.run_finished = false;
}

void stop_while_shooting() {
  MonitorState& st = monitor_state();
  RunJob& job = run_job();
  if (st.tripped) return;
  if (job.stop_continue == 1) {
    job.part_start = job_stop_frame();
    set_job_run_start(job_stop_frame());
    job.part_end = job_run_end();
    (void)run_prepared_job(2);
    show_frame_counters();
    goto_when_ready();
    st.run_finished = false;
  } else if (job.stop_continue == 2) {
    job.part_start = job_stop_frame();
    job.part_end = job_run_end();
    set_job_current_frame(job_stop_frame());
    st.part_run_due = true;
  }
}

void prepare_next_step() {
  const MonitorServices& sv = monitor_services();
  seam::run(sv.step_prep, "Run monitor: preparing the next step", job_step_backwards() ? 1 : 0, 1);
  show_frame_counters();
}

void advance_step() {
  RunJob& job = run_job();
  // Back by the step times the multiplier, then forward by a step unless
  // stepping backwards: a forward step (which run control's step request
  // already took) stays where it is, a backward one moves back.
  float position = job_step_position();
  if (job_step_mode() == 0 || job_step_mode() == 1) {
    position -= job_step_frames() * job.step_multiplier;
    if (!job_step_backwards()) {
      position += job_step_frames();
      if (position > job_step_range_end()) position = job_step_range_end();
    }
  }
  set_job_step_position(position);
  set_job_current_frame(position);
  set_job_run_start(position);
  set_job_stop_frame(position);
  set_job_step_start(position);
}

void continue_step_sequence() {
  MonitorState& st = monitor_state();
  if (job_current_frame() == job_step_range_end()) {
    set_job_run_status(RS_IDLE);
    // A stepped job has stepped past its last position.
    if (run_job().autostep) {
      run_job().autostep = false;
      log_info("Stepped job: completed at frame %d\n", static_cast<int>(job_current_frame()));
      link_host().inform_box(" Job Completed ");
    }
    return;
  }
  if (job_continuous_step()) {
    st.left_eye_shot = st.right_eye_shot = false;
    if (job_timelapse_secs() > 0.0f) {
      if (run_state_vars().global_stop) return;
      set_job_run_start(job_current_frame());
      log_level(4, "T-Lapse prep curr %4.1f start: %4.1f, stop: %4.1f\n", static_cast<double>(job_current_frame()),
                static_cast<double>(job_run_start()), static_cast<double>(job_run_end()));
      st.prev_frame_tick = st.next_frame_tick;
      st.next_frame_tick += ticks_of(job_timelapse_secs());
      log_info("Timelapse Frame %d took %4.2f seconds to execute\n", static_cast<int>(job_current_frame()),
               static_cast<double>(st.tick_counter - st.prev_frame_tick) / kControllerTicksPerSecond);
      set_job_run_status(RS_TIMELAPSE_DELAY);
    } else {
      log_level(3, "Not time lapsing, secs is %4.1f\n", static_cast<double>(job_timelapse_secs()));
      prepare_next_step();
    }
  } else if (job_steponly()) {
    set_job_run_status(RS_READY_TO_STEP);
    if (log_verbosity() > 2) log_info("Status should go to READYSTEP\n");
  } else {
    // A step leaves its run armed: it waits at this frame for the next
    // step (STOP ends it).
    set_job_run_status(RS_READY_TO_STEP);
    set_job_run_start(job_current_frame());
  }
}

BracketTable& bracket_table() {
  static BracketTable t;
  return t;
}

namespace {

constexpr float kShutterAtPosition = 0.01f;  // degrees

// Sends the shutter axis to `angle`, every other axis staying where it is.
// True when the go-to started.
bool move_shutter(int shutter, float angle) {
  const int camera = axis_table_state().camera_axis;
  if (camera < 0) log_info("Camax is -1, camax is %d \n", camera);
  const int axes = std::max(storage::main_settings().SoftAxes, 0);
  for (int n = 0; n < axes; ++n) (void)ctl_set_goto_target(n, n == shutter ? angle : blank_float());
  if (camera >= 0 && camera != shutter) (void)ctl_set_goto_target(camera, blank_float());
  u16 status = ctl_goto_positions(0);
  if (status == 0) status = ctl_goto_start(0);
  if (status != 0) {
    log_error("Gotop command failed %d\n", static_cast<int>(status));
    return false;
  }
  return true;
}

// The controller rolls a single frame at the camera speed of the move
// record it holds, which the engine's speed reaches only with the next run
// preparation: the bracket's speed goes with the record before its roll (a
// reversed camera's speed negative, as the record keeps the direction).
void send_camera_fps(float speed) {
  Movedata& rec = engine::job_state().record;
  const float fps = job_i32(jobf::kCameraReverse) != 0 ? -speed : speed;
  if (rec.f32(mvd::r_fps) == fps) return;
  rec.set_f32(mvd::r_fps, fps);
  if (ctl_send_move_data(&rec) != 0) log_error("Could not give the controller the bracket's speed %4.3f\n", static_cast<double>(speed));
}

}  // namespace

int take_bracket_frame(int kind, int& index, int count) {
  if (kind == 2 && external_camera_kind() == kExtStereoUnit) {
    link_host().warning_box("Drusket does not currently support exposure Bracketing\n");
  }
  const std::optional<BracketFrame> entry =
      seam::ask(bracket_table().frame, "BracketTable::frame", std::optional<BracketFrame>{}, index);
  BracketFrame f;
  if (entry) {
    f = *entry;
  } else {
    f.speed = job_camera_speed();
    log_level(1, "Frame %d is at base speed %4.3f\n", index, static_cast<double>(f.speed));
  }
  (void)tio_set_camera_speed(kind, f.speed);
  send_camera_fps(f.speed);
  const int shutter = axis_table_state().shutter_axis;
  bool shutter_moves = false;
  if (entry && f.shutter_move && shutter >= 0) {
    float at = f.shutter;
    if (ctl_get_axis_position(1, shutter, &at) != 0) at = f.shutter;
    if (std::fabs(at - f.shutter) > kShutterAtPosition) {
      if (log_verbosity() > 0) {
        std::printf("Shutter needs to move from %8.6f to %8.6f\n", static_cast<double>(at),
                    static_cast<double>(f.shutter));
      }
      shutter_moves = move_shutter(shutter, f.shutter);
    }
  }
  log_level(1, "Shutter: stop %4.3f shutter_pos %4.3f speed %4.3f ww %d ms %d\n", static_cast<double>(f.stop),
            static_cast<double>(f.shutter), static_cast<double>(f.speed), index, shutter_moves ? 1 : 0);
  if (shutter_moves) {
    // The same bracket is taken once the shutter is there (the stop ends the move).
    set_job_run_status(RS_SHUTTER_MOVING);
    if (log_verbosity() > 0) std::printf("Shutter should move now status should be Shutter Moving %d\n\n", RS_SHUTTER_MOVING);
    link_host().inform_box("Shutter moving to position");
    monitor_state().run_finished = false;
    return 0;
  }
  (void)ctl_run_camera(kind, 1);
  link_host().inform_box(text("    Bracket %d of %d stop %4.3f    \n    ROLLING ", index + 1, count, f.stop));
  index += 1;
  if (index < count) return 0;
  log_level(2, "All wedges done %d %d\n", index, count);
  const int frame = static_cast<int>(job_current_frame());
  link_host().inform_box(text(job_continuous_step() ? "All Wedges Shot at frame %d, move onto next frame"
                                           : "All Wedges Shot at frame %d, moving onto next frame",
                              frame));
  index = 0;
  return 1;
}

}  // namespace tavix::link
