/*
 * Joins the zeroing code of runcontrol to the program's readouts, side menu, link, timers and
 * command ids. install_zeroing fills the hooks through which zeroing shows its results, gives the
 * timer, run-command and monitor services their callbacks, and registers the commands. A command
 * then goes from the map to a lambda that ends live control and calls runcontrol, which reaches
 * the screen again through the hooks. The lambdas capture nothing and look up the window, views
 * and axes at each call. uninstall_zeroing takes away the same commands and callbacks and resets
 * the hooks and the zeroing state.
 */
#include "operator/tavix/zeroing_wiring.h"

#include "common/seam.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/numeric_screen.h"
#include "operator/editing/side_menu.h"
#include "operator/editing/status_block.h"
#include "operator/link/axis_records.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/part_run.h"
#include "operator/runcontrol/run_dialogs.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/zeroing.h"
#include "operator/shell/command_map.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::app {

namespace {

// The Zero menu's direct zero and home commands, one per axis and one for
// every axis; the editor's axis and camera menus.
constexpr int kDirectZeroFirst = 1100, kDirectZeroLast = 1197, kDirectZeroAll = 1198;
// An axis's id is the first id plus its index, so 1205 homes axis 5. The range ends at axis 97,
// and 1298 lies just outside it, which is why it is registered on its own.
constexpr int kHomeFirst = 1200, kHomeLast = 1297, kHomeAll = 1298;
constexpr int kAxisZeroHome = 10001, kAxisZeroDirect = 10002, kAxisZeroAt = 10005;
constexpr int kCameraZeroHome = 10101, kCameraZeroDirect = 10102;

// Each zero and home command below calls this before anything else.
void leave_live() { seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control"); }
int context_axis() { return editing::context_axis().axis; }
int camera_axis() { return link::axis_table_state().camera_axis; }

}  // namespace

void install_zeroing() {
  runcontrol::ZeroingHooks& h = runcontrol::zeroing_hooks();
  h.display_type = [] { return widgets::numeric_view().display_type; };
  // The zeroed axis's readout is drawn afresh by the next poll.
  h.reset_last_shown = [](int axis) {
    auto& shown = widgets::numeric_view().shown_value;
    // The value is a sentinel far from an ordinary position, so the comparison with the last shown
    // value fails. The sign is tested before the cast because -1 would become a huge index; an
    // axis out of range changes nothing.
    if (axis >= 0 && static_cast<std::size_t>(axis) < shown.size()) shown[static_cast<std::size_t>(axis)] = -1000000.0f;
  };
  h.switch_display = [](int kind) {
    if (shell::CMainWindow* m = shell::main_window()) {
      seam::run(m->services().switch_display, "MainWindowServices::switch_display", kind);
    }
  };
  h.show_status_text = [](const std::string& text) { editing::show_status_text(text); };
  // The capping shutter as its side-menu toggle switches it.
  h.set_cap_toggle = [](int closed) {
    // The output is switched first. If that fails, the menu and the job keep their old value. On
    // success both are set before the refresh, so it finds the new state in either place.
    if (link::switch_capping_output(closed) != 0) return;
    editing::side_menu_states().cap = closed;
    link::set_job_i32(link::jobf::kCapClosed, closed);
    editing::refresh_side_menu_from_job();
  };
  h.frames_used = [] { return static_cast<float>(editing::status_block_state().counters.frames_used); };
  h.clear_frame_heading = [] {
    widgets::CPushButton& b = editing::numeric_screen().frame_heading;
    // The heading object exists before its window does, so until then there is nothing to repaint.
    if (!b.created()) return;
    b.SetFace(0);  // repaints it
  };
  h.set_timer = [](int id, int ms) {
    if (shell::CMainWindow* m = shell::main_window()) m->set_timer(id, ms);
  };
  h.kill_timer = [](int id) {
    if (shell::CMainWindow* m = shell::main_window()) m->kill_timer(id);
  };
  shell::timer_services().zeroing_step_tick = [] { runcontrol::zero_step(); };
  runcontrol::run_command_services().part_run_dialog = [](bool small) { runcontrol::show_part_run_dialog(small); };
  runcontrol::run_command_services().repeat_run_dialog = [] { runcontrol::show_repeat_run_dialog(); };
  runcontrol::run_command_services().timecode_run_dialog = [] { runcontrol::show_timecode_part_run_dialog(); };
  // This callback has no size argument, so the size is read from the run-command state when the
  // dialog opens, not at install.
  link::monitor_services().part_run_dialog = [] {
    runcontrol::show_part_run_dialog(runcontrol::run_command_state().small_part_run_dialog);
  };

  shell::CommandMap& map = shell::main_commands();
  // The comma operator fixes the order: live control ends, then the axis is zeroed. Id 1105 gives
  // axis 5.
  map.add(kDirectZeroFirst, kDirectZeroLast, [](int id) { leave_live(), runcontrol::zero_axis_direct(id - kDirectZeroFirst); });
  map.add(kDirectZeroAll, [](int) { leave_live(), runcontrol::zero_axis_direct(runcontrol::kAllAxes); });
  map.add(kHomeFirst, kHomeLast, [](int id) { leave_live(), runcontrol::home_axis(id - kHomeFirst); });
  map.add(kHomeAll, [](int) { leave_live(), runcontrol::home_axis(runcontrol::kAllAxes); });
  map.add(kAxisZeroHome, [](int) { leave_live(), runcontrol::home_axis(context_axis()); });
  map.add(kAxisZeroDirect, [](int) { leave_live(), runcontrol::zero_axis_direct(context_axis()); });
  // Live control ends before the dialog opens, not when it is answered.
  map.add(kAxisZeroAt, [](int) { leave_live(), runcontrol::show_zero_at_dialog(context_axis()); });
  map.add(kCameraZeroHome, [](int) { leave_live(), runcontrol::home_axis(camera_axis()); });
  map.add(kCameraZeroDirect, [](int) { leave_live(), runcontrol::zero_axis_direct(camera_axis()); });
}

void uninstall_zeroing() {
  shell::CommandMap& map = shell::main_commands();
  // Ranges are removed with the same bounds they were added with; the single ids follow in the
  // loop, and a command added above needs its entry here too.
  map.remove(kDirectZeroFirst, kDirectZeroLast);
  map.remove(kHomeFirst, kHomeLast);
  for (int id : {kDirectZeroAll, kHomeAll, kAxisZeroHome, kAxisZeroDirect, kAxisZeroAt, kCameraZeroHome,
                 kCameraZeroDirect}) {
    map.remove(id);
  }
  shell::timer_services().zeroing_step_tick = nullptr;
  runcontrol::run_command_services().part_run_dialog = nullptr;
  runcontrol::run_command_services().repeat_run_dialog = nullptr;
  runcontrol::run_command_services().timecode_run_dialog = nullptr;
  link::monitor_services().part_run_dialog = nullptr;
  runcontrol::reset_zeroing_hooks();
  runcontrol::reset_zeroing_state();
}

}  // namespace tavix::app
