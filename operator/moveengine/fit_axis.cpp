#include "operator/moveengine/fit_axis.h"

#include <algorithm>
#include <cmath>

#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/fairing.h"
#include "operator/moveengine/fit_job.h"
#include "operator/moveengine/fit_points.h"

namespace tavix::engine {

using root::CsegChain;

namespace {

// Break-point rules of the spline family: a waypoint where the curve may
// reverse is kept as a run boundary unless the slopes on both sides agree in
// sign and within a factor of 3.
constexpr float kRunOnLow = 0.33f;
constexpr float kRunOnHigh = 3.0f;
constexpr float kSlopeRatioLow = 0.1667f;
constexpr float kSlopeRatioHigh = 6.0f;

std::span<const float> span_of(std::span<const float> a, int from, int count) {
  return a.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

// Points rs .. rs + k - 1 through fitpoints, appended to the builder. A run of
// one point adds nothing.
bool fit_run(const FitJob& j, ChainBuilder& b, int rs, int k, float sv, float sa, float ev,
             float ea) {
  if (k < 2) return true;
  const bool ok = b.push(fitpoints(span_of(j.in.times, rs, k), span_of(j.in.positions, rs, k),
                                   sv, sa, ev, ea, j.st));
  if (!ok) j.st.fail(E_NOMEMORY);
  return ok;
}

bool fit_faired(const FitJob& j, ChainBuilder& b, int a) {
  const bool ok = b.push(fairseg(j.p(a), j.p(a + 1), j.t(a), j.t(a + 1), j.ratio(a, a + 1),
                                 j.up(a), j.dn(a + 1), j.axis, j.s, j.st));
  if (!ok) j.st.fail(E_NOMEMORY);
  return ok;
}

bool fit_hold(const FitJob& j, ChainBuilder& b, int i) {
  const bool ok = b.push(linseg(j.p(i), j.p(i + 1), j.t(i), j.t(i + 1)));
  if (!ok) j.st.fail(E_NOMEMORY);
  return ok;
}

// A run that begins at the move's first waypoint without an up fairing starts
// at the slope of its first interval.
void start_rule(const FitJob& j, int rs, float& sv) {
  if (j.t(rs) == 0.0f && !j.s.no_fairings && j.up(0) == 0.0f) sv = j.g(rs);
}

// Splines, Beziers and F Splines: C2 runs of waypoints, broken where the curve
// may reverse or bend sharply, single intervals between rests faired.
bool fit_splines(const FitJob& j, ChainBuilder& b) {
  const int n = j.n;
  const bool fair = !j.s.no_fairings;
  int rs = 0;
  int k = 1;
  float sv = 0.0f, sa = 0.0f, ev = 0.0f, ea = 0.0f;
  for (int i = 0; i <= n - 2; ++i) {
    if (j.hold(i)) {
      bool ok;
      if (k == 2 && fair && sv == 0.0f) {
        ok = fit_faired(j, b, i - 1);
      } else {
        start_rule(j, rs, sv);
        ok = fit_run(j, b, rs, k, sv, sa, 0.0f, 0.0f);
      }
      if (!ok || !fit_hold(j, b, i)) return false;
      rs = i + 1;
      k = 1;
      sv = sa = 0.0f;
      continue;
    }
    if (i == n - 2) {
      ++k;
      continue;
    }
    const float g0 = j.g(i);
    const float g1 = j.g(i + 1);
    const float h0 = j.h(i);
    const float h1 = j.h(i + 1);
    const float q = g0 / g1;  // NaN or infinite when g1 is 0: every range test fails
    if (j.flag(i + 1) == 0 || (g0 * g1 > 0.0f && q >= kRunOnLow && q <= kRunOnHigh)) {
      ++k;
      continue;
    }
    // Waypoint i + 1 is a break point: choose its velocity and acceleration.
    if (g0 * g1 <= 0.0001f) {
      ev = 0.0f;
    } else if (q < kSlopeRatioLow || q > kSlopeRatioHigh) {
      ev = q < kSlopeRatioLow ? g0 : g1;
    } else {
      ev = 3.0f * (q < kRunOnLow ? g0 : g1);
    }
    if (ev != 0.0f && q >= kSlopeRatioLow && q <= kSlopeRatioHigh) {
      ea = 2.0f * (g1 - g0) / (h0 + h1);
    } else {
      ea = 0.0f;
      if (j.flag(i + 1) == 2) {
        engine_print("Z: Special Crvrev ax %d pnt %d\n", j.axis, i);
        ea = g0 * g1 >= 0.01f ? 2.0f * (g1 + g0) / ((h0 + h1) / 2.0f)
                              : 2.0f * (g1 - g0) / ((h0 + h1) / 2.0f);
      }
    }
    bool ok;
    if (k == 1 && fair && sv == 0.0f && ev == 0.0f && ea == 0.0f) {
      ok = fit_faired(j, b, i);
    } else {
      start_rule(j, rs, sv);
      ok = fit_run(j, b, rs, k + 1, sv, sa, ev, ea);
    }
    if (!ok) return false;
    rs = i + 1;
    k = 1;
    sv = ev;
    sa = ea;
  }
  if (k == 2 && fair && sv == 0.0f && sa == 0.0f) return fit_faired(j, b, n - 2);
  start_rule(j, rs, sv);
  if (fair && j.dn(n - 1) == 0.0f && j.t(n - 1) == 1.0f) {
    ev = j.g(n - 2);
  } else {
    ev = 0.0f;
  }
  ea = 0.0f;
  return fit_run(j, b, rs, k, sv, sa, ev, ea);
}

bool sizes_ok(const AxisInputs& in, std::size_t n) {
  auto enough = [n](std::size_t size) { return size >= n; };
  auto optional = [n](std::size_t size) { return size == 0 || size >= n; };
  return enough(in.positions.size()) && enough(in.upfair.size()) &&
         enough(in.downfair.size()) && enough(in.fairflag.size()) &&
         optional(in.tension.size()) && optional(in.gradient.size()) &&
         optional(in.ratio.size());
}

// Why the waypoint values cannot be fitted, or E_OK.
EngineError check_inputs(const AxisInputs& in) {
  const std::size_t n = in.times.size();
  if (n == 0 || !sizes_ok(in, n)) return E_BADMOVE;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(in.times[i])) return E_TIMES;
    if (i > 0 && !(in.times[i] > in.times[i - 1])) return E_TIMES;
    if (!std::isfinite(in.positions[i]) || !std::isfinite(in.upfair[i]) ||
        !std::isfinite(in.downfair[i])) {
      return E_BADMOVE;
    }
  }
  return E_OK;
}

bool dispatch(const FitJob& j, int type, ChainBuilder& b) {
  switch (type) {
    case kCurveSplines:
    case kCurveBeziers:
    case kCurveFSplines:
      return fit_splines(j, b);
    case kCurveLinears:
      return fit_linears(j, b);
    case kCurveQuadratics:
      return fit_quadratics(j, b);
    case kCurveCubics:
      return fit_cubics(j, b);
    case kCurveQuartics:
      return fit_quartics(j, b);
    case kCurveQuintics:
      return fit_quintics(j, b, false);
    case kCurveQuikQuintics:
      return fit_quintics(j, b, true);
    case kCurveQuikCubics:
      return fit_quikcubics(j, b);
    case kCurveBounces:
      return fit_bounces(j, b);
    case kCurveRamps:
      return fit_ramps(j, b);
    case kCurveVelocity:
      return fit_velocities(j, b);
    default:
      engine_print("Z:\tIllegal\tcurve type %d \n", type);
      return fit_hold(j, b, 0);
  }
}

}  // namespace

FitResult fitaxis(const AxisInputs& in, const FitSettings& s, FitState& st) {
  FitResult out;
  st.status = E_OK;
  st.cartfit = 0;
  if (const EngineError bad = check_inputs(in); bad != E_OK) {
    out.status = bad;
    return out;
  }
  const int n = static_cast<int>(in.times.size());
  if (n == 1) {
    // Nothing to fit: the axis stays at its one position for the whole move.
    out.chain = poly_seg(0.0f, 1.0f, {in.positions[0], 0, 0, 0, 0, 0});
    if (!out.chain) out.status = E_NOMEMORY;
    return out;
  }

  const auto [lo, hi] = std::minmax_element(in.positions.begin(), in.positions.begin() + n);
  const float eps = (*hi - *lo) / 100000.0f;

  int axis = in.axis;
  int type = s.curvetype;
  if (axis == -1) {
    // A virtual axis fairs with axis 0's shapes and exponentials.
    axis = 0;
    st.cartfit = 1;
  } else {
    const bool horizon = axis == s.horizon_axis && s.velocity_fit > 0;
    const bool master = axis >= 0 && static_cast<std::size_t>(axis) < s.axis_types.size() &&
                        s.axis_types[static_cast<std::size_t>(axis)] == kAxisTypeMaster &&
                        s.velocity_fit > 1;
    if (horizon || master) type = kCurveVelocity;
  }

  const FitJob job{in, s, st, axis, n, eps};
  ChainBuilder b;
  const bool ok = dispatch(job, type, b);
  if (!ok || b.empty()) {
    st.fail(E_NOMEMORY);
    if (st.status == E_NOMEMORY) engine_print("Z: Ran out of\tmemory in fitaxis\n");
    out.status = st.status;
    return out;
  }
  out.chain = b.finish();
  if (!chain_is_finite(out.chain.get())) {
    // Never hand on a curve the controller could not play.
    out.chain.reset();
    st.fail(E_BADMOVE);
    out.status = st.status;
  }
  return out;
}

}  // namespace tavix::engine
