/*
 * Works out the views' projection, camera orbit, axis fits, move rotation and icon layout with no
 * window or stored state. Functions that change something do so through the reference they are
 * given; the others return their result. The 3D view uses two of them in turn: set_view_projection
 * turns eye and look-at into a matrix, and project_point applies it together with the focal
 * length, so the matrix must be rebuilt after an orbit but not for a new focal length.
 */
#include "operator/editing/graphs/target_geometry.h"

#include <algorithm>
#include <cmath>

namespace tavix::graphs {

Projection set_view_projection(const view_record& v) {
  const Vec3& e = v.eye;
  const Vec3& t = v.look;
  const double a = std::atan2(t.y - e.y, t.x - e.x);
  const double d = std::atan2(std::sqrt((t.x - e.x) * (t.x - e.x) + (t.y - e.y) * (t.y - e.y)), t.z - e.z);
  const double ea = a - 3.14159265358979323846 / 2.0;
  const double se = std::sin(ea), ce = std::cos(ea), sd = std::sin(d), cd = std::cos(d);
  const double k = e.x * se - e.y * ce;
  Projection p;
  // For the default eye (-100, 100, 75) and a look-at at the origin, the last term of row W is the
  // eye's distance, about 160.
  p.m[0] = {ce, -se, 0.0, -e.x * ce - e.y * se};
  p.m[1] = {-se * cd, -ce * cd, -sd, k * cd + e.z * sd};
  p.m[2] = {-se * sd, -ce * sd, -cd, k * sd - e.z * cd};
  return p;
}

bool project_point(const Projection& pr, double focal, const Vec3& p, double& u, double& v) {
  const auto row = [&](int r) {
    const auto& m = pr.m[static_cast<std::size_t>(r)];
    return m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
  };
  const double w = row(2);
  // Written as a negation so that a NaN depth is refused as well; u and v are then left as they
  // were.
  if (!(w > 0.0)) return false;
  u = -focal * row(0) / w;
  v = -focal * row(1) / w;
  return true;
}

void orbit_elevation(view_record& v, int dy) {
  const double dx = v.eye.x - v.look.x, dyy = v.eye.y - v.look.y, dz = v.eye.z - v.look.z;
  const double h = std::sqrt(dx * dx + dyy * dyy);
  const double r = std::sqrt(h * h + dz * dz);
  // An eye standing on the look-at point has no direction to turn.
  if (r <= 0.0) return;
  // Rounding can push dz / r just past 1, where asin would give NaN, hence the inner clamp.
  double el = std::asin(std::clamp(dz / r, -1.0, 1.0)) + dy * kOrbitRadPerPixel;
  el = std::clamp(el, 0.0, kMaxElevation);
  // Straight overhead the eye has no bearing: it leaves along X.
  const double ux = h > 0.0 ? dx / h : 1.0, uy = h > 0.0 ? dyy / h : 0.0;
  v.eye.x = v.look.x + ux * std::cos(el) * r;
  v.eye.y = v.look.y + uy * std::cos(el) * r;
  v.eye.z = v.look.z + std::sin(el) * r;
}

void orbit_azimuth(view_record& v, int dx) {
  const double ex = v.eye.x - v.look.x, ey = v.eye.y - v.look.y;
  const double h = std::sqrt(ex * ex + ey * ey);
  // The bearing is measured from the Y axis, so below sine gives x and cosine gives y. The eye's
  // height is not touched.
  const double az = std::atan2(ex, ey) - dx * kOrbitRadPerPixel;
  v.eye.x = v.look.x + h * std::sin(az);
  v.eye.y = v.look.y + h * std::cos(az);
}

double wheel_focal(double focal, int delta) { return std::max(1.0, focal + delta); }
double zoom_in_focal(double focal) { return std::max(1.0, focal * 1.75); }
double zoom_out_focal(double focal) { return std::max(1.0, focal / 1.75); }

// Ranges 10 across and 1 up in 400 x 300 pixels: the up range grows to 10 * 300 / 400 = 7.5, so 0
// .. 1 becomes -3.25 .. 4.25, and both scales end at 400 / 10 * 0.85 = 34.
void equal_aspect(AxisFit& hz, AxisFit& vt, int width, int height) {
  const double w = std::max(width, 1), h = std::max(height, 1);
  // Keeps the divisions below away from zero.
  if (hz.spread <= 0.0) hz.spread = 0.1;
  if (vt.spread <= 0.0) vt.spread = 0.1;
  vt.scale = h / vt.spread * 0.85;
  hz.scale = w / hz.spread * 0.85;
  if (vt.spread / hz.spread < h / w) {
    const double grown = hz.spread * h / w;
    vt.min -= (grown - vt.spread) / 2.0;
    vt.max += (grown - vt.spread) / 2.0;
    vt.spread = grown;
    vt.scale = hz.scale;
  } else {
    const double grown = vt.spread * w / h;
    hz.min -= (grown - hz.spread) / 2.0;
    hz.max += (grown - hz.spread) / 2.0;
    hz.spread = grown;
    hz.scale = vt.scale;
  }
}

AxisFit zoom_box_range(double a, double b) {
  AxisFit f;
  f.min = std::min(a, b);
  f.max = std::max(a, b);
  if (f.max - f.min < 0.05) {
    const double mid = (f.min + f.max) / 2.0;
    f.min = mid - 0.025;
    f.max = mid + 0.025;
  }
  f.spread = f.max - f.min;
  return f;
}

double trace_step(double segments, double move_frames) {
  if (segments > 0.0) return 1.0 / segments;
  if (move_frames > 0.0) return 1.0 / move_frames;
  return 0.01;
}

double swept_azimuth(double press_azimuth, double cx, double cy, double px, double py, double qx, double qy) {
  const double c = std::atan2(qy - cy, qx - cx) - std::atan2(py - cy, px - cx);
  return c * kDegPerRad + press_azimuth;
}

MoveAdjust rotate_about_centre(const MoveAdjust& now, double cx, double cy, double azimuth, bool about_origin) {
  MoveAdjust out = now;
  out.azimuth = azimuth;
  const double a = azimuth * kRadPerDeg;
  // The offsets in `now` play no part here: the new ones cancel what the turn does to the centre.
  if (about_origin) {
    out.x = cx - (cx * std::cos(a) - cy * std::sin(a));
    out.y = cy - (cy * std::cos(a) + cx * std::sin(a));
    return out;
  }
  // The point of the move the centre shows now, turned by the new azimuth.
  const double back = -now.azimuth * kRadPerDeg;
  const double rx = cx - now.x, ry = cy - now.y;
  const double bx = rx * std::cos(back) - ry * std::sin(back), by = rx * std::sin(back) + ry * std::cos(back);
  const double u = bx * std::cos(a) - by * std::sin(a), v = bx * std::sin(a) + by * std::cos(a);
  out.x = cx - u;
  out.y = cy - v;
  return out;
}

std::array<ui::Point, 10> camera_glyph(ui::Point at, double theta) {
  static constexpr std::array<std::array<int, 2>, 10> kShape{
      {{-3, -3}, {0, -3}, {0, -1}, {2, -1}, {3, -2}, {3, 2}, {2, 1}, {0, 1}, {0, 3}, {-3, 3}}};
  const double c = std::cos(theta), s = std::sin(theta);
  std::array<ui::Point, 10> out{};
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const double px = kShape[i][0], py = kShape[i][1];
    // Screen y grows downward, so the sine terms have the signs that turn the glyph anticlockwise:
    // at a quarter turn corner (3, -2) lands at (-4, -6).
    out[i] = ui::Point{static_cast<int>(std::lround(2.0 * (px * c + py * s))) + at.x,
                       static_cast<int>(std::lround(2.0 * (py * c - px * s))) + at.y};
  }
  return out;
}

IconColumns icon_columns(int width, int axes) {
  IconColumns c;
  if (axes <= 0) return c;
  const int w = width - 2;
  c.width = (w * 4 / 5) / axes;
  // The columns end at the right edge and rounding leftovers go to the left: width 1002 with 3
  // axes gives columns of 266 starting at 202.
  c.first_x = w - axes * c.width;
  return c;
}

}  // namespace tavix::graphs
