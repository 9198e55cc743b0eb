/*
 * Converts between frames, normalised move time, values and pixels through a PlotMapping, and
 * works out plot layout, fitted ranges, slope handles, curve points and edit weights. Nothing here
 * keeps state, so each result depends on the arguments alone. The mappings to pixels truncate
 * through trunc_px while their inverses return unrounded doubles, so a trip to pixels and back
 * loses the fraction of a pixel.
 */
#include "operator/editing/graphs/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavix::graphs {

namespace {
// NaN becomes 0 and huge values stop at one billion either way, because casting a double that does
// not fit an int is undefined.
int trunc_px(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}
double or_one(double v) { return v == 0.0 ? 1.0 : v; }
}  // namespace

float move_length_or_one(float length) { return length == 0.0f ? 1.0f : length; }

int frame_to_x(const PlotMapping& m, double frame) { return trunc_px(m.left + m.xs * (frame - m.first_frame)); }
double x_to_frame(const PlotMapping& m, int x) { return (x - m.left) / or_one(m.xs) + m.first_frame; }
// Pixel y grows downwards, so the value is subtracted from ymax; the margin term leaves room above
// the highest value.
int value_to_y(const PlotMapping& m, double v) { return trunc_px((m.ymax - v + kTopMargin * m.yspan / 2) * m.ys); }
double y_to_value(const PlotMapping& m, int y) {
  if (m.ys == 0.0f) return 0.0;
  return kTopMargin * m.yspan / 2 + m.ymax - y / static_cast<double>(m.ys);
}
// Gives the same x as frame_to_x for frame move_first + n * len, with the terms regrouped around
// n.
int time_to_x(const PlotMapping& m, double n) {
  const double len = move_length_or_one(m.length);
  return trunc_px(m.left + len * m.xs * (n - (m.first_frame - m.move_first) / len));
}
double x_to_time(const PlotMapping& m, int x) {
  return ((x - m.left) / or_one(m.xs) + m.first_frame - m.move_first) / move_length_or_one(m.length);
}

// One or two plots stack in one column; from three on there are two columns, filled downwards.
// With n = 5, rows is 3 and the last two plots go to the right column.
std::vector<ui::Rect> plot_rects(int n, int width, int height, int border) {
  if (n < 1) n = 1;
  const int rows = n < 3 ? n : (n + 1) / 2;
  const int h = height / rows - 2 * border;
  const int w = (n < 3 ? width : width / 2) - 2 * border;
  std::vector<ui::Rect> out;
  int x = border, y = border;
  for (int i = 0; i < n; ++i) {
    if (i == rows) {
      x += w + 2 * border;
      y = border;
    }
    out.push_back(ui::Rect{x, y, x + w, y + h});
    y += h + 2 * border;
  }
  return out;
}

ValueRange fit_position_range(float max, float min) {
  ValueRange r{max, min, max - min, (max + min) / 2};
  // A nearly flat curve is widened evenly, so mid still holds: 5 to 5 becomes 4 to 6.
  if (r.span <= 0.01f) {
    r.max += 1.0f;
    r.min -= 1.0f;
    r.span = r.max - r.min;
  }
  return r;
}

ValueRange fit_rate_range(float max, float min, bool shown) {
  ValueRange r{max, min, 0, 0};
  // Zero stays inside the range, so the zero line is always on the plot.
  if (r.max < 0) {
    r.max = 0;
  } else if (r.min > 0) {
    r.min = 0;
  }
  // The span is taken after zero is brought in: taken before, a negative
  // maximum would leave the lower part of the curve off the plot.
  r.span = r.max - r.min;
  // With zero already included, only a curve that is zero throughout gets here; when not shown it
  // keeps a span of 0.
  if (r.span == 0 && shown) {
    r.max = 1;
    r.min = -1;
    r.span = 2;
  }
  r.mid = (r.max + r.min) / 2;
  return r;
}

HandleVector slope_handle(float tension, float gradient, float fps, float xs, float ys) {
  const double a = static_cast<double>(tension) * ys;
  const double f = static_cast<double>(fps) * xs;
  // Gradient 0 gives 50 pixels and 5 gives none; a negative gradient takes a fixed 40.
  const double len = gradient < 0 ? 40.0 : (5.0 - gradient) * 50.0 / 5.0;
  if (len == 0.0) return {};
  const double m = std::sqrt((f * f + a * a) / (len * len));
  if (!(m > 0.0) || !std::isfinite(m)) return {};
  return {f / m, a / m};
}

// Inverse of slope_handle: a drag of (30, 40) is 50 pixels long and gives gradient 0. On false,
// out is left untouched.
bool handle_setting(int dx, int dy, float fps, float xs, float ys, HandleSetting& out) {
  if (dx == 0 || xs == 0.0f || ys == 0.0f || fps == 0.0f) return false;
  const double seconds = (dx / static_cast<double>(xs)) / fps;
  out.tension = static_cast<float>((dy / static_cast<double>(ys)) / seconds);
  const double length = std::clamp(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy), 2.0, 50.0);
  out.gradient = static_cast<float>(5.0 - length / 10.0);
  return true;
}

// Cubic from (x0, y0) to (x1, y1) with end slopes s0 and s1, cut into 20 equal x steps. When x0
// equals x1, every point falls on the start.
std::array<ui::Point, 21> cubic_points(double x0, double y0, double x1, double y1, double s0, double s1) {
  const double d = x1 - x0;
  double c2 = 0, c3 = 0;
  if (d != 0.0) {
    c2 = (3 * y1 - 3 * y0 - 2 * d * s0 - d * s1) / (d * d);
    c3 = (d * s1 + d * s0 + 2 * y0 - 2 * y1) / (d * d * d);
  }
  std::array<ui::Point, 21> out{};
  out[0] = ui::Point{trunc_px(x0), trunc_px(y0)};
  for (int k = 1; k <= 20; ++k) {
    const double u = k * d / 20;
    out[static_cast<std::size_t>(k)] = ui::Point{trunc_px(x0 + u), trunc_px(y0 + s0 * u + c2 * u * u + c3 * u * u * u)};
  }
  return out;
}

// The inner points p1 and p2 only set the end slopes.
std::array<ui::Point, 21> cubic_through(ui::Point p0, ui::Point p1, ui::Point p2, ui::Point p3) {
  const double s0 = p1.x == p0.x ? 0.0 : static_cast<double>(p1.y - p0.y) / (p1.x - p0.x);
  const double s1 = p3.x == p2.x ? 0.0 : static_cast<double>(p3.y - p2.y) / (p3.x - p2.x);
  return cubic_points(p0.x, p0.y, p3.x, p3.y, s0, s1);
}

int clamp_edit_range(int range) { return std::clamp(range, 0, 999); }

std::vector<double> range_weights(int range) {
  const int r = clamp_edit_range(range);
  if (r == 0) return {1.0};
  std::vector<double> w(static_cast<std::size_t>(2 * r + 1));
  for (int i = 0; i <= 2 * r; ++i) {
    // Counts up to the centre and down again: r = 2 gives k = 0, 1, 2, 1, 0 and weights 0, 0.707,
    // 1, 0.707, 0.
    const int k = i <= r ? i : 2 * r - i;
    w[static_cast<std::size_t>(i)] = std::sin(std::numbers::pi / 2 * k / r);
  }
  w.front() = 0.0;
  w.back() = 0.0;
  return w;
}

float shifted_frame(float wanted, float previous, float next, float current) {
  const float lo = previous + 1.0f, hi = next - 1.0f;
  // Neighbours less than two frames apart leave no room, and std::clamp needs lo <= hi.
  if (lo > hi) return current;
  return std::clamp(wanted, lo, hi);
}

}  // namespace tavix::graphs
