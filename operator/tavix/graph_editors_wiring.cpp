/*
 * Connects the graph editors to the shell by filling its service tables with callbacks.
 * Installation clears the editors' shared state, then wraps the graph-window builder and the
 * relayout handler already in place: kinds or titles it knows go to their own create function, the
 * rest to the saved callback. The status poll and the child windows get the same Cartesian-mode
 * test. It has to run after the axis graphs are installed, because it can only wrap callbacks that
 * are already set.
 */
#include "operator/tavix/graph_editors_wiring.h"

#include "operator/editing/graphs/cartesian_window.h"
#include "operator/editing/graphs/speed_profile_window.h"
#include "operator/editing/graphs/table_window.h"
#include "operator/editing/graphs/targets_window.h"
#include "operator/editing/graphs/varicam_window.h"
#include "operator/editing/graphs/waypoint_icons.h"
#include "operator/setup/kinematics/mvirudava_geometry.h"
#include "operator/storage/settings_state.h"
#include "operator/shell/child_windows.h"
#include "operator/shell/graph_windows.h"
#include "operator/shell/main_timers.h"
#include "operator/tavix/rigview_wiring.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::app {

namespace {

// Carts mode (job flag 21): the controller sends its Cartesian values. The
// program's working copy is read: the status poll must not wait on the
// controller (the engine reads this flag from it).
bool carts_mode() { return storage::settings_state().config.jobflags.flags[21] != 0; }

}  // namespace

void install_graph_editors(shell::MainWindowServices& services) {
  // The resets come before the assignments below, so that a course function or table set here is
  // not lost to them.
  graphs::reset_targets_state();
  graphs::reset_speed_profile_state();
  graphs::reset_varicam_state();
  graphs::reset_waypoint_icons();
  graphs::reset_cartesian_state();
  graphs::reset_table_state();
  install_table_graph();
  // The multi-head rig's course: the racetrack's two curves over s in 0..1.
  graphs::targets_state().course_point = [](double s, double& x, double& y) {
    // Both curves are needed for a point. If either is missing the result is false, and x and y
    // keep the caller's values.
    const root::cseg* cx = setup::track_curve(0);
    const root::cseg* cy = setup::track_curve(1);
    if (cx == nullptr || cy == nullptr) return false;
    const root::cseg* cache = nullptr;
    x = root::cseg_sample(cx, &cache, static_cast<float>(s)).position;
    // The cache may hold a segment of the first curve, so it is emptied before the second is
    // sampled.
    cache = nullptr;
    y = root::cseg_sample(cy, &cache, static_cast<float>(s)).position;
    return true;
  };
  services.build_area[static_cast<std::size_t>(shell::MainArea::WaypointIcons)] =
      [](shell::CTavixWnd& area, int width, int height, bool create) {
        // The builder takes a relayout flag, the opposite of create: create = true passes false
        // and builds the display, create = false passes true and lays it out again.
        graphs::create_waypoint_icons(area, widgets::numeric_view(), width, height, !create);
      };
  shell::GraphWindowState& gw = shell::graph_window_state();
  // Copied before the member is overwritten. Capturing the member by reference instead would make
  // the wrapper call itself.
  shell::GraphModuleInit axis_graphs = gw.init_module;
  gw.init_module = [axis_graphs](shell::GraphWindow which, shell::CTavixWnd& window, int width, int height,
                                 bool relayout) {
    if (which == shell::GraphWindow::Targets) {
      graphs::create_targets_window(window, graphs::targets_state().graphs, width, height, relayout);
      return;
    }
    if (which == shell::GraphWindow::VariableCameraSpeed) {
      graphs::create_varicam_window(window, graphs::varicam_state().graphs, width, height, relayout);
      return;
    }
    if (which == shell::GraphWindow::CartesianGraphs) {
      graphs::create_cartesian_window(window, graphs::cartesian_state().graphs, width, height, relayout);
      return;
    }
    if (which == shell::GraphWindow::TableGraph) {
      graphs::create_table_graph_window(window, graphs::table_state().graphs, width, height, relayout);
      return;
    }
    if (which == shell::GraphWindow::SpeedProfiling) {
      graphs::create_speed_profile_window(window, graphs::speed_profile_state().graphs, width, height, relayout);
      return;
    }
    // Reached for kinds without a branch above, such as GraphicalDisplay. An empty saved builder
    // is skipped, as calling an empty std::function throws.
    if (axis_graphs) axis_graphs(which, window, width, height, relayout);
  };
  shell::ChildWindowServices& c = shell::child_window_services();
  auto relayout = c.relayout_graph;
  c.relayout_graph = [relayout](shell::CTavixWnd& window, int width, int height) {
    // This callback gets no window kind, so the exact title decides. A window titled "Graphical
    // Display" passes both tests and reaches the saved handler.
    if (window.title() == "Targets Window") {
      graphs::create_targets_window(window, graphs::targets_state().graphs, width, height, true);
      return;
    }
    if (window.title() == "Cartesian Graphs") {
      graphs::create_cartesian_window(window, graphs::cartesian_state().graphs, width, height, true);
      return;
    }
    if (relayout) relayout(window, width, height);
  };
  c.cartesian_mode_active = carts_mode;
  c.targets_graph_update = [](void* graph_set) {
    // The pointer is untyped, so the caller must pass a graphs::graphical; null is ignored.
    if (graph_set != nullptr) graphs::targets_graph_update(*static_cast<graphs::graphical*>(graph_set));
  };
  shell::TimerServices& t = shell::timer_services();
  t.cartesian_mode_active = carts_mode;
  t.targets_live_refresh = graphs::refresh_target_views;
  install_rig_view();
}

void uninstall_graph_editors() {
  // The rig view, installed last, is taken down first, before the graph state is reset.
  uninstall_rig_view();
  graphs::reset_targets_state();
  graphs::reset_speed_profile_state();
  graphs::reset_varicam_state();
  graphs::reset_waypoint_icons();
  graphs::reset_cartesian_state();
  graphs::reset_table_state();
}

}  // namespace tavix::app
