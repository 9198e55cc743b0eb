/*
 * Connects the axis graphs and the display switch to the shell, the editors and the run commands
 * through their service tables. One switch callback is shared by the places that choose a display,
 * and the graph code calls back here to show a main-window area. The base graph-window builder and
 * relayout handler are set first; the graph editors then wrap them, so installation order matters.
 * Removal goes the other way round.
 */
#include "operator/tavix/graph_wiring.h"

#include "operator/tavix/graph_editors_wiring.h"

#include "operator/editing/axis_headings.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/graphs/plot.h"
#include "operator/editing/line_display.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/tools/iconic/iconic_window.h"
#include "operator/shell/graph_windows.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"

namespace tavix::app {

namespace {

// The main window's own area for a display the switch shows there.
void show_main_area(int type) {
  // Without a main window there is no area to show, so the request is dropped.
  shell::CMainWindow* m = shell::main_window();
  if (m == nullptr) return;
  switch (type) {
    case 0:
    // Types 0 and 3 share the numeric area, whose lines and headings are drawn again each time it
    // is shown.
    case 3:
      m->show_area(shell::MainArea::Numeric);
      editing::display_lines(0);
      editing::show_axis_headings();
      return;
    case 7:
      m->show_area(shell::MainArea::Iconic);
      iconic::iconic_refresh_for_move();
      return;
    case 10: m->show_area(shell::MainArea::WaypointIcons); return;
    case 11: m->show_area(shell::MainArea::Timelapse); return;
    case 12: m->show_area(shell::MainArea::Laconic); return;
    case 13: m->show_area(shell::MainArea::SpinRig); return;
    default:
      // A graph display covers the main area with its own window.
      for (int i = 0; i < shell::kMainAreaCount; ++i) {
        // Areas that do not exist yet come back null and are passed over.
        if (shell::CTavixWnd* a = m->area(static_cast<shell::MainArea>(i))) a->hide();
      }
      return;
  }
}

}  // namespace

void install_graphs(shell::MainWindowServices& services) {
  graphs::reset_graph_state();
  graphs::GraphServices& g = graphs::graph_services();
  g.prepjob = [](int kind) { return runcontrol::call_prepjob(kind); };
  g.report_run_error = [](int code) { runcontrol::report_run_error(code); };
  g.save_undo = [](int action) { editing::save_undo(action); };
  g.refresh_editor = [] { editing::refresh_from_move(); };
  g.show_main_area = show_main_area;

  shell::graph_window_state().init_module = [](shell::GraphWindow which, shell::CTavixWnd& window, int width,
                                               int height, bool relayout) {
    // Other kinds are left alone here; the wrapper added by install_graph_editors handles its own
    // before calling this.
    if (which != shell::GraphWindow::GraphicalDisplay) return;
    graphs::GraphState& s = graphs::graph_state();
    // The axis choices are copied from the settings on each call, so a change there reaches the
    // graphs the next time this builder runs. The relayout handler below does not copy them.
    s.soft_axes = storage::main_settings().SoftAxes;
    s.shown_axes = storage::main_settings().ShownAxes;
    graphs::create_graphics_window(window, s.axis_graphs, width, height, relayout);
  };
  shell::ChildWindowServices& c = shell::child_window_services();
  c.relayout_graph = [](shell::CTavixWnd& window, int width, int height) {
    if (window.title() == "Graphical Display")
      graphs::create_graphics_window(window, graphs::graph_state().axis_graphs, width, height, true);
  };
  c.graph_show_time_cursor = [](void* graph_set, float n) {
    if (graph_set != nullptr) graphs::graph_show_time_cursor(*static_cast<graphs::graphical*>(graph_set), n);
  };
  // The run-position line takes the controller's normalised time into the move.
  c.get_move_time = [] {
    // The call's status is ignored, so t starts at 0 to give a defined time even if nothing is
    // written to it.
    float t = 0;
    (void)link::ctl_get_move_time(&t);
    return t;
  };
  // The floating graphs follow the run state the periodic poll keeps.
  c.last_run_status = [] { return static_cast<int>(shell::poll_state().last_run_status); };
  // The switch's result is discarded, since these callbacks have no use for it.
  const auto sw = [](int type) { (void)graphs::switch_display(type); };
  c.switch_display = sw;
  services.switch_display = sw;
  shell::key_dispatch_services().switch_display = sw;
  shell::key_dispatch_services().graph_keys = graphs::graph_mode_key;
  editing::control_mode_services().switch_display = sw;
  runcontrol::run_command_services().switch_display = sw;
  // Must stay last: it saves the builder and relayout handler set above and calls them for windows
  // it does not know. Assigning them after this would drop its wrappers.
  install_graph_editors(services);
}

void uninstall_graphs() {
  // The editors go first, while the graph state and services they were installed over are still in
  // place.
  uninstall_graph_editors();
  graphs::reset_graph_state();
  // Assigning an empty set drops the callbacks installed above, including the one that reaches
  // into the main window.
  graphs::graph_services() = graphs::GraphServices{};
}

}  // namespace tavix::app
