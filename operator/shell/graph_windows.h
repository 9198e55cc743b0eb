#pragma once
// The graph display windows of the main display area: made once, hidden, the
// first time a display is switched to, and moved to the display area's new
// size whenever the main window is resized.

#include <array>
#include <functional>
#include <memory>

#include "operator/shell/child_windows.h"

namespace tavix::shell {

enum class GraphWindow {
  GraphicalDisplay,
  CartesianGraphs,
  Targets,
  SpeedProfiling,
  VariableCameraSpeed,
  TableGraph,
  RigWindow,
};
inline constexpr int kGraphWindowCount = 7;

// The settings that decide which graph windows exist.
struct GraphWindowConfig {
  bool target_tracking = false;  // TargetTracking
  bool cam_internal = false;     // CamInternal
  bool developer = false;        // Developer
  bool rig_model = true;         // RigModel
};

// Starts a graph module on its window with the display-area size; `relayout`
// is false on the first build (subsystems of the graph editors and rig view).
using GraphModuleInit = std::function<void(GraphWindow which, CTavixWnd& window, int width, int height,
                                           bool relayout)>;

struct GraphWindowState {
  std::array<std::unique_ptr<CTavixWnd>, kGraphWindowCount> windows;
  bool created = false;
  GraphWindowConfig config;
  GraphModuleInit init_module;
  ui::Window* main_window = nullptr;
  int area_width = 0;  // the main display area
  int area_height = 0;
};
GraphWindowState& graph_window_state();
void reset_graph_windows();

CTavixWnd* graph_window(GraphWindow which);
// relayout 0: create (only the first time); otherwise move the windows to the
// current display-area size, creating missing ones except the graphical display.
void create_graph_windows(int relayout);
// Destroys every graph window that exists (the program's end); the window
// objects stay, so a module that kept one sees it no longer created.
void destroy_graph_windows();

}  // namespace tavix::shell
