#pragma once
// One graph of a graph window: it fits its value ranges to the move, draws
// its curves from the move engine into its own bitmap, and turns presses,
// drags and releases into view operations and move edits. Inverting marks
// (rubber bands, markers, the run-position line) are XORed onto the bitmap,
// so drawing one again erases it exactly.

#include <cstdint>
#include <string>
#include <vector>

#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/graphs/plot_geometry.h"
#include "platform/ui/painter.h"
#include "platform/ui/window.h"

namespace tavix::graphs {

// The move's time base: first frame and length (0 acts as 1) from its waypoints.
struct MoveSpan {
  float first = 0;
  float last = 0;
  float length = 1;
  int count = 0;
};
MoveSpan move_span();

// A waypoint as a plot reads it: its number, frame and the plot's value
// (which may be blank).
struct PlotWaypoint {
  int index;
  float frame;
  float value;
};

class CPlot : public ui::Window {
 public:
  int Setup(const std::string& title, int plot_type, int axis_index, int shown, ui::Window* parent);
  void Place(const ui::Rect& r);
  void SetPath(axpath* p) { path = p; }
  void SetShown(int s) { shown = s; }
  bool IsShown() const { return shown == 1; }
  CPlot* RedrawChain();

  // Ranges from the move; the view returns to the whole move.
  void Fit();
  // Draws the plot again into its bitmap and shows it.
  void Redraw();
  // The mapping of the plot's position path (or a companion).
  PlotMapping mapping(const axpath* p = nullptr) const;
  // The run-position line at normalised move time n (inverted, erasing the last).
  void MoveCursorLine(float n);
  const ui::Image& bitmap() const { return bitmap_; }
  // The frame and value readouts at (x, y); -1 keeps that coordinate. With
  // `draw` the changed texts are written into their boxes (and, with
  // `show`, put on the screen).
  void Readout(int x, int y, bool draw, bool show = true);
  // The readout texts written last: 0 the frame, 1 the value.
  const std::string& readout_text(int box) const { return readout_[box == 0 ? 0 : 1]; }

  axpath* path = nullptr;
  int shown = 0;
  int axis_index = 0;
  int plot_type = kPlotAxis;
  int left = 0, bottom = 0;
  int cursor_x = -1;
  float first_frame = 0, last_frame = 1;
  float frame_scale = 1;
  float sampling_step = 0;
  int pan_key = 0, zoom_key = 0, drag_lock = 0;
  ui::Point press_point, last_point;
  ui::Rect area;
  int band_shown = 0;
  ui::Point cursor{-1, -1};     // the last readout position
  ui::Rect frame_box, value_box;  // where the readouts are written
  ui::Rect zone;          // the smoothing zone chosen with the mouse
  int zone_selected = 0;  // 1 while a zone is chosen
  int mimic = 0;          // the axis' mimic state at the last fit
  CPlot* next = nullptr;
  CPlot* previous = nullptr;
  // The window's record and shown flags that removing and flipping change
  // (the axis graphs' when null).
  graphical* owner = nullptr;
  int* owner_shown = nullptr;
  std::string title;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  // The wheel does nothing on the frame graphs (and is taken as handled).
  void on_wheel(const ui::WheelEvent& e) override { e.consumed = true; }

 private:
  void draw(ui::Painter& p);
  void draw_path(ui::Painter& p, axpath& a);
  void draw_companion(ui::Painter& p, axpath& a, bool acceleration);
  void draw_marks(ui::Painter& p, axpath& a, float t0, float t1);
  void draw_labels(ui::Painter& p);
  // XORs a mark onto the bitmap and shows it.
  template <typename F>
  void invert(F&& draw_mark);
  void band(ui::Point to);
  void marker(ui::Point at);
  void zoom_to_band(ui::Point to);
  void pan_to(ui::Point to);
  void stretch_to(ui::Point to);
  void remove_graph();
  void flip_screen();
  void point_select(ui::Point at);
  void point_move(ui::Point at, bool shift, bool final_step);
  void blank_waypoint(ui::Point at);
  // The selected waypoint's value of the plot's axis (or cart).
  void set_value(float value);
  void insert_waypoint(ui::Point at);
  // Slope handles.
  void slope_select(ui::Point at);
  void slope_drag(ui::Point at, bool shift);
  void slope_apply(ui::Point at);
  void slope_mark(ui::Point end);
  void reset_point_slope(ui::Point at);
  void reset_path_slopes();
  // Curve reversal at the nearest waypoint: 0 allowed, 1 stopped.
  void set_reversal(ui::Point at, int stopped);
  // The spread (range) edit of a recorded move.
  void range_start(ui::Point at);
  void range_drag(ui::Point at);
  void range_apply(ui::Point at, bool shift);
  void range_dots(int dy);
  // Smoothing zones of a recorded move.
  void zone_drag(ui::Point at);
  void zone_set(ui::Point at);
  void smooth(bool super);
  void zone_done();
  int nearest_waypoint(float frame, float* frame_out, float* prev, float* next_frame, int* count);

  // The move's time base while a paint runs (read once per paint).
  MoveSpan span() const;
  const MoveSpan* painting_span_ = nullptr;
  // The plot's waypoints while a paint runs: one walk of the move serves the
  // time base, the frame labels and the marks.
  const std::vector<PlotWaypoint>* painting_waypoints_ = nullptr;
  // What the plot last read from the move: its waypoints and time base and
  // a few curve sample runs, kept while the move stands still (same move
  // revision, no recalculation pending, same display scale), so a repaint
  // or refit of an unchanged move reads nothing through the engine again.
  // Any edit, precalc or new move moves the revision on and drops it all.
  struct SampleRun {
    int axis;
    float start, step;
    int count;
    std::vector<float> values;
  };
  struct MoveCache {
    bool valid = false;
    std::uint64_t revision = 0;
    int axis = -1;
    float scale = 0;
    MoveSpan span;
    std::vector<PlotWaypoint> waypoints;
    std::vector<SampleRun> samples;
  };
  MoveCache cache_;
  // The cache checked against the move (refilled when stale); null for a
  // plot whose values the cache does not hold (Cartesian, no path).
  MoveCache* move_cache();
  bool cache_current() const;
  // A sample run from the cache, or sampled and kept; the engine's status.
  int cached_samples(int axis, float start, float step, int count, std::vector<float>& out);
  std::string readout_[2];
  void write_readouts(bool show);
  ui::Image bitmap_;
  bool dirty_ = true;
  bool left_down_ = false;
  bool middle_down_ = false;
  bool right_down_ = false;
  // The slope handle being dragged.
  int slope_sel_ = -1;
  ui::Point slope_wp_{0, 0};
  bool slope_back_ = false;
  ui::Point slope_mark_at_{0, 0};
  bool slope_mark_shown_ = false;
  // The spread edit: the pressed frame, its value, and per frame x, y, weight.
  bool range_on_ = false;
  float range_frame_ = 0, range_value_ = 0;
  std::vector<int> range_x_, range_y_;
  std::vector<double> range_w_;
  int range_dy_ = 0;
  bool range_dots_shown_ = false;
  bool zone_shown_ = false;
  // The point being edited.
  int sel_ = -1;
  float sel_frame_ = 0, sel_prev_ = 0, sel_next_ = 0;
  ui::Point marker_at_{-1, -1};
  bool marker_shown_ = false;
};


// Fits every plot of a window's chain (the inner window's repaint).
void fit_window(graphical& g);

}  // namespace tavix::graphs
