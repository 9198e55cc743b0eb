#include "operator/shell/shutdown.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/keyboard_jog.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/motion_holds.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/shell/positions_log.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"

namespace tavix::shell {

namespace {

bool& done_flag() {
  static bool done = false;
  return done;
}

void pause_ms(int ms) {
  if (shutdown_services().sleep_ms) {
    shutdown_services().sleep_ms(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

}  // namespace

ShutdownServices& shutdown_services() {
  static ShutdownServices s;
  return s;
}

void reset_shutdown() {
  done_flag() = false;
  shutdown_services() = ShutdownServices{};
}

bool shutdown_done() { return done_flag(); }

bool on_main_close(CMainWindow& main) {
  if (!ask_ok_cancel("Tavix", "Are you sure you want to quit?")) return false;
  close_program(main);
  return true;
}

void close_program(CMainWindow& main) {
  const storage::MainSettings& cfg = storage::main_settings();
  const ShutdownServices& s = shutdown_services();
  // No jog or browse may outlive the window that held it: each is stopped
  // while the controller link is still there to take the stop.
  keyboard_jog_release_all();
  (void)stop_held_motions();
  // A stepped job may not take its next step while the program closes.
  seam::run(s.stop_stepped_job, "ShutdownServices::stop_stepped_job");
  main.CloseProgram();
  main.save_recent_files();
  if (cfg.Drovane) seam::run(s.close_pan_and_tile, "ShutdownServices::close_pan_and_tile");
  if (cfg.NetworkDirect != 0 && s.can_axis_enabled) {
    const AxisTables& t = axis_tables();
    for (std::size_t a = 0; a < t.records.size(); ++a) {
      if (t.records[a].motor_type == 9 && s.can_axis_enabled(static_cast<int>(a))) {
        (void)controller().disable_axis(static_cast<int>(a));
      }
    }
  }
  // An "RT I/O Console" window belongs to a controller kind this platform
  // does not run, so there is none to ask about.
  controller().kill_controller();
  shutdown_system(&main);
  seam::run(s.end_event_loop, "ShutdownServices::end_event_loop");
}

void shutdown_system(ui::Window* main) {
  if (done_flag()) return;
  const storage::MainSettings& cfg = storage::main_settings();
  const ShutdownServices& s = shutdown_services();
  // Timers first: no tick may run on a table freed below.
  if (main != nullptr) kill_main_timers(*main);
  seam::run(s.rig_view_stop_playback, "ShutdownServices::rig_view_stop_playback");
  pause_ms(100);
  seam::run(s.fbx_exit_models, "ShutdownServices::fbx_exit_models");
  const std::time_t now = std::time(nullptr);
  pause_ms(100);
  char stamp[64] = "";
  if (std::tm tm{}; localtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y\n", &tm);
  log_load("Tavix shutdown at %s", stamp);
  // With failing axis links the log stays: the next start sees an unclean stop.
  if (poll_state().axes_failure_count == 0) (void)delete_positions_log(PositionsLog::Positions);
  seam::run(s.iconic_save_settings, "ShutdownServices::iconic_save_settings");
  if (cfg.Iconic != 0) seam::run(s.iconic_close_window, "ShutdownServices::iconic_close_window");
  reset_axis_tables();
  seam::run(s.free_page_widgets, "ShutdownServices::free_page_widgets");
  seam::run(s.delete_display_areas, "ShutdownServices::delete_display_areas");
  const std::int16_t failures = poll_state().axes_failure_count;
  reset_poll_state();
  poll_state().axes_failure_count = failures;
  done_flag() = true;
  if (cfg.DmxControl) {
    seam::run(s.dmx_stop_device, "ShutdownServices::dmx_stop_device");
    if (main != nullptr) main->kill_timer(TIMER_DMX);
  }
  seam::run(s.dmx_delete_channels, "ShutdownServices::dmx_delete_channels");
}

}  // namespace tavix::shell
