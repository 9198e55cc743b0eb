#pragma once
// The targets window: a target-tracking move seen in space in a perspective
// view and the plan, side and front views, with the camera, target and up
// paths traced from the move engine, the waypoints marked, the rig's reach
// and a camera glyph at the current frame; the flat views edit the
// waypoints' Cartesian points and move or turn the whole move.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/graphs/handle_band.h"
#include "operator/editing/graphs/plot.h"
#include "operator/editing/graphs/target_geometry.h"
#include "operator/editing/graphs/transform_switch.h"
#include "operator/shell/child_windows.h"

namespace tavix::graphs {

inline constexpr int kPlotTargets = 2;
inline constexpr int kModeTransform = 15;
inline constexpr int kTargetViews = 4;
inline constexpr int kTargetPaths = 3;  // camera, target, up

// Cartesian coordinate ids of the engine.
inline constexpr int kCamX = 0, kCamY = 1, kCamZ = 2, kTargX = 3, kTargY = 4, kTargZ = 5, kUpX = 9, kUpY = 10,
                     kUpZ = 11;


class TargetPlot : public CPlot {
 public:
  int view = 0;  // 0 the 3D view, 1 PLAN, 2 SIDE, 3 FRONT
  std::array<axpath, kTargetPaths> paths{};
  std::array<const char*, 3> letters{};  // vertical, horizontal, depth
  int usable_height = 0;
  // The whole-move transform's centre (metres) and preview.
  Vec3 centre;
  bool preview = false;
  bool near_centre = false;
  // The live glyph drawn last (not-xor), and its camera and target screen points.
  std::array<ui::Point, 10> live_glyph{};
  ui::Point live_camera{-100, -100}, live_target{-100, -100};
  bool live_drawn = false;
  // The ranges came from a zoom box and stay until the view is fitted again.
  bool zoomed = false;

  // Draws the view again now.
  void Repaint();
  const ui::Image& image() const { return image_; }
  // Metres to plot pixels and back with the ranges of path 0.
  int h_to_x(double v) const;
  int v_to_y(double v) const;
  double x_to_h(int x) const;
  double y_to_v(int y) const;
  // A 3D point as the 3D view draws it; false when not drawn.
  bool project(const Vec3& p, ui::Point& out) const;

  void PaintTargetView(ui::Painter& p);
  void DrawLiveCameraGlyph();
  void ResetGlyph();
  bool NearTransformCentre(int x, int y) const;

  // Mouse operations (public so the window's dispatch and tests reach them).
  void BeginTargetEdit(int x, int y);
  void DragTargetPoint(int x, int y, bool shift);
  void EndTargetPointDrag(int x, int y, bool shift);
  void DragTransformMove(int x, int y, bool shift);
  void DragTransformRotate(int x, int y, bool shift);
  void BlankTargetWaypoint(int x, int y);
  void ResetBezierPath(int x, int y);
  void ResetBezierKnot(int x, int y);
  void BeginZoomBox(int x, int y);
  void DragZoomBox(int x, int y);
  void EndZoomBox(int x, int y);
  void OrbitView(int x, int y);
  void WheelZoomView(int delta);
  // The closest waypoint's number and path (-1 when none within 1000 pixels).
  int ClosestTargetWaypoint(int x, int y, int* path_out);
  // The closest drawn handle of the shown paths' 3D bezier paths: its point
  // (-1 when none within 1000 pixels), handle (0 in, 2 out) and path.
  int ClosestTargetHandle(int x, int y, int* handle, int* path_out);
  // Control point c of bezier point i of path `path`, in this view's
  // horizontal and vertical metres.
  bool BezierControl(int path, int i, int c, double& h, double& v) const;
  // Tangent edits of the 3D bezier paths (curve type " Beziers ").
  void BeginTargetHandleDrag(int x, int y);
  void DragTargetHandle(int x, int y);
  void EndTargetHandleDrag(int x, int y, bool shift);

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_wheel(const ui::WheelEvent& e) override;

 private:
  void fit_flat(ui::Painter& p);
  void draw_path(ui::Painter& p, const axpath& a, double step);
  bool draw_waypoints(ui::Painter& p, const axpath& a);
  void draw_floor_grid(ui::Painter& p);
  void draw_rig_reach(ui::Painter& p);
  // The rig's straight track (rig type 1) under the flat views, or its
  // course (rig type 9) under the plan.
  void DrawTrack(ui::Painter& p);
  void draw_course(ui::Painter& p);
  void draw_camera_glyph(ui::Painter& p);
  void draw_glyph_at(ui::Painter& p, ui::Point cam, ui::Point targ, bool marker);
  template <typename F>
  void invert(F&& mark);
  void find_centre();
  void start_preview();
  void leave_transform();
  void write_adjust(bool azimuth_too);
  void recalculate_and_repaint();
  bool screen_of(int coordinate_v, int coordinate_h, int coordinate_d, float t, ui::Point& out) const;
  // The same at trace step k of `step`, through the repaint's cache.
  bool trace_point(const axpath& a, int k, double step, ui::Point& out) const;

  ui::Image image_;
  bool overlay_only_ = false;
  bool left_down_ = false;
  // The edit in progress.
  int edit_waypoint_ = -1;
  int edit_path_ = 0;
  bool editing_ = false;  // from a left press to its release
  bool pending_ = false;
  ui::Point press_{0, 0}, now_{0, 0};
  MoveAdjust press_adjust_;
  Vec3 press_centre_;
  ui::Point mark_at_{0, 0};
  bool mark_shown_ = false;
  // Zoom box and orbit.
  double box_aspect_ = 1;
  ui::Point box_end_{0, 0};
  bool box_shown_ = false;
  ui::Point orbit_ref_{0, 0};
  // The handle drag in progress.
  // The dragged handle's rubber band at `at` (the last one erased first).
  void handle_band(ui::Point at, bool erase_only = false);
  int hpoint_ = -1, hpath_ = -1, hcp_ = 2;
  double knot_h_ = 0, knot_v_ = 0, handle_h_ = 0, handle_v_ = 0;
  float angle0_ = 0, mag0_ = 0;
  ui::Point hpress_{0, 0};
  HandleBand hband_;
};

// The run's Cartesian values at the trace steps, read once for all views
// of one repaint (each read works out every Cartesian value of the run).
struct TraceCache {
  double step = 0;
  std::vector<std::array<float, 12>> values;
  std::vector<std::uint8_t> known;  // bit 0: 0..5 read, bit 1: 9..11 read, bit 2: a read failed
  void clear() {
    step = 0;
    values.clear();
    known.clear();
  }
};

struct TargetsState {
  TraceCache trace;
  graphical graphs;
  std::array<std::unique_ptr<TargetPlot>, kTargetViews> plots;
  view_record view;
  Projection projection = set_view_projection(view_record{});
  std::array<int, kTargetViews> selection{1, 1, 1, 1};
  int show_track = 1;
  float plot_segs = 500.0f;
  bool drop_lines = true;
  // The course of a multi-head rig (rig type 9) at s in 0..1, in metres on
  // the floor; false while there is none.
  std::function<bool(double s, double& x, double& y)> course_point;
};
TargetsState& targets_state();
// Forgets the window's records (the windows are the shell's and go with it).
void reset_targets_state();

// Builds the targets window on `host` (or only places its parts again).
void create_targets_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout);
void init_target_views();
// The live camera glyph of every shown view (the window's timer).
void targets_graph_update(graphical& g);
// Draws every shown view again from the move as it stands now.
void repaint_target_views();
// The status poll's refresh: forgets the glyphs drawn, draws nothing.
void refresh_target_views();
void zoom_in_targets();
void zoom_out_targets();
void show_targets_graphing_setup();
void apply_targets_selection();
void on_targets_mode(int mode);
// The three Mouse Help texts of the targets window now.
const char* targets_help_text(int button);
// Prepares the four views for the display switch: every view shown, the
// target path while tracking a target (mode 1), the up path in Roll Up.
void show_target_views();
// Back to Zoom on the targets window's mode box.
void select_targets_first_mode();
// The mode named `name` on the targets window's mode box, as a click would.
void select_targets_mode(const char* name);
// The plots' area of the window (null before it is built).
shell::CTavixWnd* targets_inner_window();

}  // namespace tavix::graphs
