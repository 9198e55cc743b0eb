/*
 * Connects the onboard run and its panel to the rest of the program by filling tables of
 * callbacks. The onboard side reaches the controller link and run control through the links set
 * here, while the timer, windows, keys, editor and run errors get a tick or a stop that leads back
 * to it. Uninstalling clears these callbacks and removes the menu commands, which are added by a
 * separate call.
 */
#include "operator/tavix/onboard_wiring.h"

#include <mutex>

#include "operator/editing/editor_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_state.h"
#include "operator/link/run_job.h"
#include "operator/remote/onboard_panel.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/command_map.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/menu_install.h"

namespace tavix::app {

namespace {

// The operator stop: the nodes of an onboard run first, then the rig.
int operator_stop() {
  // The nodes' stop adds nothing to the result: the status returned is that of the rig's stop
  // alone.
  remote::onboard_stop_with_holder();
  return static_cast<int>(link::tio_stop());
}

}  // namespace

void install_onboard() {
  remote::OnboardLinks& l = remote::onboard_links();
  l.send_packet = [](const remote::OnboardPacket& p) {
    return static_cast<int>(link::ctl_nwd_user_packet(p.data(), p.size()));
  };
  // The lock spans the change and the send, so no other holder of the mutex can alter the record
  // in between. The change must not take this mutex again, for instance through record below, as
  // it is not recursive.
  l.send_record = [](const std::function<void(nwd::Record&)>& change) {
    std::lock_guard<std::mutex> lock(link::nwd_mutex());
    nwd::Record& r = link::link_state().nwd_dat;
    change(r);
    return static_cast<int>(link::ctl_nwd_config(1, r.data()));
  };
  // Returns a copy made under the lock, so the caller can read it after the lock is released.
  l.record = [] {
    std::lock_guard<std::mutex> lock(link::nwd_mutex());
    return link::link_state().nwd_dat;
  };
  l.prepare = [] { return static_cast<int>(runcontrol::prepjob(runcontrol::kForwardRun)); };
  l.run_engine = [] { return runcontrol::run_move(runcontrol::kPrepareOnly); };
  // out is written whatever the status, and becomes 0 if the call leaves got untouched.
  l.generate = [](int interval, int& out) {
    std::int32_t got = 0;
    const int status = static_cast<int>(link::generate_dsp_posns(interval, &got));
    out = got;
    return status;
  };
  l.goto_time_secs = [] {
    float secs = 0;
    (void)link::tio_get_goto_time(0, &secs);
    return secs;
  };
  l.start_frame = [](int direction) {
    return static_cast<int>(direction == 0 ? link::job_move_start() : link::job_move_end());
  };
  shell::timer_services().heads_panel_tick = [] { remote::remote_panel_tick(); };
  shell::child_window_services().tio_stop = [] { (void)operator_stop(); };
  shell::key_dispatch_services().tio_stop = [] { return operator_stop(); };
  editing::editor_state().links.tio_stop = [] { (void)operator_stop(); };
  runcontrol::run_error_state().hooks.tio_stop = [] { (void)operator_stop(); };
}

void install_onboard_commands() {
  shell::main_commands().add(remote::kCmdOnboardForward, [](int) { remote::remote_panel_open(0); });
  shell::main_commands().add(remote::kCmdOnboardBack, [](int) { remote::remote_panel_open(1); });
}

// The panel closes first, while the links are still filled.
void uninstall_onboard() {
  remote::close_remote_panel();
  shell::main_commands().remove(remote::kCmdOnboardForward);
  shell::main_commands().remove(remote::kCmdOnboardBack);
  shell::timer_services().heads_panel_tick = nullptr;
  shell::child_window_services().tio_stop = nullptr;
  shell::key_dispatch_services().tio_stop = nullptr;
  editing::editor_state().links.tio_stop = nullptr;
  runcontrol::run_error_state().hooks.tio_stop = nullptr;
  remote::onboard_links() = remote::OnboardLinks{};
}

}  // namespace tavix::app
