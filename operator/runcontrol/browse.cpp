#include "operator/runcontrol/browse.h"

#include "common/log.h"
#include "common/text_format.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"

namespace tavix::runcontrol {

namespace {

bool browsing(int state) { return state == runstate::kBrowsing || state == runstate::kBrowseGoing; }

void send_browse_code(int code) {
  RunCalls& c = run_calls();
  if (c.browse_code) (void)c.browse_code(code);
}

}  // namespace

std::string browse_speed_warning(int query_status, float factor) {
  const int percent = factor != 0.0f ? static_cast<int>(100.0f / factor) : 0;
  if (query_status == 0) return format_text("Job is too fast, browse only at %2d%c speed", percent, '%');
  if (factor > 1.01f) {
    return format_text("Job is too fast and exceeds position limits\n browse only at %2d%c speed very carefully ",
                       percent, '%');
  }
  return "Move may exceed physical limits \n Browse with care";
}

void browse_goto() {
  RunCalls& c = run_calls();
  if (c.leave_robot_high_speed) c.leave_robot_high_speed();
  if (job_i(jobf::kStatus) != 0) {
    if (call_run_state() == runstate::kReadyToGoto) {
      const int status = c.ctl_browse_goto ? c.ctl_browse_goto() : kNotBuilt;
      if (status != 0) shell::error_box("Browse Goto failed code %d\n", status);
    }
    return;
  }
  if (c.stop_live_control) c.stop_live_control();
  const int status = call_prepjob(kPrepareOnly);
  if (status != 0) {
    if (c.report_run_error) c.report_run_error(status);
    return;
  }
  const float current = job_f(jobf::kCurrentFrame);
  const float end = current < job_f(jobf::kMoveEnd) ? job_f(jobf::kMoveEnd) : job_f(jobf::kMoveStart);
  set_job_f(jobf::kRunStart, current);
  set_job_f(jobf::kRunEnd, end);
  set_job_f(jobf::kRunFrom, current);
  set_job_f(jobf::kRunTo, end);
  if (c.mimic_learn_armed && c.mimic_learn_armed()) {
    shell::confirm_box([] { browse_job(); }, "Browsing in Mimic Learn will\n delete any learnt move.");
    return;
  }
  browse_job();
}

void browse_job() {
  CommandGuard guard;
  if (!guard.entered()) {
    log_info("Browse ignored: another motion command is still working\n");
    return;
  }
  RunCalls& c = run_calls();
  int status = call_prepjob(kBrowseRun);
  if (status != 0) {
    if (c.run_error_analysis) c.run_error_analysis(status, kPartRun);
    return;
  }
  set_job_i(jobf::kRepeatWord, 0);
  set_job_i(jobf::kRepeatWord2, 0);
  status = c.browsejob ? c.browsejob() : kNotBuilt;
  if (status == kBadMove) {
    float factor = -1.0f;
    const int query = c.tio_get_fastest_frames ? c.tio_get_fastest_frames(&factor) : kNotBuilt;
    shell::warning_box("%s", browse_speed_warning(query, factor).c_str());
    log_info("Browsejob gave bad move with factor of %4.3f retcode %d\n", static_cast<double>(factor), query);
  } else if (status != 0) {
    // Nothing was built: nothing is armed.
    if (c.report_run_error) c.report_run_error(status);
    return;
  }
  set_job_i(jobf::kStatus, 1);
  if (c.start_status_timer) c.start_status_timer();
}

int browse_from_current() {
  RunCalls& c = run_calls();
  if (c.stop_live_control) c.stop_live_control();
  set_job_f(jobf::kRunStart, job_f(jobf::kCurrentFrame));
  set_job_f(jobf::kRunEnd, job_f(jobf::kMoveEnd));
  int status = call_prepjob(kBrowseRun);
  if (status == 0) status = c.browsejob ? c.browsejob() : kNotBuilt;
  return status & 0xFF;
}

void browse_by_button(int code) {
  if (code == 0) {
    send_browse_code(0);
    return;
  }
  CommandGuard guard;
  if (!guard.entered()) return;
  RunCalls& c = run_calls();
  if (!browsing(call_run_state())) {
    if (c.ctl_stop) (void)c.ctl_stop();
    bool idle = false;
    for (int i = 0; i < 100 && !idle; ++i) {
      const int state = call_run_state();
      idle = state >= 0 && state <= 2;
      if (!idle) call_pause(10);
    }
    if (!idle) {
      shell::error_box("System was in a run state\n and would not go into a Browse mode\n  Check the Move and try again");
      return;
    }
    const int status = browse_from_current();
    if (status != 0 && status != kBadMove) {
      shell::error_box("No valid job to browse\n Possibly invalid frame counts");
      return;
    }
    set_job_i(jobf::kStatus, 1);
    if (c.start_status_timer) c.start_status_timer();
  }
  send_browse_code(code);
}

BrowseButton::BrowseButton(bool forward_only) {
  const int left = forward_only ? 2 : 1;
  SetHold(ui::MouseButton::Left, [left](bool held) { browse_by_button(held ? left : 0); });
  SetSecondHold(ui::MouseButton::Right, [](bool held) { browse_by_button(held ? 2 : 0); });
}

}  // namespace tavix::runcontrol
