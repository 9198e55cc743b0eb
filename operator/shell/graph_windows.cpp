#include "operator/shell/graph_windows.h"

#include "operator/widgets/window_metrics.h"

namespace tavix::shell {

namespace {

struct GraphSpec {
  GraphWindow which;
  const char* title;
  int display_kind;  // 0: not dockable
  bool edge;         // made with a raised edge (dockable ones)
};

constexpr std::array<GraphSpec, kGraphWindowCount> kGraphSpecs{{
    {GraphWindow::GraphicalDisplay, "Graphical Display", 1, true},
    {GraphWindow::CartesianGraphs, "Cartesian Graphs", 4, true},
    {GraphWindow::Targets, "Targets Window", 2, true},
    {GraphWindow::SpeedProfiling, "Speed Profiling Window", 0, false},
    {GraphWindow::VariableCameraSpeed, "Variable Camera Speed Window", 0, false},
    {GraphWindow::TableGraph, "Table Graph", 0, false},
    {GraphWindow::RigWindow, "Rig Window", 8, true},
}};

bool wanted(GraphWindow w, const GraphWindowConfig& c) {
  switch (w) {
    case GraphWindow::GraphicalDisplay: return true;
    case GraphWindow::CartesianGraphs:
    case GraphWindow::Targets:
    case GraphWindow::SpeedProfiling: return c.target_tracking;
    case GraphWindow::VariableCameraSpeed: return c.cam_internal;
    case GraphWindow::TableGraph: return c.developer;
    case GraphWindow::RigWindow: return c.rig_model;
  }
  return false;
}

}  // namespace

GraphWindowState& graph_window_state() {
  static GraphWindowState s;
  return s;
}

void reset_graph_windows() { graph_window_state() = GraphWindowState{}; }

CTavixWnd* graph_window(GraphWindow which) { return graph_window_state().windows[static_cast<size_t>(which)].get(); }

void destroy_graph_windows() {
  for (auto& w : graph_window_state().windows) {
    if (w && w->created()) w->destroy();
  }
}

void create_graph_windows(int relayout) {
  GraphWindowState& s = graph_window_state();
  if (relayout == 0 && s.created) return;
  s.created = true;
  const ui::Rect rect{0, 0, s.area_width, s.area_height};
  for (const GraphSpec& spec : kGraphSpecs) {
    if (!wanted(spec.which, s.config)) continue;
    auto& slot = s.windows[static_cast<size_t>(spec.which)];
    bool make = relayout == 0 || (!slot && spec.which != GraphWindow::GraphicalDisplay);
    if (make) {
      slot = std::make_unique<CTavixWnd>();
      slot->Create(spec.title, s.main_window, rect, 0);
      if (spec.which == GraphWindow::GraphicalDisplay) slot->set_font(widgets::window_metrics().dialog_font);
      if (spec.which == GraphWindow::RigWindow) slot->set_text("Rig Tavix Wnd");
    } else if (slot && !slot->docked) {
      // A floating window stays where the operator put it; it docks back at
      // the new size.
      slot->docked_rect = rect;
      if (s.init_module) s.init_module(spec.which, *slot, s.area_width, s.area_height, true);
      continue;
    } else if (slot) {
      slot->move(rect);
      slot->invalidate();
    } else {
      continue;  // the graphical display is only made in creation mode
    }
    if (spec.display_kind != 0) {
      slot->dockable = true;
      slot->display_kind = spec.display_kind;
      slot->docked_rect = rect;
      slot->dock_parent = s.main_window;
    }
    if (s.init_module) s.init_module(spec.which, *slot, s.area_width, s.area_height, relayout != 0);
    slot->hide();
    slot->update_now();
  }
}

}  // namespace tavix::shell
