// Runs, go-to, shoot, the go/goto/shoot button, the run views, waypoints,
// flags, waiting for a stop and the stop button.

#include "operator/link/run_operations.h"

#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_host.h"
#include "operator/link/run_ops_support.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"
#include "operator/moveengine/move_state.h"

namespace tavix::link {

namespace {

// The states in which shoot() will execute. fgs_button() lists the same three for its shoot case,
// so a state added here must be added there too.
bool ready_to_shoot(int state) {
  return state == runstate::kReadyToShoot || state == runstate::kRollingAfterPreroll || state == runstate::kRolling;
}

const char* visibility() {
  const RunOpsServices& s = run_ops_services();
  return seam::ask(s.sender_visible, "RunOpsServices::sender_visible", false) ? "visible" : "invisible";
}

// With no watcher set this does nothing; the callers pass 0 or 1 for the view.
void show_view(int which, bool show) {
  if (const auto& watch = run_view_watch().shown) watch(which, show);
}

}  // namespace

RunOpsServices& run_ops_services() {
  static RunOpsServices s;
  return s;
}
// Assigns fresh values into the same static objects, so references taken earlier stay valid but
// see their hooks emptied.
void reset_run_ops_services() {
  run_ops_services() = RunOpsServices{};
  run_view_watch() = RunViewWatch{};
}

RunViewWatch& run_view_watch() {
  static RunViewWatch w;
  return w;
}

RunOpsSettings& run_ops_settings() {
  static RunOpsSettings s;
  return s;
}

RunOpsState& run_ops_state() {
  static RunOpsState s;
  return s;
}

void reset_run_ops() {
  run_ops_state() = RunOpsState{};
  run_ops_settings() = RunOpsSettings{};
  reset_run_ops_services();
}

// ---- Support shared by the operation files ----

int ops_run_state() {
  std::int16_t state = 0;
  // A failed request gives -1, which callers must tell apart from a real state: fgs_button() then
  // keeps the last polled state, and wait_stopped() sends no stop.
  if (ctl_get_run_state(&state) != 0) return -1;
  return state;
}

void ops_wait(int ms) {
  const RunOpsServices& s = run_ops_services();
  if (s.wait) {
    s.wait(ms);
  } else {
    // Without a wait hook the calling thread simply sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void ops_start_status_timer() {
  const RunOpsServices& s = run_ops_services();
  // Without a monitor of its own the link host's restarts it.
  if (s.start_status_timer) {
    s.start_status_timer();
  } else {
    link_host().restart_run_monitor();
  }
}

// ---- Run views ----

void hide_run_view() { show_view(0, false); }
void hide_run_views() {
  show_view(0, false);
  show_view(1, false);
}
void show_run_views() {
  show_view(0, true);
  show_view(1, true);
}

// ---- Runs ----

namespace {

// Kind 0 runs forward and 1 backward; 7 comes back when no run_move service is set.
int call_run_move(int kind) {
  const RunOpsServices& s = run_ops_services();
  if (!s.run_move) {
    seam::not_built("Run operations: running the move");
    return 7;
  }
  return s.run_move(kind);
}

void start_without_limits(int mode) {
  const RunOpsServices& s = run_ops_services();
  seam::run(s.stop_live_control, "RunOpsServices::stop_live_control");
  // Stored before on_run_it is called, so that the run it starts can already read the mode.
  run_ops_state().run_without_limits = mode;
  link_host().warning_box("Running the move without Limits Checking!!\n");
  if (s.on_run_it) {
    s.on_run_it();
  } else {
    seam::not_built("Run operations: the move-error dialog's run");
  }
}

}  // namespace

int run_forward() {
  // The last polled state only decides whether a line is logged; the move is run in either case.
  const int state = run_state_vars().last_run_state;
  if (state == runstate::kReadyToGoto || state == runstate::kReadyToShoot) {
    log_info("Fwd Run but it's %s", visibility());
  }
  return call_run_move(0);
}

int run_backward() { return call_run_move(1); }

void run_without_limits() { start_without_limits(0); }
void run_without_limits_2() { start_without_limits(1); }

int shoot() {
  const int state = run_state_vars().last_run_state;
  // Judged on the last polled state, without asking the controller. A refusal returns that state
  // number, otherwise the result is ctl_execute()'s.
  if (!ready_to_shoot(state)) {
    log_info("Shoot but runstate is %d\n", state);
    return state;
  }
  set_job_run_status(1);
  return ctl_execute();
}

int run_goto() {
  const int state = run_state_vars().last_run_state;
  if (state != runstate::kReadyToGoto) log_info("Goto but it's %s", visibility());
  // The VTR's ready state passes here although the line above logs it; any other state is returned
  // and nothing is sent.
  if (state != runstate::kReadyToGoto && state != runstate::kVtrReadyToGoto) return state;
  // Starts at zero because the request's result is ignored and the progress window is given
  // whatever stands here.
  float secs = 0.0f;
  (void)tio_get_goto_time(3, &secs);
  goto_progress_window(secs);
  set_job_run_status(4);
  return ctl_goto_start(0);
}

void fgs_button() {
  const int state = ops_run_state();
  // The state just read is fresher than the monitor's last poll, which the
  // run, go-to and shoot read.
  if (state >= 0) run_state_vars().last_run_state = static_cast<std::int16_t>(state);
  switch (state) {
    case 1:
    case 2: (void)run_forward(); break;
    case runstate::kReadyToGoto: (void)run_goto(); break;
    case runstate::kReadyToShoot:
    case runstate::kRollingAfterPreroll:
    case runstate::kRolling: (void)shoot(); break;
    default: log_info("FGS Button press when in runstate %d\n", state); break;
  }
}

// ---- Waypoints ----

float find_goto_frame(float frame, int means) {
  // Hold times count only when the job has hold frames switched on; otherwise each waypoint is a
  // single frame.
  const bool holds = job_i32(jobf::kHoldFrames) != 0;
  const engine::wayp* w = engine::move_state().firstwayp;
  // An empty list gives back the frame asked for; a search that stops at the first waypoint gives
  // that waypoint's time.
  float result = w != nullptr ? w->time : frame;
  for (; w != nullptr; w = w->next) {
    const float t = w->time;
    const bool hold = holds && w->holdframes > 0.0f;
    const float held_end = hold ? t + w->holdframes : t;
    // Means 2 searches backward. The breaks rely on the list rising in time. With waypoints at 0
    // and 50, the latter held for 10, frame 70 gives 60, the end of the hold, while frame 55 lies
    // within the hold and gives 0.
    if (means == 2) {
      if (t >= frame || (hold && held_end >= frame)) break;
      result = hold && frame > held_end ? held_end : t;
    } else {
      // Forward, with a further waypoint at 100: frame 50 gives 60, the end of its own hold, and
      // frame 60 gives 100. Past the last waypoint the result stays at that one's end.
      if (t > frame) {
        result = t;
        break;
      }
      if (hold && held_end > frame) {
        result = held_end;
        break;
      }
      result = held_end;
    }
  }
  log_info("Go %d means frame %d\n", means, static_cast<int>(result));
  return result;
}

void goto_waypoint(int means) {
  // Only a job with status 0 may go to a waypoint; otherwise goto_frame keeps its old value.
  if (job_status() != 0) {
    link_host().error_box("Illegal runstate for goto Waypoint\n");
    return;
  }
  float frame = job_f32(jobf::kCurrentFrame);
  // 1 is the start of the move, 4 its end, 2 the waypoint before and 3 the one after; any other
  // value keeps the current frame.
  switch (means) {
    case 1: frame = job_f32(jobf::kMoveStart); break;
    case 4: frame = job_f32(jobf::kMoveEnd); break;
    case 2:
    case 3: frame = find_goto_frame(frame, means); break;
    default: break;
  }
  run_ops_state().goto_frame = frame;
  const RunOpsServices& s = run_ops_services();
  if (s.goto_frame) {
    s.goto_frame(frame, 0);
  } else {
    seam::not_built("Run operations: going to a frame");
  }
}

// ---- Flags, stops and the rest ----

void log_set_flag(int value, int flag) {
  // The value comes first in this function's parameters, but the flag comes first in the log line
  // and in tio_set_flag().
  log_level(5, "Setting flag %d to %d \n", flag, value);
  const RunOpsServices& s = run_ops_services();
  seam::run(s.mark_job_changed, "RunOpsServices::mark_job_changed");
  (void)tio_set_flag(flag, value);
}

int wait_stopped() {
  const int state = ops_run_state();
  // Only a run waiting in one of these two ready states is stopped here; in any other state
  // nothing is sent.
  if (state != runstate::kReadyToGoto && state != runstate::kReadyToShoot) return 0;
  (void)ctl_stop();
  set_job_run_status(0);
  set_job_status(0);
  // Up to a second for the controller to come to idle; the window keeps
  // its messages meanwhile.
  int now = state;
  // A hundred polls with 10 ms between them; the time the requests take comes on top. A failed
  // read counts as not yet stopped, and running out of polls is logged but still returns 0.
  for (int i = 0; i < 100; ++i) {
    now = ops_run_state();
    if (now == runstate::kStop) return 0;
    ops_wait(10);
  }
  log_info("Did not come out of run state %d 1 second after stop command \n", now);
  return 0;
}

int stop_button() { return tio_stop(); }

void clear_hhb_text() { (void)ctl_show_hhb_text(" "); }

void play_timecode_sound() {
  const RunOpsServices& s = run_ops_services();
  if (s.play_sound) {
    s.play_sound(run_ops_settings().timecode_sound);
  } else {
    seam::not_built("Run operations: the move sound player");
  }
}

int run_nop() { return 0; }

}  // namespace tavix::link
