/*
 * Steps an armed run by a few frames at a time and runs a move back to its start, through the
 * hooks of run_calls() and the values kept in the job. A step request checks the job and run
 * state, stops the controller, waits for it to report the stop and hands over to StepPrep, which
 * stores the step's frames, prepares the job, runs it and may start the go-to. Back to one follows
 * the same prepare-then-run order, then chooses by run state between a short go-to, running at
 * once and giving up. Both commands enter through a CommandGuard, while StepPrep takes none
 * itself.
 */
#include "operator/runcontrol/steps.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/log.h"
#include "common/seam.h"
#include "common/text_format.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"

namespace tavix::runcontrol {

namespace {

// A refused step is logged and shown: the operator pressed a button and
// must see why nothing moved.
void refuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted once, then handed on through "%s", so a percent sign in the finished text
// is not read as a format again.
void refuse(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  log_error("%s", text.c_str());
  shell::warning_box("%s", text.c_str());
}

// Direction 0 is a run towards higher frames, so kRunFrom is its low end; otherwise kRunFrom is
// the high end.
bool forward_run() { return job_i(jobf::kDirection) == 0; }

void step_request(int direction, bool pause_first) {
  // The waits below pump window events, so another button press can arrive while this one is still
  // working; the guard turns it away.
  CommandGuard guard;
  if (!guard.entered()) {
    log_info("Step ignored: another motion command is still working\n");
    return;
  }
  RunCalls& c = run_calls();
  if (job_i(jobf::kStatus) != 1) {
    refuse("Illegal state for stepping job.status = %d\n", job_i(jobf::kStatus));
    return;
  }
  const float current = job_f(jobf::kCurrentFrame);
  const float from = job_f(jobf::kRunFrom);
  bool refused = false;
  // Only the start of the run is tested here: a run from 100 down to 0 standing at 100 cannot step
  // to higher frames. The other end is left to step_allowed in StepPrep, which also ends automatic
  // stepping there.
  if (direction == 0 && !forward_run() && current >= from) {
    refuse("Illegal step -> at start of move when running <- %d\n", static_cast<int>(from));
    refused = true;
  } else if (direction == 1 && forward_run() && current <= from) {
    refuse("Illegal step <- at start of move when running -> %d\n", static_cast<int>(from));
    refused = true;
  }
  const int state = call_run_state();
  if (refused) return;
  const int steponly = job_i(jobf::kStepOnly);
  // A run a step has left armed waits stopped at the step's frame for the
  // next one.
  const bool waiting_to_step = state == runstate::kStop && job_i(jobf::kRunStatus) == kRunStatusReadyToStep;
  if (state != runstate::kReadyToShoot && steponly != 1 && !waiting_to_step) {
    refuse("I am disallowing this step, status %d steponly %d\n", state, steponly);
    return;
  }
  // Both words are read before the stop and written back after it, so the step starts with the
  // values the job held whatever the stop does to them.
  const std::int32_t kept_a = job_i(jobf::kStepWord168);
  const std::int32_t kept_b = job_i(jobf::kStopAtFrame);
  if (c.ctl_stop) (void)c.ctl_stop();
  set_job_i(jobf::kStepWord168, kept_a);
  set_job_i(jobf::kStopAtFrame, kept_b);
  seam::run(c.clear_operator_stop, "RunCalls::clear_operator_stop");

  int now = state;
  bool stopped = false;
  // At most 100 looks at the run state. With pause_first there is a pause before each look, even
  // the first; without it a controller already stopped is seen at once and costs no pause.
  for (int i = 0; i < 100 && !stopped; ++i) {
    if (pause_first) call_pause(1);
    now = call_run_state();
    stopped = now == runstate::kStop;
    if (!pause_first && !stopped) call_pause(1);
  }
  if (!stopped) {
    if (pause_first) {
      refuse("Did not drop out of runstate %d into R_STOP on Do Step \n", now);
    } else {
      refuse("Did not drop out of runstate %d into R_STOP \n", now);
    }
    return;
  }
  set_job_i(jobf::kStepDirection, direction);
  (void)StepPrep(direction, 1);
  seam::run(c.show_frame_counters, "RunCalls::show_frame_counters");
  if (c.status_last_run_value) (void)c.status_last_run_value();
}

void step_failed(int status) {
  RunCalls& c = run_calls();
  // A stepped job goes no further on its own after a step that failed.
  link::run_job().autostep = false;
  if (c.run_error_analysis) {
    c.run_error_analysis(status, kStepRun);
  } else seam::run(c.report_run_error, "RunCalls::report_run_error", status);
  log_level(2, "Stepping error %d in StepPrep - should not have happened\n", status);
}

// Tests the current frame alone, not where the step would end. On a run from 0 to 100, frame 98
// may step either way, frame 100 only down and frame 0 only up.
bool step_allowed(int direction) {
  const float cur = job_f(jobf::kCurrentFrame);
  const float from = job_f(jobf::kRunFrom);
  const float to = job_f(jobf::kRunTo);
  if (direction == 0) return forward_run() ? cur < to : cur > from;
  return forward_run() ? cur > from : cur > to;
}

}  // namespace

// From frame 10 with size 4, a moving step forwards covers 10 to 14. Backwards the first
// subtraction only cancels the size added above and the second makes the step: 10 + 4 - 4 - 4 = 6.
// A single step forwards at exposure 0.5 gives 10 + 4 * 0.5 = 12, and its start is set to 12 too,
// since the rig goes there and holds.
StepRange step_range(float current, int direction, int step_size, float exposure, bool moving) {
  StepRange r{current, current};
  const float size = static_cast<float>(step_size);
  r.stop += moving ? size : size * exposure;
  if (direction == 1) {
    r.stop -= size;
    if (moving) r.stop -= size;
  }
  if (!moving) r.start = r.stop;
  return r;
}

void step_move(int direction) { step_request(direction, false); }
void do_step(int direction) { step_request(direction, true); }

// Returns kBadMove at the limit of the run, or else the first non-zero status of the prepare, run
// or go-to call, each of which also passes through step_failed.
int StepPrep(int direction, int go) {
  RunCalls& c = run_calls();
  if (!step_allowed(direction)) {
    log_error("Step Error, curr: %3.0f, stop_step: %3.0f,start_step: %4.2f \n",
              static_cast<double>(job_f(jobf::kCurrentFrame)), static_cast<double>(job_f(jobf::kStepStop)),
              static_cast<double>(job_f(jobf::kStepStart)));
    log_error("Start_Frame %4.2f Stop_Frame %4.2f Direction ", static_cast<double>(job_f(jobf::kRunFrom)),
              static_cast<double>(job_f(jobf::kRunTo)));
    if (link::run_job().autostep) {
      // A stepped job (the spin rig's shoot) ends here, at its last position.
      link::run_job().autostep = false;
      // Autostep is tested before continuous stepping; for both, reaching the limit is the normal
      // end and gets a plain notice, while a step asked for by hand gets a warning.
      shell::inform_box(" Job Completed ");
    } else if (job_i(jobf::kContinuousStep) != 0) {
      shell::inform_box(" Job Completed ");
      set_job_i(jobf::kContinuousStep, 0);
      seam::run(c.set_continuous_toggle, "RunCalls::set_continuous_toggle", 0);
    } else {
      shell::warning_box(" Step Exceeds limits of job ");
    }
    return kBadMove;
  }
  const float current = job_f(jobf::kCurrentFrame);
  const bool moving = job_i(jobf::kStepMode) == 1;
  const StepRange r = step_range(current, direction, job_i(jobf::kStepSize), job_f(jobf::kExposure), moving);
  if (direction == 0) {
    log_level(3, "Stepping FORWARDS to %5.2f from currframe %5.2f\n", static_cast<double>(r.stop),
              static_cast<double>(current));
  } else {
    log_level(3, "Stepping BACKWARDS to %5.2f from currframe %5.2f\n", static_cast<double>(r.stop),
              static_cast<double>(current));
  }
  // The range goes into the job before call_prepjob, so the step run is prepared with these frames
  // and not those of the step before.
  set_job_f(jobf::kStepStart, r.start);
  set_job_f(jobf::kStepStop, r.stop);
  log_level(3, "%s step from frame %3.1f,  to %3.1f\n", moving ? "Moving" : "Single", static_cast<double>(r.start),
            static_cast<double>(r.stop));

  // A run status of kRunStatusKeptByStep survives the step; any other value is replaced.
  if (job_i(jobf::kRunStatus) != kRunStatusKeptByStep) set_job_i(jobf::kRunStatus, kRunStatusStepping);
  // Read before the move is stopped, and used only in the log line if the prepare fails.
  const int before = call_run_state();
  log_level(4, "Prep the Job for a single step\n");
  (void)stop_move_and_wait();
  int status = call_prepjob(kStepRun);
  if (status != 0) {
    log_error("Prepjob for stepping not good %d status is %d\n", status, before);
    step_failed(status);
    return status;
  }
  log_level(5, "Run the Job for a single step\n");
  status = seam::ask(c.tio_runjob, "RunCalls::tio_runjob", kNotBuilt);
  if (status != 0) {
    log_error("Runjob for stepping not good %d \n", status);
    step_failed(status);
    return status;
  }
  log_level(4, "Job is ready to run for a single step\n");
  // With go other than 1, or in another run state, the job is left as tio_runjob put it and 0 is
  // still returned.
  if (call_run_state() == runstate::kReadyToGoto && go == 1) {
    log_level(5, "Vorn is ready to go to, so do it\n");
    status = seam::ask(c.ctl_goto_start, "RunCalls::ctl_goto_start", kNotBuilt, 0);
    if (status != 0) {
      shell::error_box(" Step Job too fast ?");
      step_failed(status);
      return status;
    }
  }
  return 0;
}

void back_to_one() {
  CommandGuard guard;
  if (!guard.entered()) {
    log_info("Back to one ignored: another motion command is still working\n");
    return;
  }
  RunCalls& c = run_calls();
  // The opposite precondition to stepping, which needs job status 1.
  if (job_i(jobf::kStatus) != 0) {
    std::fputs("Can't back ro one when not at input mode \n", stdout);
    shell::warning_box("Can't back to one while a run is armed: stop it first\n");
    return;
  }
  seam::run(c.stop_live_control, "RunCalls::stop_live_control");
  set_job_i(jobf::kRunStatus, kRunStatusBackToOne);
  int status = call_prepjob(kBackToOne);
  if (status != 0) {
    log_error("Prepjob errored, so can't back run to # 1 %d\n", status);
    return;
  }
  status = seam::ask(c.tio_runjob, "RunCalls::tio_runjob", kNotBuilt);
  if (status != 0) {
    log_error("Back 2 1 runjob errored %d\n", status);
    if (status == kBadMove) {
      shell::error_box("Cannot back 2 one at the selected speed \n  Try slower");
    } else seam::run(c.report_run_error, "RunCalls::report_run_error", status);
    return;
  }
  seam::run(c.start_status_timer, "RunCalls::start_status_timer");
  const int state = call_run_state();
  if (state == runstate::kReadyToGoto) {
    float secs = 0;
    if (c.tio_get_goto_time) (void)c.tio_get_goto_time(3, &secs);
    // The go-to time tells whether the rig is at the end of the move: 0.3 s counts as there and
    // the short go-to is made, 0.5 s or more is given up. Without the hook secs stays 0 and the
    // go-to is tried.
    if (secs < 0.5f) {
      if (c.ctl_goto_start) (void)c.ctl_goto_start(0);
      bool ready = false;
      // Up to 21 looks, with a pause of 50 after each that does not find the rig ready.
      for (int i = 0; i < 21 && !ready; ++i) {
        ready = call_run_state() == runstate::kReadyToShoot;
        if (!ready) call_pause(50);
      }
      if (ready) {
        set_job_i(jobf::kRunStatus, kRunStatusBackToOne);
        // Status 1 is set only once the rig is ready and just before execute, so a go-to that runs
        // out of time leaves the job unarmed.
        set_job_i(jobf::kStatus, 1);
        if (c.ctl_execute) (void)c.ctl_execute();
      } else {
        refuse("Back to one: the rig did not get to the end of the move in time\n");
        if (c.tio_stop) (void)c.tio_stop();
      }
    } else {
      if (c.tio_stop) (void)c.tio_stop();
      shell::inform_box("Can't run back, you are not \n at the end of the move ");
      log_info("This back to one requires a goto of %6.4f\n", static_cast<double>(secs));
      set_job_i(jobf::kStatus, 0);
    }
    return;
  }
  if (state == runstate::kReadyToShoot || state == runstate::kGoingTo) {
    // One fixed pause for a go-to under way; the run state is not read again before execute.
    if (state == runstate::kGoingTo) call_pause(40);
    set_job_i(jobf::kRunStatus, kRunStatusBackToOne);
    set_job_i(jobf::kStatus, 1);
    if (c.ctl_execute) (void)c.ctl_execute();
    return;
  }
  refuse("Back to one: the controller is in run state %d and cannot run back\n", state);
}

// Copies the speed as it is now; a later change of move speed does not carry over.
void set_back_to_one_to_move_speed() {
  set_job_f(jobf::kBackToOneSpeed, job_f(jobf::kMoveSpeed));
  seam::run(run_calls().show_back_to_one_speed, "RunCalls::show_back_to_one_speed");
  shell::inform_box("Back to 1 speed set to %4.3f", static_cast<double>(job_f(jobf::kBackToOneSpeed)));
}

}  // namespace tavix::runcontrol
