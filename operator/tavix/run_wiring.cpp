#include "operator/tavix/run_wiring.h"

#include <algorithm>

#include "operator/editing/axis_headings.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/run_bar.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/widgets/dialog_window.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/shell/command_map.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"
#include "platform/ui/menus.h"

namespace tavix::app {

namespace {
constexpr int kCmdAxisMimicSetup = 2110, kCmdCartesianMimicSetup = 2120;
}  // namespace

namespace {

// The run menu's commands and the kinds they run.
struct RunMenuCommand {
  int id;
  runcontrol::RunKind kind;
};
constexpr RunMenuCommand kRunMenu[] = {
    {1400, runcontrol::kForwardRun}, {1401, runcontrol::kBackwardRun}, {1402, runcontrol::kPartRun},
    {1403, runcontrol::kRepeatRun},  {1404, runcontrol::kCheckMove},   {1405, runcontrol::kTimecodeRun},
};

}  // namespace

void install_run_commands() {
  shell::CommandMap& map = shell::main_commands();
  for (const RunMenuCommand& c : kRunMenu) {
    const runcontrol::RunKind kind = c.kind;
    map.add(c.id, [kind](int) { (void)runcontrol::run_move(kind); });
  }
  // The keys, the hand-held box, steps, go-tos and browse run the move
  // through the same road (the run operations route the keys and the box
  // here); a run without limit checking is the move-error window's "Run It".
  runcontrol::run_calls().run_move = [](int kind) { return runcontrol::run_move(kind); };
  link::run_ops_services().on_run_it = [] { runcontrol::on_run_it({}); };

  // The move-error windows' "Run It" and "Step It" run the move despite
  // the error; their window closes afterwards.
  runcontrol::RunErrorHooks& errors = runcontrol::run_error_state().hooks;
  errors.on_run_it = [](widgets::CDialogWindow* w) {
    runcontrol::on_run_it([w] {
      if (w != nullptr) w->destroy();
    });
  };
  errors.on_step_it = [](widgets::CDialogWindow* w) {
    runcontrol::on_step_it([w] {
      if (w != nullptr) w->destroy();
    });
  };
  errors.ask_tripped_axes = [](runcontrol::RunKind kind) { runcontrol::ask_tripped_axes(kind); };
  // The run status texts ("CALCULATING MOVE", the idle banner) where the
  // preparation shows its own.
  runcontrol::run_command_services().show_status_message = [](int code) {
    if (const auto& show = runcontrol::prep_state().hooks.show_status_message) show(code);
  };
  // A new run starts with the run monitor's flags cleared.
  runcontrol::run_command_services().clear_status_flags = [] { link::clear_status_flags(); };
  // A controller left waiting to go or to shoot is stopped and disarmed
  // before another run starts.
  runcontrol::run_command_services().wait_stopped = [] {
    (void)link::wait_stopped();
    return true;
  };
  // Leaving live control puts the Cartesian and zoom-link toggles back to off.
  runcontrol::LiveControlHooks& live = runcontrol::live_control_hooks();
  live.cart_control_toggles_off = [] { editing::show_control_flag(editing::kFlagCarts, 0); };
  live.zoom_link_toggle_off = [] { editing::show_control_flag(editing::kFlagZoomLink, 0); };
  // Every readout is drawn afresh by the next poll.
  live.reset_last_shown = [] { widgets::numeric_view().shown_value.fill(-1000000.0f); };

  // The limit override of an engaged axis ends with main-window timer 5.
  shell::TimerServices& timers = shell::timer_services();
  timers.soft_axes = [] { return std::clamp(storage::main_settings().SoftAxes, 0, 32); };
  timers.ctl_restore_limits = [](int axis) { (void)link::ctl_restore_limits(axis); };

  editing::install_axis_state_links();

  // The side menu's robot, move-speed and mimic-display entries.
  editing::ControlModeServices& modes = editing::control_mode_services();
  modes.robot_command = [](int command, int argument) { return static_cast<int>(link::ctl_robot_command(command, argument)); };
  // "Move %" shows the run bar's "Camera Speed %" field in place of "Move Speed".
  modes.move_speed_fields = [](bool camera_percent) {
    editing::run_bar_state().settings.move_percent = camera_percent ? 1 : 0;
    editing::refresh_run_bar_visibility();
  };
  // The mimic set-up pages are greyed in the main menu while the mimic
  // display covers the grid.
  modes.mimic_menus = [](bool enable) {
    shell::CMainWindow* m = shell::main_window();
    if (m == nullptr || m->menu_bar() == nullptr) return;
    for (int command : {kCmdAxisMimicSetup, kCmdCartesianMimicSetup}) m->menu_bar()->set_enabled(command, enable);
  };
}

void uninstall_run_commands() {
  runcontrol::reset_run_command_services();
  runcontrol::live_control_hooks() = runcontrol::LiveControlHooks{};
  editing::reset_control_mode_services();
  editing::set_heading_controller(nullptr);
}

}  // namespace tavix::app
