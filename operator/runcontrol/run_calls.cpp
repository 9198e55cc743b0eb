#include "operator/runcontrol/run_calls.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/engine_error.h"
#include "common/log.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_host.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/runjob.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/run_job.h"
#include "platform/ui/app.h"

namespace tavix::runcontrol {

namespace {

RunCalls g_calls;
bool g_command_busy = false;

void not_built(const char* what) { log_level(5, "Run control: %s is not part of this build\n", what); }

// Pauses while the window keeps handling its events: a wait for the rig
// never freezes the window.
void pause_pumping(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    ui::process_events();
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(2)));
  }
}

}  // namespace

RunCalls& run_calls() {
  static const bool defaults = (reset_run_calls(), true);
  (void)defaults;
  return g_calls;
}

void reset_run_calls() {
  g_calls = RunCalls{};
  g_command_busy = false;
  RunCalls& c = g_calls;
  c.run_state = [](int* state) {
    std::int16_t s = 0;
    const int status = link::ctl_get_run_state(&s);
    if (status == 0) *state = s;
    return status;
  };
  c.ctl_stop = [] { return static_cast<int>(link::ctl_stop()); };
  c.ctl_goto_start = [](int arg) { return static_cast<int>(link::ctl_goto_start(arg)); };
  c.ctl_browse_goto = [] { return static_cast<int>(link::ctl_browse_goto()); };
  c.ctl_goto_positions = [](int mode) { return static_cast<int>(link::ctl_goto_positions(mode)); };
  c.set_goto_target = [](int axis, float value) { return static_cast<int>(link::ctl_set_goto_target(axis, value)); };
  c.ctl_execute = [] { return static_cast<int>(link::ctl_execute()); };
  c.browse_code = [](int code) { return static_cast<int>(link::ctl_move_axis_flags(code, 0)); };
  c.prepjob = [](int kind) { return static_cast<int>(prepjob(kind)); };
  c.report_run_error = report_run_error;
  c.stop_live_control = stop_live_control;
  c.run_error_analysis = [](int status, int kind) { run_error_analysis(status, kind); };
  c.run_move = [](int kind) { return run_move(kind); };
  c.tio_runjob = [] { return static_cast<int>(tio_runjob()); };
  c.browsejob = [] {
    const int status = engine::runjob(1);
    if (status != 0 && status != kBadMove) log_error("Error on browsejob; %s", engine_error_line(status & 0xFF).c_str());
    return status;
  };
  c.tio_get_goto_time = [](int kind, float* secs) { return static_cast<int>(link::tio_get_goto_time(kind, secs)); };
  c.tio_get_fastest_frames = [](float* io) { return static_cast<int>(tio_get_fastest_frames(io)); };
  c.tio_stop = [] { return static_cast<int>(link::tio_stop()); };
  c.show_run_views = link::show_run_views;
  c.switch_camera_reverse_output = [](int on) { (void)link::switch_take_up_direction_output(on); };
  c.clear_operator_stop = [] { link::run_state_vars().global_stop = false; };
  c.pause_ms = pause_pumping;
  c.tick_secs = [] { return engine::move_state().runprep.tickperiod; };
}

int call_prepjob(int kind) {
  if (!run_calls().prepjob) {
    not_built("the move preparation");
    return kNotBuilt;
  }
  return run_calls().prepjob(kind);
}

int call_run_state() {
  int state = -1;
  if (!run_calls().run_state || run_calls().run_state(&state) != 0) return -1;
  return state;
}

void call_pause(int ms) {
  if (run_calls().pause_ms) run_calls().pause_ms(ms);
}

float call_tick_secs() {
  const float t = run_calls().tick_secs ? run_calls().tick_secs() : 0.02f;
  return t > 0.0f ? t : 0.02f;
}

void call_progress(float goto_secs) {
  if (!run_calls().progress_start) {
    not_built("the progress window");
    return;
  }
  const link::GotoProgress p = link::goto_progress(goto_secs);
  run_calls().progress_start(p.title, link::progress_steps(p.seconds, 1.0f / call_tick_secs()));
}

bool stop_move_and_wait() {
  if (run_calls().ctl_stop) (void)run_calls().ctl_stop();
  int state = -1;
  for (int i = 0; i < 51; ++i) {
    state = call_run_state();
    call_pause(20);
    if (state == runstate::kStop) break;
  }
  return state == runstate::kStop;
}

bool motion_command_working() { return g_command_busy; }

CommandGuard::CommandGuard() : entered_(!g_command_busy) {
  if (entered_) g_command_busy = true;
}
CommandGuard::~CommandGuard() {
  if (entered_) g_command_busy = false;
}

}  // namespace tavix::runcontrol
