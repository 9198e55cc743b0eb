#include "operator/exchange/cgi_fit.h"

namespace tavix::exchange {

bool fit_cubic_four_points(CubicSegment& seg, const std::array<float, 4>& t, const std::array<float, 4>& y) {
  const double h = (static_cast<double>(t[3]) - t[0]) / 3.0;
  if (h == 0.0) return false;
  const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
  seg.start = t[0];
  seg.end = t[3];
  seg.c[0] = y[0];
  seg.c[1] = static_cast<float>((-11 * y0 + 18 * y1 - 9 * y2 + 2 * y3) / (6 * h));
  seg.c[2] = static_cast<float>(0.5 * (2 * y0 - 5 * y1 + 4 * y2 - y3) / (h * h));
  seg.c[3] = static_cast<float>((y3 - 3 * y2 + 3 * y1 - y0) / (6 * h * h * h));
  seg.c[4] = 0.0f;
  seg.c[5] = 0.0f;
  return true;
}

bool fit_cubic_from_gradient(CubicSegment& seg, const std::array<float, 3>& t, const std::array<float, 3>& p, float g) {
  const double a1 = static_cast<double>(t[1]) - t[0];
  const double a2 = static_cast<double>(t[2]) - t[0];
  if (a1 == 0.0 || a2 == a1) return false;
  const double p0 = p[0], p1 = p[1], p2 = p[2], gd = g;
  const double r = (a2 * a2 * a2) / (a1 * a1 * a1);
  // a2^2 - a2^3 a1^2 / a1^3 = a2^2 (1 - a2 / a1): zero only when a2 = a1 (or a2 = 0).
  const double den = a2 * a2 - a2 * a2 * a2 / a1;
  if (den == 0.0) return false;
  const double c2 = (p2 - p0 - gd * a2 - r * (p1 - p0 - gd * a1)) / den;
  const double c3 = (p1 - p0 - gd * a1 - c2 * a1 * a1) / (a1 * a1 * a1);
  seg.start = t[0];
  seg.end = t[2];
  seg.c = {p[0], g, static_cast<float>(c2), static_cast<float>(c3), 0.0f, 0.0f};
  return true;
}

float segment_slope(const std::array<float, 6>& c, float u) {
  return (((5 * c[5] * u + 4 * c[4]) * u + 3 * c[3]) * u + 2 * c[2]) * u + c[1];
}

}  // namespace tavix::exchange
