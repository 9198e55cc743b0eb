#pragma once
// The records the graph windows share: the window's `graphical` record, the
// per-axis `axpath` a plot draws, and the module state (mouse mode, edit
// range, shown flags, the display shown now). One state with one reset.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tavix::graphs {

class CPlot;

inline constexpr int kMaxGraphAxes = 64;
inline constexpr int kBorderWidth = 3;

// Mouse modes (`graph_mode`).
inline constexpr int kModeZoom = 0;
inline constexpr int kModeEdit = 2;
inline constexpr int kModePosVel = 6;
inline constexpr int kModeSlope = 8;
inline constexpr int kModeSmooth = 11;
inline constexpr int kModeCurve = 12;

// Plot types.
inline constexpr int kPlotAxis = 1;
inline constexpr int kPlotCartesian = 4;

struct axpath {
  int axis = 0;
  int first_coordinate = 0;
  int second_coordinate = -1;
  int third_coordinate = -1;
  int shown = 0;
  std::string label;
  ui::Colour colour = 0;
  float xmax = 0, xmid = 0, xmin = 0;
  float ymax = 0, ymid = 0, ymin = 0;
  float xrange = 0, yrange = 0;
  float xscale = 1.0f;  // pixels per frame
  float yscale = 1.0f;  // pixels per value unit
  axpath* velocity = nullptr;
  axpath* acceleration = nullptr;
};

// Path colours, 0x00BBGGRR.
inline constexpr ui::Colour kPositionColour = 0xC81400;
inline constexpr ui::Colour kVelocityColour = 0x008C00;
inline constexpr ui::Colour kAccelerationColour = 0x0000C4;

struct graphical {
  int plots = 0;
  CPlot* first_plot = nullptr;
  int created = 0;
};

// Where the graphs reach the rest of the program (filled by the wiring).
struct GraphServices {
  std::function<int(int kind)> prepjob;              // 0: the move is ready
  std::function<void(int code)> report_run_error;
  std::function<void(int action)> save_undo;
  std::function<void()> refresh_editor;              // the numeric editor after an edit
  std::function<void(int display)> show_main_area;   // 0 numeric, else that display's own area
  // The 3D rig view (display 8): brought up with the move's state (false:
  // its panel was never built), and its view timer started and stopped.
  std::function<bool(bool move_prepared, bool target_tracking)> enter_rig_view;
  std::function<void()> rig_view_restart_timer;
  std::function<void()> rig_view_stop_timer;
  // The time-lapse display (11) was chosen: its values follow the move.
  std::function<void()> timelapse_refresh_for_move;
};
GraphServices& graph_services();

struct GraphState {
  int graph_mode = kModeZoom;
  int edit_range = 10;  // "Edit Range", frames
  int last_graph_display = -1;
  int soft_axes = 0;
  int shown_axes = 0;
  std::array<int, kMaxGraphAxes> shown{};   // the axis plots' shown flags
  std::array<int, kMaxGraphAxes> choice{};  // the "Graph Axes" dialog's choices
  int limits_valid = 0;
  graphical axis_graphs;
  std::vector<std::unique_ptr<axpath>> paths;  // position, velocity, acceleration per axis
  CPlot* current_plot = nullptr;
  bool precalc_tried = false;  // one precalc per window repaint
};
GraphState& graph_state();
// Forgets every record (the windows are the shell's and go with it).
void reset_graph_state();

}  // namespace tavix::graphs
