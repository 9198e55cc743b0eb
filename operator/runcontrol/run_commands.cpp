#include "operator/runcontrol/run_commands.h"

#include <cstdio>

#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_state.h"
#include "operator/link/run_job.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/timecode_text.h"

namespace tavix::runcontrol {

namespace {

jobs::JobRecord& job() { return jobs::job_state().job; }
Movedata& movedata() { return engine::job_state().record; }

int controller_run_state() {
  std::int16_t state = 0;
  if (shell::controller().get_run_state(&state) != 0) return -1;
  return state;
}

void show_status_message(int text) {
  const RunCommandServices& s = run_command_services();
  if (s.show_status_message) {
    s.show_status_message(text);
  } else {
    seam::not_built("Run commands: the run status text");
  }
}

void clear_hhb_text() { show_hhb_text(" "); }

void stop_controller() {
  const int status = shell::controller().stop();
  if (status != 0) log_error("Error on STOP; %s\n", engine_error_text(status).c_str());
}

bool in_mimic(std::int16_t state) { return state == 1 || state == 2; }

// Any axis (or Cartesian axis) learning or adding to mimic curves.
bool any_axis_in_mimic() {
  for (int a = 0; a < soft_axes(); ++a) {
    if (in_mimic(link::get_axis_mimic_state(a))) return true;
  }
  for (std::int16_t c : link::link_state().cart_mimic) {
    if (in_mimic(c)) return true;
  }
  return false;
}

void stop_and_disarm() {
  const RunCommandServices& s = run_command_services();
  link::set_job_status(0);
  link::set_job_run_status(0);
  if (s.wait_stopped) {
    (void)s.wait_stopped();
  } else {
    (void)shell::stop_and_wait();
  }
}

}  // namespace

RunCommandServices& run_command_services() {
  static RunCommandServices s;
  return s;
}
void reset_run_command_services() { run_command_services() = RunCommandServices{}; }

RunCommandState& run_command_state() {
  static RunCommandState s;
  return s;
}
void reset_run_command_state() { run_command_state() = RunCommandState{}; }

void start_run_monitor() {
  if (run_calls().start_status_timer) {
    run_calls().start_status_timer();
  } else {
    seam::not_built("Run commands: the run monitor");
  }
}

void show_run_views() {
  if (run_calls().show_run_views) {
    run_calls().show_run_views();
  } else if (shell::hhb_services().show_run_views) {
    shell::hhb_services().show_run_views();
  } else {
    seam::not_built("Run commands: the run views");
  }
}

std::string roll_time_report(float pre_secs, float post_secs, float warning_secs) {
  const bool pre = pre_secs > warning_secs;
  const bool post = post_secs > warning_secs;
  char text[160];
  if (pre && post) {
    std::snprintf(text, sizeof text, "Move has a preroll of %4.3f seconds and a postroll of %4.3f seconds",
                  static_cast<double>(pre_secs), static_cast<double>(post_secs));
  } else if (pre) {
    std::snprintf(text, sizeof text, "Move has a pre-roll of %4.3f seconds", static_cast<double>(pre_secs));
  } else if (post) {
    std::snprintf(text, sizeof text, "Move has a post-roll of %4.3f seconds\n", static_cast<double>(post_secs));
  } else {
    return {};
  }
  return text;
}

int run_move(RunKind kind) {
  const RunCommandServices& s = run_command_services();
  const RunCommandState& st = run_command_state();
  movedata().set_i32(mvd::stored_kind, kind);
  const int state = controller_run_state();
  if (state == kReadyToGoto || state == kReadyToShoot) stop_and_disarm();
  // A run that is armed and moving is left alone.
  if (link::job_status() == 1) return 0;
  if (s.clear_status_flags) {
    s.clear_status_flags();
  } else {
    seam::not_built("Run commands: clearing the run monitor's flags");
  }
  job().set_i16(jobf::kWord92, 0);
  const int display = job().i32(jobf::kDisplayType);
  if (display != 0 && display != 7 && display != 10 && display != 11 && display != 13) {
    seam::run(s.switch_display, "RunCommandServices::switch_display", 0);
    job().set_i32(jobf::kDisplayType, 0);
  }
  stop_live_control();
  if (kind == kPartRun) job().set_f32(jobf::kRunStart, job().f32(jobf::kCurrentFrame));
  const int status = prepjob(kind);
  if (status != 0) {
    log_level(2, "Error on runjob, code is %d\n", status);
    report_run_error(status);
    return status;
  }
  show_status_message(20);
  if (kind == kBackwardRun && st.mimic_mode != 0 && any_axis_in_mimic()) {
    shell::warning_box(" You can only mimic learn\n a full forward run ");
  }
  const int vtr_mode = seam::ask(s.vtr_mode, "RunCommandServices::vtr_mode", 0);
  if (storage::main_settings().VTRs != 0 && vtr_mode != 0) {
    if (s.show_get_timecode) {
      s.show_get_timecode(kind);
    } else {
      seam::not_built("Run commands: the Get Timecode window");
    }
  } else {
    ask_tripped_axes(kind);
  }
  return 0;
}

bool axis_tripped(int axis) {
  int inactive = 0;
  if (tio_get_axis_active_v(axis, &inactive) != 0 || inactive == 1) return false;
  // The state word as the poll read it last; bit 0 set: engaged and running.
  const shell::AxisReadings& r = shell::poll_state().readings;
  if (axis < 0 || static_cast<std::size_t>(axis) >= r.status1.size()) return false;
  if ((r.status1[static_cast<std::size_t>(axis)] & 1) != 0) return false;
  const auto& records = shell::axis_tables().records;
  const RunCommandState& st = run_command_state();
  if (static_cast<std::size_t>(axis) < records.size() &&
      records[static_cast<std::size_t>(axis)].mimic_controller == axis && link::get_axis_mimic_state(axis) == 1 &&
      (st.mimic_mode != 0 || st.mimic_window_toggle == 1 || job().i32(jobf::kDisplayType) == 7)) {
    return false;
  }
  return true;
}

void ask_tripped_axes(RunKind kind) {
  RunCommandState& st = run_command_state();
  st.tripped_text = "The following axis(es) are tripped ";
  bool any = false;
  if (kind != kPrepareOnly && kind != kCheckMove) {
    for (int a = 0; a < soft_axes(); ++a) {
      if (!axis_tripped(a)) continue;
      any = true;
      st.tripped_text += "\n      " + axis_name(a);
    }
  }
  if (!any) {
    ask_mimic_learn();
    return;
  }
  st.tripped_text += "\nRun the move anyway ? ";
  show_hhb_text(" Axis(es) tripped ");
  // The text holds axis names: it goes to the window as it stands, never as a format.
  shell::confirm_box([] { ask_mimic_learn(); }, st.tripped_text.c_str(), [] { clear_hhb_text(); });
}

void ask_mimic_learn() {
  clear_hhb_text();
  if (any_axis_in_mimic() && run_command_state().remote_run == 0) {
    shell::confirm_box([] { run_stored_kind(); }, " Learn new mimic data overwriting \n    any already learnt data ? ");
    return;
  }
  run_stored_kind();
}

bool mimic_axes_active() { return any_axis_in_mimic(); }

void run_stored_kind() { execute_run(movedata().i32(mvd::stored_kind)); }

void execute_run(RunKind kind) {
  const RunCommandServices& s = run_command_services();
  show_run_views();
  if (jobs::job_state().modified && kind != kPrepareOnly && kind != kCheckMove) {
    log_level(6, "Storing job and re-store was TRUE\n");
    // The job store writes current.job whole or not at all; a failed store
    // keeps the modified mark so the move is stored again next time.
    if (jobs::store_job_by_id(0) == jobs::kJobOk) {
      jobs::clear_job_modified();
    } else {
      log_error("The move could not be stored as current.job before the run\n");
    }
  }
  job().set_i32(jobf::kRunKind, kind);
  if (kind == kRepeatRun) {
    seam::run(s.repeat_run_dialog, "Run commands: the repeat-run dialog");
  } else if (kind == kPartRun) {
    seam::run(s.part_run_dialog, "Run commands: the part-run dialog", run_command_state().small_part_run_dialog);
  } else if (kind == kTimecodeRun) {
    seam::run(s.timecode_run_dialog, "Run commands: the timecode part-run dialog");
  } else {
    set_repeat_passes(0);
    // Any refused build (18, a move past a limit or too fast, among them)
    // arms nothing: the error analysis explains it.
    const int status = tio_runjob();
    if (status != 0) {
      run_error_analysis(status, kind);
      show_status_message(1);
      return;
    }
    link::set_job_status(1);
    run_roll_limit_check(kind);
    if (kind == kPrepareOnly || kind == kCheckMove) {
      stop_controller();
      show_status_message(1);
      link::set_job_status(0);
    } else {
      start_run_monitor();
    }
  }
  float pre = 0.0f, post = 0.0f;
  (void)link::tio_get_goto_time(4, &pre);
  (void)link::tio_get_goto_time(5, &post);
  movedata().set_f32(mvd::r_pretimeout, pre);
  movedata().set_f32(mvd::r_posttimeout, post);
  std::int16_t ignore_limits = 0;
  (void)engine::getflag(kFlagIgnoreLimits, &ignore_limits);
  if (ignore_limits == 0 && !run_command_state().quiet_rolls) {
    const std::string text = roll_time_report(pre, post, storage::main_settings().PrePostRollWarning);
    if (!text.empty()) shell::inform_box("%s", text.c_str());
  }
}

void set_repeat_passes(int passes) {
  job().set_i32(jobf::kRepeatWord2, 0);
  job().set_i32(jobf::kRepeatWord, passes);
  link::RunJob& rj = link::run_job();
  rj.repeat_passes = passes;
  rj.pass_count = 0;
}

void start_repeat_run(int repeats, bool stay_on_top, const std::function<void()>& close_dialog) {
  link::RunJob& rj = link::run_job();
  set_repeat_passes(repeats - 1);
  stop_live_control();
  const int status = tio_runjob();
  if (status != 0) {
    if (stay_on_top && close_dialog) close_dialog();
    run_error_analysis(status, kRepeatRun);
    return;
  }
  link::set_job_status(1);
  (void)roll_limits_check();
  start_run_monitor();
  if (!stay_on_top && close_dialog) close_dialog();
  if (rj.scale_target > 1.0f && repeats > 0) {
    shell::inform_box("Repeat running a scaled move to size %4.3f  \nPlease be sure move is safe to run at that size",
                      static_cast<double>(rj.scale_target));
  } else if (rj.scale_target != 1.0f && repeats <= 0) {
    shell::error_box("Cannot incrementally scale and endlessly repeat (Repeat times = 0)\n");
    rj.scale_target = 1.0f;
  }
}

void on_run_it(const std::function<void()>& close_window) {
  const RunKind kind = run_error_state().run_it_kind;
  clear_hhb_text();
  // The run is armed only once its preparation and its build have gone
  // through: a failed preparation leaves nothing armed and no monitor.
  job().set_f32(jobf::kStepStart, job().f32(jobf::kCurrentFrame));
  job().set_f32(jobf::kStepStop, job().f32(jobf::kCurrentFrame));
  if (prepjob(kind) != 0) {
    shell::error_box("Prepjob for runit anyway errored\n");
  } else {
    (void)link::tio_set_flag(kFlagIgnoreLimits, 1);
    const int status = tio_runjob();
    if (status != 0) {
      shell::error_box("Runjob - despite using Run it - errored code %d\n", status);
    } else {
      link::set_job_status(1);
      start_run_monitor();
      (void)roll_limits_check();
    }
  }
  if (close_window) close_window();
}

void on_step_it(const std::function<void()>& close_window) {
  clear_hhb_text();
  const int debug = storage::main_settings().Debug;
  link::set_job_steponly(1);
  if (debug > 3) log_info("Job.steponly is set true \n");
  job().set_i32(jobf::kStepMode, 0);
  const float frame = job().f32(jobf::kCurrentFrame);
  if (debug > 3) log_info("Now prep it for a step %d\n", static_cast<int>(frame));
  job().set_f32(jobf::kStepStart, frame);
  job().set_f32(jobf::kStepStop, frame);
  // As with "Run It", the step is armed only when its run was built.
  if (prepjob(kStepRun) != 0) {
    shell::error_box("Prepjob for step errored\n");
  } else if (tio_runjob() != 0) {
    shell::error_box("Runjob for step errored\n");
  } else {
    link::set_job_run_status(7);
    link::set_job_status(1);
    start_run_monitor();
  }
  if (close_window) close_window();
}

void get_timecode_run(RunKind kind) {
  const RunCommandServices& s = run_command_services();
  RunCommandState& st = run_command_state();
  const int out = st.vtr_in + static_cast<int>(job().f32(jobf::kRunLength));
  seam::run(s.vtr_set_timecode, "RunCommandServices::vtr_set_timecode", st.vtr_in);
  seam::run(s.vtr_set_point, "RunCommandServices::vtr_set_point", out);
  seam::run(s.vtr_send_text, "RunCommandServices::vtr_send_text", "P");
  if (storage::main_settings().Debug > 10) {
    std::string in_text, out_text;
    (void)widgets::frames_to_timecode(in_text, st.vtr_in);
    (void)widgets::frames_to_timecode(out_text, out);
    log_info("Set VTR in & outputs. %ld, %ld\n", static_cast<long>(st.vtr_in), static_cast<long>(out));
    log_info("Set VTR inpoint %s ", in_text.c_str());
    log_info(" & outpnt. %s \n", out_text.c_str());
  }
  st.vtr_last_in = st.vtr_in;
  st.vtr_last_out = out;
  ask_tripped_axes(kind);
}

}  // namespace tavix::runcontrol
