#include "operator/link/run_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/host_packet.h"
#include "common/seam.h"
#include "operator/link/ctl_send.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/link_transact.h"
#include "operator/link/mimic_followup.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_operations.h"
#include "operator/link/stop_sequences.h"
#include "operator/link/take_devices.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {

namespace {

MonitorServices g_services;
MonitorState g_state;
MonitorOptions g_options;
RunJob g_job;

constexpr float kTickSeconds = 0.02f;
// How long a tick waits for the controller's replies at most: the rest of
// the 100 ms is the window's.
constexpr int kPollWaitMs = 40;

// Shows the status number's text and, when given, the run buttons with it.
void show_status(int number, const RunButtons* buttons);

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

void progress_step(float seconds) {
  seam::run(g_services.progress_step, "MonitorServices::progress_step", static_cast<int>(seconds / kTickSeconds));
}
void progress_end() {
  seam::run(g_services.progress_end, "MonitorServices::progress_end");
}
bool progress_running() { return seam::ask(g_services.progress_running, "MonitorServices::progress_running", false); }

// Opens the pre- or postroll progress window when none runs and the roll is
// longer than a second.
void open_roll_progress(int kind, const char* title) {
  if (progress_running()) return;
  const float length = seam::ask(g_services.goto_time, "MonitorServices::goto_time", 0.0f, kind);
  if (length > 1.0f && g_services.progress_open) {
    g_services.progress_open(title, static_cast<int>(length / kTickSeconds));
    g_state.roll_length = length;
  }
}

int camera_axis() { return seam::ask(g_services.camera_axis, "MonitorServices::camera_axis", -1); }
bool engaged_axis(int axis) { return seam::ask_else(g_services.axis_engaged, "MonitorServices::axis_engaged",
                                                    [&] { return axis_engaged(axis); }, axis); }
int axis_status(int axis) { return seam::ask(g_services.axis_status, "MonitorServices::axis_status", 1, axis); }

// One poll of the time into the move, the run state and the run
// information. The replies are awaited at most kPollWaitMs in a tick; false
// while one is still awaited (the round goes on at the next tick). `status`
// is the run state request's.
bool poll_round(int& status) {
  MonitorState& st = g_state;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollWaitMs);
  auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, ms.count()));
  };
  static constexpr std::uint8_t kCommands[] = {CMD_GET_MOVE_TIME, CMD_GET_RUN_STATE, CMD_GET_RUN_INFO};
  while (st.poll_step < 3) {
    const AwaitStatus a = st.poll_sent ? ctl_continue_awaited(left())
                                       : ctl_begin_awaited(kCommands[st.poll_step], ParamKind::None, 0, left());
    st.poll_sent = true;
    if (a == AwaitStatus::Waiting) return false;
    st.poll_sent = false;
    switch (st.poll_step++) {
      case 0: {
        float t = 0.0f;
        if (ctl_take_awaited(&t, sizeof t) == 0) st.move_time = t;
        break;
      }
      case 1: {
        i16 state = 0;
        st.poll_status = ctl_take_awaited(&state, sizeof state);
        if (st.poll_status == 0) st.polled_state = state;
        else log_error("Error on requesting run status %d; \n", st.poll_status);
        // Without an answer the rest of the round waits for none either.
        if (st.poll_status == kLinkFailStatus) st.poll_step = 3;
        break;
      }
      default: {
        std::array<float, kRunInfoFloats> info{};
        if (ctl_take_awaited(info.data(), sizeof info) == 0) {
          st.info = info;
          st.goto_seconds = info[5];
          st.tick_counter = static_cast<std::int32_t>(info[7]);
        }
        break;
      }
    }
  }
  st.poll_step = 0;
  status = st.poll_status;
  return true;
}

// The monitor ends: the controller no longer answers, and the link's
// failure path has told the operator.
void end_on_link_failure(int status) {
  log_error("Run monitor: the controller does not answer (status %d); the run is no longer followed\n", status);
  // A stepped job starts no further step on a link that may come back.
  g_job.autostep = false;
  g_state.autostep_phase = 0;
  set_job_status(0);
  set_job_run_status(RS_IDLE);
  g_state.run_finished = false;
  progress_end();
  g_state.last_shown = -1;
  update_run_display([](RunDisplay& d) {
    d.buttons = run_buttons_for(1);
    d.goto_text.clear();
  });
  seam::run(g_services.kill_timer, "MonitorServices::kill_timer");
}

// Whether the run the monitor was started for has been taken up by the
// controller (or never will be). A stopped answer right after the start may
// come before the controller's tick has seen the run (a controller slow
// under load, or held): ending the run then would leave the controller
// running it unfollowed. So a stopped answer counts once the run information
// (read after the state, its state and tick counter from one moment) shows
// the controller stopped kTakeUpTicks ticks after the start, or after the
// first stopped answer when the start's tick is not known; a counter that
// never moves (a controller that does not count) is trusted after
// kTakeUpPolls answers.
constexpr std::int32_t kTakeUpTicks = 2;
constexpr int kTakeUpPolls = 50;
bool taken_up(int display) {
  MonitorState& st = g_state;
  if (!st.take_up_pending) return true;
  const int info_state = static_cast<int>(st.info[0]);
  if (display != 1 || info_state != 1) {
    // Running (or taken up between the two answers: the next tick shows it).
    st.take_up_pending = false;
    return display != 1;
  }
  if (st.take_up_ticks < 0) {
    st.take_up_ticks = st.tick_counter;
    return false;
  }
  const std::int32_t gone = (st.tick_counter - st.take_up_ticks + kTickCounterWrap) % kTickCounterWrap;
  if (gone < kTakeUpTicks && ++st.take_up_polls < kTakeUpPolls) return false;
  st.take_up_pending = false;
  return true;
}

// Step 4: the camera and take-up checks. True when the tick stopped for a trip.
bool camera_checks() {
  const int cam = camera_axis();
  if (!job_camera_on() || cam < 0 || job_run_status() == RS_GOING_TO) return false;
  const storage::MainSettings& cfg = storage::main_settings();
  const bool engaged = engaged_axis(cam);
  const int status = axis_status(cam);
  bool trip = false;
  if (engaged && (status & 1) == 0) {
    if (!g_state.camera_trip_reported) {
      g_state.camera_trip_reported = true;
      link_host().error_box("    Camera Tripped    ");
      seam::run(g_services.grey_column_button, "MonitorServices::grey_column_button", cam);
      trip = true;
    }
  } else if (!engaged) {
    // An external camera of a set kind takes the frames: the camera axis
    // need not be engaged (the kind is the camera record's, unless a part
    // of the program says otherwise).
    const bool kind_set = seam::ask_else(g_services.external_camera_type, "MonitorServices::external_camera_type",
                                         [&] { return storage::settings_state().config.camera.connected != 0; });
    const bool external = cfg.CamExternal && kind_set;
    if (!external && !g_state.not_engaged_reported) {
      g_state.not_engaged_reported = true;
      link_host().error_box("   Camera is not Engaged  ");
      trip = true;
    }
  }
  if ((status & 1) != 0 && cfg.TuAxNo >= 0 && (axis_status(cfg.TuAxNo) & 1) == 0) {
    if (!g_state.takeups_tripped) {
      g_state.takeups_tripped = true;
      link_host().error_box("    Takeups Tripped    ");
      trip = true;
    }
  } else {
    g_state.takeups_tripped = false;
  }
  if (trip) {
    g_state.tripped = true;
    link_host().operator_stop();
  }
  return trip;
}

// The shoot (state 7).
void shooting(int& display) {
  MonitorState& st = g_state;
  if (st.roll_length > 0.0f) {
    progress_end();
    st.roll_length = 0.0f;
  }
  if (!st.beep_done && job_camera_on() && job_camera_speed() >= 12.0f) {
    st.beep_done = true;
    seam::run(g_services.system_sound, "MonitorServices::system_sound", 1);
  }
  st.shot = true;
  st.mimic_updated = false;
  if (job_run_status() == RS_STEPPING) return;
  if (job_run_status() == RS_RUNNING_BACK) {
    display = 38;
  } else if (job_i32(jobf::kSoundOn) != 0) {
    seam::run(g_services.sound_in_step, "MonitorServices::sound_in_step",
              job_move_start() + st.move_time * (job_move_end() - job_move_start()));
  }
  update_footage_counter(false);
  log_level(20, "Runtime returned %5.3f\n", static_cast<double>(st.move_time));
  show_move_position(std::clamp(st.move_time, 0.0f, 1.0f), true);
}

// Step 6: what each display state does. False for a state without an entry.
bool act(int& display) {
  MonitorState& st = g_state;
  RunJob& job = g_job;
  switch (display) {
    case 1: on_stopped(display); return true;
    case 3: {
      show_goto_seconds(st.goto_seconds);
      const int request = seam::ask(g_services.remote_request, "MonitorServices::remote_request", 0);
      if (request == 1) {
        (void)ctl_goto_start(0);
        seam::run(g_services.clear_remote_request, "MonitorServices::clear_remote_request");
      } else if (job.autorun || job.autogoto) {
        job.autorun = false;
        job.autogoto = false;
        (void)ctl_goto_start(0);
      }
      return true;
    }
    case 4: {
      update_run_display([](RunDisplay& d) { d.goto_text.clear(); });
      st.last_goto_shown = -1.0f;
      if (job_run_status() == RS_GOING_TO || job_run_status() == RS_CAMERA_TURNING) progress_end();
      const int request = seam::ask(g_services.remote_request, "MonitorServices::remote_request", 0);
      if (request == 2) {
        (void)ctl_execute();
        seam::run(g_services.clear_remote_request, "MonitorServices::clear_remote_request");
      } else if (job.autorun) {
        (void)ctl_execute();
      } else {
        on_ready_to_shoot(display);
      }
      return true;
    }
    case 5:
    case 41:
    case 48:
      progress_step(st.move_time);
      update_footage_counter(false);
      return true;
    case 6:
      progress_step(st.roll_length + st.move_time);
      open_roll_progress(0, " Prerolling ");
      st.beep_done = false;
      st.timecode_count = 0;
      st.last_frame_shown = -1;
      if (job_camera_speed() != 0.0f) update_footage_counter(false);
      return true;
    case 7: shooting(display); return true;
    case 8:
      progress_step(std::fabs(st.move_time));
      open_roll_progress(2, " Postrolling ");
      if (job_camera_speed() != 0.0f) update_footage_counter(false);
      st.last_frame_shown = -1;
      return true;
    case 21: on_timelapse_delay(); return true;
    case 24: on_step_delay(); return true;
    case 25:
    case 44: set_job_run_status(RS_SYNC_LOCKED); return true;
    case 34:
      if (job_continuous_step() && job_step_mode() == 1) (void)ctl_goto_start(1);
      return true;
    case 39: on_capping(); return true;
    case 40:
      progress_end();
      show_move_position(st.move_time, true);
      return true;
    case 45:
      st.beep_done = false;
      st.timecode_count = 0;
      update_footage_counter(false);
      display = 46;
      return true;
    case 46:
      if (st.roll_length > 0.0f) {
        progress_end();
        st.roll_length = 0.0f;
      }
      if (!st.beep_done && job_camera_on() && job_camera_speed() > 4.0f) {
        st.beep_done = true;
        seam::run(g_services.system_sound, "MonitorServices::system_sound", 0);
      }
      update_footage_counter(false);
      return true;
    case 57:
      // Zezira exposing: its answer says the frame was taken (the step goes
      // on) or that it cannot be understood (the sequence ends).
      switch (zezira_read_reply()) {
        case 0: set_job_run_status(RS_STEPPING); break;
        case -1: set_job_run_status(RS_IDLE); break;
        default: break;
      }
      return true;
    case 9: case 20: case 22: case 28: case 29: case 30: case 31: case 32: case 33: case 35: case 36: case 37:
      return true;
    default:
      log_error("Unrecognised Vorn status: %d in Status\n", display);
      return false;
  }
}

// The stop reasons of a run that ended on its own.
void show_stop_reason(int reason) {
  LinkHost& host = link_host();
  switch (reason) {
    case 1: host.error_box(" Axis tripped during move "); break;
    case 2: host.error_box("   No Sync Pulse Received  "); break;
    case 3: host.error_box("   Lost Synchronisation  "); break;
    case 4: host.error_box("   Lost Phase Lock  "); break;
    case 5: host.inform_box("  Move stopped remotely "); break;
    case kStopReasonBoxStop: host.error_box("  Move stopped from the hand held box  "); break;
    case 7: host.error_box(" Network communication stopped during move "); break;
    default: break;
  }
}

// The data log's line for a run the camera rolled in.
void log_recording() {
  if (!job_camera_on() || !g_state.shot) return;
  seam::run(g_services.log_recording, "MonitorServices::log_recording", job_move_start(), job_move_end(),
            g_state.frames_used);
}

// Step 8: the end of a run, by the run sequence.
void end_of_run() {
  MonitorState& st = g_state;
  RunJob& job = g_job;
  st.camera_trip_reported = false;
  st.not_engaged_reported = false;
  st.takeups_tripped = false;
  link_host().refresh_control_modes();
  switch (job_run_status()) {
    case RS_IDLE:
      ask_mimic_preroll();
      if (seam::ask(g_services.remote_mimic_run, "MonitorServices::remote_mimic_run", false)) keep_mimic_move();
      break;
    case RS_SHOOTING:
    case RS_SYNC_LOCKED: {
      log_level(5, "stopped after running\n");
      i16 reason = 0;
      if (ctl_get_stop_reason(&reason) != 0) reason = 0;
      if (reason != 0) {
        float frame = job_current_frame();
        if (ctl_get_stop_frame(1, &frame) == 0) {
          set_job_stop_frame(frame);
          set_job_current_frame(frame);
        }
        show_stop_reason(reason);
      } else if (job.repeat_passes != 0) {
        repeat_pass();
      } else {
        set_job_stop_frame(job_run_end());
        set_job_current_frame(job_stop_frame());
        set_job_run_status(RS_IDLE);
        if (update_mimic_waypoints(false)) seam::run(g_services.refresh_editor, "MonitorServices::refresh_editor");
        log_level(10, "It was a final stop.\n");
        log_recording();
        ask_mimic_preroll();
      }
      break;
    }
    case RS_STEPPING: log_info("Stopped during Stepping, how the hell did that happen?\n"); break;
    case RS_STOP_SHOOTING: {
      // The rig stands at the stop frame: the frame counter and the frame
      // slider show it (the frame the shot last showed lies behind it).
      float frame = job_current_frame();
      if (ctl_get_stop_frame(1, &frame) == 0) {
        set_job_stop_frame(frame);
        set_job_current_frame(frame);
      }
      log_level(6, "Stop frame is %3.2f\n", static_cast<double>(job_stop_frame()));
      log_recording();
      if (!ask_mimic_truncate()) stop_while_shooting();
      set_job_run_status(RS_IDLE);
      break;
    }
    case RS_GOING_TO: show_move_position(job_current_frame(), false); break;
    case RS_CAMERA_TURNING:
      show_move_position(job_current_frame(), false);
      progress_end();
      break;
    case RS_RUNNING_BACK: {
      set_job_run_status(RS_IDLE);
      const bool whole = job_run_start() == job_move_start() && job_run_end() == job_move_end();
      // "Back->1 Run again?" of the miscellaneous page, or the option set here.
      const bool run_again = g_options.run_again || storage::main_settings().RunAgain != 0;
      if (run_again && whole && g_services.prepjob && g_services.runjob) {
        (void)g_services.prepjob(0);
        show_frame_counters();
        (void)g_services.runjob();
      }
      st.run_finished = false;
      break;
    }
    case RS_EDITOR_RUN:
      set_job_stop_frame(job_run_start());
      set_job_current_frame(job_stop_frame());
      break;
    case RS_STEREO_MOVING: st.run_finished = false; break;
    default:
      set_job_stop_frame(job_run_start());
      set_job_current_frame(job_stop_frame());
      break;
  }
  update_footage_counter(true);
  show_move_position(job_current_frame(), false);
  if (!st.run_finished) return;
  log_level(24, "We have stopped the move\n");
  seam::run(run_ops_services().stop_sound, "RunOpsServices::stop_sound");
  show_frame_counters();
  if (job_camera_on() && st.shot && (job.autostore || job.autostore_quiet)) {
    st.shot = false;
    set_job_status(0);
    // A learn stopped midway was stored (or not) by its question's answer.
    if (!st.truncate_question) seam::run(g_services.auto_store, "Run monitor: storing the job after the run");
  }
}

}  // namespace

MonitorServices& monitor_services() { return g_services; }
void reset_monitor_services() { g_services = MonitorServices{}; }
MonitorState& monitor_state() { return g_state; }
MonitorOptions& monitor_options() { return g_options; }
void reset_monitor_state() {
  g_state = MonitorState{};
}
RunJob& run_job() { return g_job; }
void reset_run_job() { g_job = RunJob{}; }

RunButtons run_buttons_for(int display_state) {
  switch (display_state) {
    case 4: case 6: case 7: case 8: case 46: case 23: case 56: return {true, false, false};
    case 3: case 5: case 34: case 35: return {false, true, false};
    default: return {false, false, true};
  }
}

void start_status_timer() {
  g_state.run_finished = false;
  g_state.truncate_question = false;
  // The controller's tick now: a run asked of it before this is taken up by
  // the tick after it.
  g_state.take_up_pending = true;
  g_state.take_up_ticks = -1;
  g_state.take_up_polls = 0;
  std::array<float, kRunInfoFloats> info{};
  if (!link_state().link_poll_hold && ctl_get_run_info(info.data()) == 0) g_state.take_up_ticks = static_cast<std::int32_t>(info[7]);
  g_state.last_shown = -1;
  g_state.tripped = false;
  g_state.autostep_phase = 0;
  g_state.autostep_taken_frame = -1.0f;
  g_state.autostep_stepped_from = -1.0f;
  // A poll round whose request the link no longer holds starts again.
  if (!link_state().awaited.active) {
    g_state.poll_step = 0;
    g_state.poll_sent = false;
  }
  seam::run(g_services.arm_timer, "Run monitor: the run monitor's timer", kStatusTimerMs);
  show_move_position(job_current_frame(), false);
  show_frame_counters();
  run_state_vars().global_stop = false;
}

void clear_status_flags() {
  MonitorState& st = g_state;
  st.run_finished = false;
  st.take_done = st.take_in_progress = st.take_pending = false;
  st.left_eye_shot = st.right_eye_shot = false;
  st.cap_handled = false;
  st.mixout_done = false;
  st.post_take = false;
  // Each sequence starts with the stereo unit at the right eye.
  if (job_interocular_mode() == kInterocularByUnit) (void)drusket_right_eye();
}

void status_timer_tick() {
  MonitorState& st = g_state;
  // 1. Nothing while the link asks its retry question or is busy, nor while
  // a motion command is still working.
  if (link_state().link_poll_hold) return;
  if (seam::ask(g_services.command_working, "MonitorServices::command_working", false)) return;
  if (g_services.check_motion_holds) {
    g_services.check_motion_holds();
  } else {
    seam::not_built("Run monitor: the check of the jog and browse holders");
  }

  // 2, 3. The time into the move, the run state and the run information,
  // each awaited without holding the window: a round a slow controller has
  // not finished goes on at the next tick.
  int status = 0;
  if (!poll_round(status)) return;
  if (status == kLinkFailStatus) {
    end_on_link_failure(status);
    return;
  }
  int display = status == 0 ? st.polled_state : run_state_vars().last_run_state;
  RunStateVars& shared = run_state_vars();
  if (display != shared.last_run_state) {
    if (log_verbosity() > 20) log_info("Root status change from %d to %d\n", shared.last_run_state, display);
    shared.last_run_state = static_cast<std::int16_t>(display);
  }

  if (!taken_up(display)) return;

  // A step waits for the controller to come out of its run state.
  if (st.stop_wait_ticks > 0) {
    if (display > 1 && --st.stop_wait_ticks > 0) return;
    if (display > 1) log_error("Root did not come out of run state %d in 50 attempts\n", display);
    st.stop_wait_ticks = 0;
    prepare_next_step();
    return;
  }

  // 4. The camera checks; after a trip the state is the one the stop left.
  if (camera_checks()) {
    std::array<float, kRunInfoFloats> after{};
    if (ctl_get_run_info(after.data()) == 0) display = static_cast<int>(after[0]);
  }

  // 5. The operator's own states.
  switch (job_run_status()) {
    case RS_TIMELAPSE_DELAY: display = 21; break;
    case RS_STEP_DELAY: display = 24; break;
    case RS_CAPPING: display = 39; break;
    case RS_ZEZIRA_EXPOSING: display = 57; break;
    default: break;
  }
  if ((job_run_status() == RS_STOP_MOTION_PRO || job_run_status() == RS_ZEZIRA_CONTROL) && display != 1) {
    st.stop_motion_ticks = 0;
  }

  // 6. Act on the state.
  const bool known = act(display);

  // 7. Zezira is listened to on every tick while it holds the rig.
  if (job_run_status() == RS_ZEZIRA_CONTROL) {
    st.run_finished = false;
    seam::run(g_services.zezira_poll, "MonitorServices::zezira_poll");
  }

  // 8. The end of a run.
  if (st.run_finished) end_of_run();

  // 9. Buttons and text on a change.
  if (known && display != st.last_shown) {
    if ((g_options.ombel || storage::main_settings().Ombel) && st.last_shown != -1) {
      auto name = [](int n) {
        const char* t = seam::ask(g_services.status_name, "MonitorServices::status_name", nullptr, n);
        return t ? t : "";
      };
      log_level(5, "Status has changed from %d:%s to %d:%s\n", st.last_shown, name(st.last_shown), display,
                name(display));
    }
    if (g_services.show_run_views) g_services.show_run_views();
    else show_run_views();
    // Buttons and text change together: a window never sees one without the other.
    const RunButtons b = run_buttons_for(display);
    show_status(display, &b);
    seam::run(g_services.show_timelapse_buttons, "MonitorServices::show_timelapse_buttons", b);
    st.last_shown = display;
  }

  // 10. A finished run stops the timer.
  if (st.run_finished) {
    set_job_status(0);
    run_state_vars().camera_started = false;
    // A stepped job ends with its run: no later run may step on by itself.
    if (g_job.autostep) {
      g_job.autostep = false;
      if (job_current_frame() >= job_move_end()) {
        log_info("Stepped job: completed at frame %d\n", static_cast<int>(job_current_frame()));
        link_host().inform_box(" Job Completed ");
      }
    }
    if (st.part_run_due) {
      st.part_run_due = false;
      seam::run(g_services.part_run_dialog, "Run monitor: the Part Run question");
    }
    seam::run(g_services.multicam_stopped, "MonitorServices::multicam_stopped");
    log_level(5, "End status as stopped, status %d\n", display);
    seam::run(g_services.kill_timer, "MonitorServices::kill_timer");
  }
}

void show_status_message(int number) { show_status(number, nullptr); }

namespace {

void show_status(int number, const RunButtons* buttons) {
  if (number < 0 || number > 60) {
    log_error("Illegal message number %d\n", number);
    if (buttons != nullptr) update_run_display([&](RunDisplay& d) { d.buttons = *buttons; });
    return;
  }
  std::string text;
  bool fast = false;
  if (g_job.type == 11 && number == 4) {
    fast = g_options.fast_timelapse;
    text = fast ? "READY TO SHOOT FAST !" : "Ready to Shoot Slow";
  } else {
    const char* t = seam::ask(g_services.status_name, "MonitorServices::status_name", nullptr, number);
    text = t ? t : "";
  }
  update_run_display([&](RunDisplay& d) {
    d.status = number;
    d.status_text = text;
    d.fast_face = fast;
    if (buttons != nullptr) d.buttons = *buttons;
  });
  seam::run(g_services.hid_status_row, "MonitorServices::hid_status_row");
}

}  // namespace

void show_run_status() {
  i16 state = 0;
  if (ctl_get_run_state(&state) != 0) return;
  int n = state;
  switch (job_run_status()) {
    case RS_TIMELAPSE_DELAY: n = 21; break;
    case RS_STEP_DELAY: n = 24; break;
    case RS_CAPPING: n = 39; break;
    case RS_STEREO_MOVING: n = 55; break;
    case RS_WAIT_AUTOSTART: n = 56; break;
    case RS_ZEZIRA_EXPOSING: n = 57; break;
    default: break;
  }
  show_status_message(n);
}

void show_goto_seconds(float seconds) {
  if (seconds == g_state.last_goto_shown) return;
  g_state.last_goto_shown = seconds;
  const std::string text = format("Goto %1.2fsec", static_cast<double>(seconds));
  update_run_display([&](RunDisplay& d) { d.goto_text = text; });
}

void show_frame_counters() {
  const float frame = job_run_status() == RS_STEPPING ? job_step_position() : job_current_frame();
  const std::string a = format("%4.0f", static_cast<double>(frame));
  const std::string b = format("%4.0f", static_cast<double>(job_run_end()));
  update_run_display([&](RunDisplay& d) {
    d.frame_text = a;
    d.end_text = b;
  });
  const bool inside = job_run_start() >= job_move_start() && job_run_start() <= job_move_end();
  if (inside) seam::run(g_services.move_frame_slider, "MonitorServices::move_frame_slider", job_run_start());
}

void show_move_position(float value, bool fraction) {
  const bool non_empty = job_move_end() > job_move_start();
  int frame = 0;
  if (fraction) {
    const float f = job_move_start() + value * (job_move_end() - job_move_start());
    frame = static_cast<int>(f + 0.5f);
    if (frame >= job_move_start() && frame <= job_move_end()) set_job_current_frame(static_cast<float>(frame));
  } else {
    frame = static_cast<int>(value);
  }
  if (frame == g_state.last_frame_shown) return;
  g_state.last_frame_shown = frame;
  set_job_current_frame(static_cast<float>(frame));
  if (frame >= job_move_start() && frame <= job_move_end()) {
    seam::run(g_services.hid_frame_row, "MonitorServices::hid_frame_row");
  }
  if (non_empty && frame >= job_move_start() && frame <= job_move_end() && g_services.move_frame_slider) {
    g_services.move_frame_slider(static_cast<float>(frame));
  }
  const std::string text = format("%4.0f", static_cast<double>(job_run_status() == RS_STEPPING ? job_step_position()
                                                                                              : job_current_frame()));
  update_run_display([&](RunDisplay& d) { d.frame_text = text; });
}

std::int32_t status_last_run_value() { return g_state.tick_counter; }

float camera_units_per_frame(float display_scale, float encoder_lines) {
  const float units = std::fabs(display_scale) * encoder_lines * 64.0f;
  return std::isfinite(units) && units > 0.0f ? units : 1.0f;
}

void update_footage_counter(bool force) {
  const int cam = camera_axis();
  if (cam < 0 || !g_services.axis_position) return;
  MonitorState& st = g_state;
  float position = g_services.axis_position(cam);
  position += position > 0.0f ? 0.5f : -0.5f;
  const float used = position - st.last_camera_position;
  const float per_frame = seam::ask(g_services.camera_units_per_frame, "MonitorServices::camera_units_per_frame", 1.0f);
  const float frames = per_frame != 0.0f ? used / per_frame : 0.0f;
  if (!force && std::fabs(used) < job_camera_speed() / 2.0f) {
    log_level(20, "Frames used was only %4.0f less than %4.2f\n", static_cast<double>(used),
              static_cast<double>(job_camera_speed() / 2.0f));
    return;
  }
  // The film left counts frames as the frames used do (the camera's display
  // units are a part of a frame, not a frame).
  st.film_left -= frames;
  st.frames_used += frames;
  st.feet_left -= frames / 16.0f;  // 16 frames to the foot
  st.last_camera_position = position;
  seam::run(g_services.show_film_counters, "MonitorServices::show_film_counters", st);
  if (st.feet_left >= 1.0f && st.feet_left < 5.0f) {
    link_host().warning_box(format(" Only %3.0f feet left", static_cast<double>(st.feet_left)));
  } else if (st.feet_left > 0.0f && st.feet_left < 1.0f) {
    link_host().error_box("  ROLL OUT  ");
  }
}

}  // namespace tavix::link
