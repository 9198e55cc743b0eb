#pragma once
// Working values shared by the fitters of one axis: slopes, interval lengths,
// the hold test and the per-waypoint overrides. Internal to curve fitting.

#include <cmath>
#include <cstddef>

#include "common/blank.h"
#include "operator/moveengine/fit_axis.h"
#include "operator/moveengine/fit_build.h"

namespace tavix::engine {

struct FitJob {
  const AxisInputs& in;
  const FitSettings& s;
  FitState& st;
  int axis;   // 0 for a virtual axis
  int n;
  float eps;  // positions closer than this are equal (hold test)

  float t(int i) const { return in.times[static_cast<std::size_t>(i)]; }
  float p(int i) const { return in.positions[static_cast<std::size_t>(i)]; }
  float up(int i) const { return in.upfair[static_cast<std::size_t>(i)]; }
  float dn(int i) const { return in.downfair[static_cast<std::size_t>(i)]; }
  int flag(int i) const { return in.fairflag[static_cast<std::size_t>(i)]; }
  // Length and slope of interval i (waypoint i to i + 1).
  float h(int i) const { return t(i + 1) - t(i); }
  float g(int i) const { return (p(i + 1) - p(i)) / h(i); }
  // Ratio of the autoexp values over interval a..b, 0 without them.
  float ratio(int a, int b) const {
    if (in.ratio.empty()) return 0.0f;
    return in.ratio[static_cast<std::size_t>(b)] / in.ratio[static_cast<std::size_t>(a)];
  }
  bool hold(int i) const { return s.holds && std::fabs(p(i) - p(i + 1)) <= eps; }
  // Start slope rule: the first waypoint without an up fairing starts at the
  // slope of its interval, with one it starts from rest.
  float start_slope() const { return up(0) == 0.0f ? g(0) : 0.0f; }
  // End slope at the last waypoint: its interval's slope without a down
  // fairing, else rest.
  float end_slope() const { return dn(n - 1) == 0.0f ? g(n - 2) : 0.0f; }

  // A set tension replaces the computed velocity; a blank one receives it.
  void tension_override(int j, float& v) const { override_entry(in.tension, j, v); }
  // A set gradient is used; a blank one receives the default.
  float gradient_or(int j, float dflt) const {
    float v = dflt;
    override_entry(in.gradient, j, v);
    return v;
  }
  bool gradient_blank(int j) const {
    return in.gradient.size() > static_cast<std::size_t>(j) &&
           !std::isfinite(in.gradient[static_cast<std::size_t>(j)]);
  }
  void set_gradient(int j, float v) const {
    if (in.gradient.size() > static_cast<std::size_t>(j)) in.gradient[static_cast<std::size_t>(j)] = v;
  }

  // A fairing value as a length of normalised time within a stretch of length
  // len: percent of it, or frames of the move.
  float fair_fraction(float value, float len) const {
    if (s.fair_percent) return value / 100.0f * len;
    const float frames = std::fabs(s.move_frames * len);
    return frames > 0.0f ? value / frames * len : 0.0f;
  }

 private:
  // Blanks (and any other non-finite entry) count as unset.
  static void override_entry(std::span<float> a, int j, float& v) {
    if (a.size() <= static_cast<std::size_t>(j)) return;
    float& e = a[static_cast<std::size_t>(j)];
    if (std::isfinite(e)) {
      v = e;
    } else {
      e = v;
    }
  }
};

// The fitters of the point-wise types; each appends to `b` and returns false
// when a piece is missing.
bool fit_linears(const FitJob& j, ChainBuilder& b);
bool fit_quadratics(const FitJob& j, ChainBuilder& b);
bool fit_cubics(const FitJob& j, ChainBuilder& b);
bool fit_quartics(const FitJob& j, ChainBuilder& b);
bool fit_quintics(const FitJob& j, ChainBuilder& b, bool quik);
bool fit_quikcubics(const FitJob& j, ChainBuilder& b);
bool fit_bounces(const FitJob& j, ChainBuilder& b);
bool fit_ramps(const FitJob& j, ChainBuilder& b);
bool fit_velocities(const FitJob& j, ChainBuilder& b);
// Types 3, 5, 6 and 10 fit a two-waypoint move that is no hold as one faired piece.
bool fit_two_faired(const FitJob& j, ChainBuilder& b);

}  // namespace tavix::engine
