#pragma once
// The cubic segments that turn imported samples into curve segments, and
// the slope of such a segment.

#include <array>

namespace tavix::exchange {

// A curve segment: value = c0 + c1 u + ... + c5 u^5, u the time since `start`.
struct CubicSegment {
  float start = 0.0f;
  float end = 0.0f;
  std::array<float, 6> c{};
};

// The cubic through four equally spaced samples. False (segment untouched)
// when the times coincide.
bool fit_cubic_four_points(CubicSegment& seg, const std::array<float, 4>& t, const std::array<float, 4>& y);
// The cubic from p0 with slope g through p1 at t1 and p2 at t2. False
// (segment untouched) when t1 = t0 or t2 = t1.
bool fit_cubic_from_gradient(CubicSegment& seg, const std::array<float, 3>& t, const std::array<float, 3>& p, float g);
// c1 + 2 c2 u + 3 c3 u^2 + 4 c4 u^3 + 5 c5 u^4.
float segment_slope(const std::array<float, 6>& c, float u);

}  // namespace tavix::exchange
