#include "operator/runcontrol/browse.h"

#include "common/log.h"
#include "common/seam.h"
#include "common/text_format.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"

namespace tavix::runcontrol {

namespace {

bool browsing(int state) { return state == runstate::kBrowsing || state == runstate::kBrowseGoing; }

void send_browse_code(int code) {
  RunCalls& c = run_calls();
  if (c.browse_code) (void)c.browse_code(code);
}

// Waits of 10 ms for the controller to take a prepared run: 5 s.
constexpr int kPreparedWaits = 500;

// The controller takes a prepared run on its next tick, so the run state
// read at once can still be the idle one it had. Waits (the window's events
// going on) until the state leaves the idle states; that state, or -1 when
// it stays idle or cannot be read.
int prepared_state() {
  for (int i = 0; i < kPreparedWaits; ++i) {
    const int state = call_run_state();
    if (state < 0) return -1;
    if (state > 2) return state;
    call_pause(10);
  }
  return -1;
}

// A browse armed off the path first goes onto it: that go-to starts at once
// and runs only while the browse is held, then the browse follows. False
// (with the operator told) when the controller did not take the browse run
// or its go-to.
bool start_goto_onto_path() {
  const int state = prepared_state();
  if (state < 0) {
    shell::error_box("The controller did not take the browse run\n Check the Move and try again");
    return false;
  }
  if (state != runstate::kReadyToGoto) return true;
  const int status = seam::ask(run_calls().ctl_browse_goto, "RunCalls::ctl_browse_goto", kNotBuilt);
  if (status != 0) {
    shell::error_box("Browse Goto failed code %d\n", status);
    return false;
  }
  return true;
}

// A browse that did not start is not left armed.
void disarm_browse() {
  if (run_calls().ctl_stop) (void)run_calls().ctl_stop();
  set_job_i(jobf::kStatus, 0);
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
  seam::run(c.leave_robot_high_speed, "RunCalls::leave_robot_high_speed");
  if (job_i(jobf::kStatus) != 0) {
    if (call_run_state() == runstate::kReadyToGoto) {
      const int status = seam::ask(c.ctl_browse_goto, "RunCalls::ctl_browse_goto", kNotBuilt);
      if (status != 0) shell::error_box("Browse Goto failed code %d\n", status);
    }
    return;
  }
  seam::run(c.stop_live_control, "RunCalls::stop_live_control");
  const int status = call_prepjob(kPrepareOnly);
  if (status != 0) {
    seam::run(c.report_run_error, "RunCalls::report_run_error", status);
    return;
  }
  const float current = job_f(jobf::kCurrentFrame);
  const float end = current < job_f(jobf::kMoveEnd) ? job_f(jobf::kMoveEnd) : job_f(jobf::kMoveStart);
  set_job_f(jobf::kRunStart, current);
  set_job_f(jobf::kRunEnd, end);
  set_job_f(jobf::kRunFrom, current);
  set_job_f(jobf::kRunTo, end);
  if (seam::ask(c.mimic_learn_armed, "RunCalls::mimic_learn_armed", false)) {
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
    seam::run(c.run_error_analysis, "RunCalls::run_error_analysis", status, kPartRun);
    return;
  }
  set_repeat_passes(0);
  status = seam::ask(c.browsejob, "RunCalls::browsejob", kNotBuilt);
  if (status == kBadMove) {
    float factor = -1.0f;
    const int query = seam::ask(c.tio_get_fastest_frames, "RunCalls::tio_get_fastest_frames", kNotBuilt, &factor);
    shell::warning_box("%s", browse_speed_warning(query, factor).c_str());
    log_info("Browsejob gave bad move with factor of %4.3f retcode %d\n", static_cast<double>(factor), query);
  } else if (status != 0) {
    // Nothing was built: nothing is armed.
    seam::run(c.report_run_error, "RunCalls::report_run_error", status);
    return;
  }
  set_job_i(jobf::kStatus, 1);
  seam::run(c.start_status_timer, "RunCalls::start_status_timer");
  if (!start_goto_onto_path()) disarm_browse();
}

int browse_from_current() {
  RunCalls& c = run_calls();
  seam::run(c.stop_live_control, "RunCalls::stop_live_control");
  // The move's start and end as the move has them now: a freshly opened
  // job's record holds none until a run is prepared (a browse from the
  // current frame to a stale end of 0 is one the controller never starts).
  int status = call_prepjob(kPrepareOnly);
  if (status != 0) return status & 0xFF;
  // From the current frame to the move's end; from its end (where a run
  // leaves it) back to its start, as the browse command turns round.
  const float current = job_f(jobf::kCurrentFrame);
  const float end = current < job_f(jobf::kMoveEnd) ? job_f(jobf::kMoveEnd) : job_f(jobf::kMoveStart);
  set_job_f(jobf::kRunStart, current);
  set_job_f(jobf::kRunEnd, end);
  set_job_f(jobf::kRunFrom, current);
  set_job_f(jobf::kRunTo, end);
  status = call_prepjob(kBrowseRun);
  if (status == 0) status = seam::ask(c.browsejob, "RunCalls::browsejob", kNotBuilt);
  return status & 0xFF;
}

namespace {

// What the browse buttons hold, across the waits of a start: the code held
// now (0 none), whether a start is working, and whether the browse run
// now armed was armed by a button (and so ends when the button is let go).
struct ButtonBrowse {
  int held = 0;
  bool starting = false;
  bool armed = false;
  bool box_held = false;  // the box's browse button holds the code
  bool strip_held = false;  // the launcher's transport strip holds it
};
ButtonBrowse g_buttons;

// Stops the controller and waits for it to be idle, then prepares and arms
// the browse run; false when nothing is armed (an error was shown, or the
// button was let go during the wait).
bool arm_button_browse() {
  RunCalls& c = run_calls();
  if (c.ctl_stop) (void)c.ctl_stop();
  bool idle = false;
  for (int i = 0; i < 100 && !idle; ++i) {
    const int state = call_run_state();
    idle = state >= 0 && state <= 2;
    if (!idle) call_pause(10);
    // Let go while waiting: the stop is sent, nothing is armed.
    if (g_buttons.held == 0) return false;
  }
  if (!idle) {
    shell::error_box("System was in a run state\n and would not go into a Browse mode\n  Check the Move and try again");
    return false;
  }
  const int status = browse_from_current();
  if (status != 0 && status != kBadMove) {
    shell::error_box("No valid job to browse\n Possibly invalid frame counts");
    return false;
  }
  set_job_i(jobf::kStatus, 1);
  seam::run(c.start_status_timer, "RunCalls::start_status_timer");
  if (!start_goto_onto_path()) {
    disarm_browse();
    return false;
  }
  g_buttons.armed = true;
  return true;
}

// The button let go: a browse the buttons armed is stopped (the run monitor
// then sees the controller stopped and ends the run). A browse armed by the
// browse command goes on: the buttons only stop their own browsing.
void end_button_browse() {
  if (!g_buttons.armed) return;
  RunCalls& c = run_calls();
  const int status = seam::ask(c.ctl_stop, "RunCalls::ctl_stop", kNotBuilt);
  if (status != 0) {
    // Kept armed: the next let-go stops it again.
    log_error("The browse button was let go but the stop failed: %d\n", status);
    return;
  }
  g_buttons.armed = false;
  log_level(5, "Browse button let go: browse stopped\n");
}

}  // namespace

void reset_browse_buttons() { g_buttons = ButtonBrowse{}; }

int browse_code_held() { return g_buttons.held; }
// Every browse button (the run bar's, the status block's) is a hold button.
bool browse_button_holding() {
  return widgets::HoldButton::held_count() > 0 || g_buttons.box_held || g_buttons.strip_held;
}

void browse_by_box(int code) {
  g_buttons.box_held = code != 0;
  browse_by_button(code);
}

void browse_by_strip(int code) {
  g_buttons.strip_held = code != 0;
  browse_by_button(code);
}

void browse_by_button(int code) {
  ButtonBrowse& b = g_buttons;
  if (code == 0) {
    b.held = 0;
    send_browse_code(0);
    // A start still working sees the let-go when it is done.
    if (!b.starting) end_button_browse();
    return;
  }
  b.held = code;
  // Pressed again while a start works: that start sends the code held.
  if (b.starting) return;
  CommandGuard guard;
  if (!guard.entered()) return;
  if (!browsing(call_run_state())) {
    // The waits of the start handle window events: the button may be let go
    // (or pressed again) before it is done.
    b.starting = true;
    const bool armed = arm_button_browse();
    b.starting = false;
    if (!armed) return;
    if (b.held == 0) {
      end_button_browse();
      return;
    }
  }
  send_browse_code(b.held);
}

BrowseButton::BrowseButton(bool forward_only) {
  const int left = forward_only ? 2 : 1;
  SetHold(ui::MouseButton::Left, [left](bool held) { browse_by_button(held ? left : 0); });
  SetSecondHold(ui::MouseButton::Right, [](bool held) { browse_by_button(held ? 2 : 0); });
}

}  // namespace tavix::runcontrol
