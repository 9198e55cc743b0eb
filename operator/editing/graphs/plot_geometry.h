#pragma once
// The geometry of the frame-based graph plots, apart from any window: frame,
// move time and value to pixel and back, the placing of the plots in their
// window, the fitting of value ranges, slope handles, the cubic the slope
// guides follow and the weights of a spread (range) edit. All results that
// land on the screen are truncated to whole pixels, as the drawing expects.

#include <array>
#include <vector>

#include "platform/ui/geometry.h"

namespace tavix::graphs {

// The curve area leaves 7.5 % of the value span above the maximum (and the
// plot's scale fills 85 % of its height), so a curve never touches the edge.
inline constexpr double kTopMargin = 0.15000000000000002;
inline constexpr double kHalfMargin = 0.07500000000000001;
inline constexpr double kFill = 0.85;

// What one path of one plot maps with.
struct PlotMapping {
  int left = 0;            // x of the vertical scale line
  int bottom = 0;          // y of the horizontal scale line
  float first_frame = 0;   // first frame shown
  float move_first = 0;    // the move's first frame
  float length = 1;        // the move's length in frames (0 acts as 1)
  float xs = 1;            // pixels per frame
  float ys = 1;            // pixels per value unit
  float ymax = 0;          // the path's value range
  float yspan = 0;
};

int frame_to_x(const PlotMapping& m, double frame);
double x_to_frame(const PlotMapping& m, int x);
int value_to_y(const PlotMapping& m, double value);
double y_to_value(const PlotMapping& m, int y);  // 0 when ys is 0
// Normalised move time n: 0 at the move's first frame, 1 at its end.
int time_to_x(const PlotMapping& m, double n);
double x_to_time(const PlotMapping& m, int x);
float move_length_or_one(float length);

// Where n plots go in a window of width x height, `border` pixels between and
// around them: up to two stack in one column, more fill two columns, the
// left one first (integer division throughout). n below 1 counts as 1.
std::vector<ui::Rect> plot_rects(int n, int width, int height, int border);

struct ValueRange {
  float max = 0;
  float min = 0;
  float span = 0;
  float mid = 0;
};
// A position range from its extremes: a (nearly) flat move widens to +-1.
ValueRange fit_position_range(float max, float min);
// A velocity or acceleration range from the limit values: zero is always
// inside; a shown companion with no span gets -1 .. 1.
ValueRange fit_rate_range(float max, float min, bool shown);

// Pixels a slope handle reaches from its waypoint (forward is (+dx, -dy)).
struct HandleVector {
  double dx = 0;
  double dy = 0;
};
// tension in value units per second, gradient -1 when the curve type has
// none; fps the move speed; xs, ys the path's pixel scales.
HandleVector slope_handle(float tension, float gradient, float fps, float xs, float ys);

// The tension and gradient a handle dragged to (dx, dy) pixels from its
// waypoint stands for (dx = waypoint x - mouse x, dy = mouse y - waypoint y).
// false when dx is 0 (a vertical handle has no slope).
struct HandleSetting {
  float tension = 0;
  float gradient = 0;
};
bool handle_setting(int dx, int dy, float fps, float xs, float ys, HandleSetting& out);

// The cubic from (x0, y0) to (x1, y1) with end slopes s0 and s1, as 21 points
// (the start and 20 steps); a zero width gives the straight line of slope s0.
std::array<ui::Point, 21> cubic_points(double x0, double y0, double x1, double y1, double s0, double s1);
// The same through four points: slopes p0 -> p1 and p2 -> p3 (0 when upright).
std::array<ui::Point, 21> cubic_through(ui::Point p0, ui::Point p1, ui::Point p2, ui::Point p3);

// Weights of a spread edit over 2R + 1 frames: 1 at the pressed frame (index
// R), 0 at both ends. R 0 edits the pressed frame alone.
std::vector<double> range_weights(int range);
// The "Edit Range" as the spread edit takes it.
int clamp_edit_range(int range);

// The frame a waypoint dragged with Shift takes: held between its
// neighbours, one frame short of each; `frame` unchanged when no whole frame
// lies free between them.
float shifted_frame(float wanted, float previous, float next, float current);

}  // namespace tavix::graphs
