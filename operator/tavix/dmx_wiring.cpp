/*
 * Connects the DMX output code to the shell and the jobs by filling their callback slots. Through
 * these the main window can start the output, a timer ticks it, shutdown stops the device and
 * deletes the channels, and a job read restarts the timer with its own period.
 */
#include "operator/tavix/dmx_wiring.h"

#include "operator/jobs/job_state.h"
#include "operator/remote/dmx_output.h"
#include "operator/remote/dmx_setup_window.h"
#include "operator/shell/command_map.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/shutdown.h"

namespace tavix::app {

void install_dmx(shell::MainWindowServices& services) {
  remote::reset_dmx_output_state();
  services.dmx_start = [] { remote::dmx_start(); };
  shell::timer_services().dmx_output_tick = [] { remote::dmx_output_tick(); };
  shell::ShutdownServices& down = shell::shutdown_services();
  down.dmx_stop_device = [] { remote::dmx_stop_device(); };
  down.dmx_delete_channels = [] { remote::dmx_delete_channels(); };
  // A read job's period takes over the output timer.
  jobs::job_state().hooks.dmx_period_read = [](int period_ms) { remote::dmx_restart_timer(period_ms); };
}

void install_dmx_commands() {
  shell::main_commands().add(remote::kCmdDmxSetup, [](int) { remote::show_dmx_setup(); });
}

// Clears the job, shutdown and tick hooks before the output state is reset, so none of them can
// reach it afterwards.
void uninstall_dmx() {
  shell::main_commands().remove(remote::kCmdDmxSetup);
  remote::close_dmx_windows();
  jobs::job_state().hooks.dmx_period_read = nullptr;
  shell::ShutdownServices& down = shell::shutdown_services();
  down.dmx_stop_device = nullptr;
  down.dmx_delete_channels = nullptr;
  shell::timer_services().dmx_output_tick = nullptr;
  // Called directly, since the shutdown slot that would stop the device has just been emptied.
  remote::dmx_stop_device();
  remote::reset_dmx_output_state();
}

}  // namespace tavix::app
