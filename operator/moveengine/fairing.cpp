#include "operator/moveengine/fairing.h"

#include <cmath>
#include <cstddef>

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/fit_build.h"

namespace tavix::engine {

using root::cseg;
using root::CsegChain;

namespace {

// Below this |ln(exp ratio)| the middle is straight.
constexpr float kExpThreshold = 0.05f;
// Segments of an exponential middle (plus one).
constexpr int kExpSteps = 20;

float table_value(std::span<const float> t, int axis, float dflt) {
  if (axis < 0 || static_cast<std::size_t>(axis) >= t.size()) return dflt;
  return t[static_cast<std::size_t>(axis)];
}

// Reads an exponential factor, rewriting a 0.0 entry as 1.0.
float exp_factor(std::span<float> t, int axis) {
  if (axis < 0 || static_cast<std::size_t>(axis) >= t.size()) return 1.0f;
  float& e = t[static_cast<std::size_t>(axis)];
  if (e == 0.0f) e = 1.0f;
  return e;
}

}  // namespace

CsegChain linseg(float p0, float p1, float t0, float t1) {
  const float slope = t1 != t0 ? (p1 - p0) / (t1 - t0) : 0.0f;
  return poly_seg(t0, t1, {p0, slope, 0, 0, 0, 0});
}

float fairing_distance_factor(float shape) {
  const float sf = shape * 0.0416667f + 0.3125f;
  return sf * 8.0f / 15.0f + 0.23333333f;
}

CsegChain fairseg(float p0, float p1, float t0, float t1, float ratio, float up, float dn,
                  int axis, const FitSettings& s, FitState& st) {
  const float T = t1 - t0;
  if (!(T > 0.0f)) return {};
  const float ku = fairing_distance_factor(table_value(s.fairing.uptype, axis, 0.0f));
  const float kd = fairing_distance_factor(table_value(s.fairing.dntype, axis, 0.0f));

  // Fairing lengths as fractions of this stretch.
  float u = 0.0f;
  float w = 0.0f;
  if (s.fair_percent) {
    u = up / 100.0f;
    w = dn / 100.0f;
  } else {
    const float frames = std::fabs(T * s.move_frames);
    if (frames > 0.0f) {
      u = up / frames;
      w = dn / frames;
    }
  }
  // A negative fairing has no meaning; it would run time backwards.
  if (!(u > 0.0f)) u = 0.0f;
  if (!(w > 0.0f)) w = 0.0f;
  // Inside the move an axis may not start or stop abruptly.
  if (t0 != 0.0f && u == 0.0f) {
    u = 0.3f;
    engine_print("Z: 0 upfair mid move ax %d\tchanged 30 \n", axis + 1);
  }
  if (t1 != 1.0f && w == 0.0f) {
    w = 0.3f;
    engine_print("Z: dnfair mid move ax %d changed 30 \n", axis + 1);
  }
  const float expup = exp_factor(s.fairing.expup, axis);
  const float expdn = exp_factor(s.fairing.expdn, axis);

  float L;
  if (ratio == 0.0f || !s.autofocus || !s.autoexp || s.track_axis == -1) {
    L = std::log(expdn / expup);
  } else {
    L = std::log(ratio);
  }
  if (!std::isfinite(L)) L = 0.0f;  // a non-positive ratio cannot shape the middle

  if (u + w > 1.0f) {
    if (st.cartfit != 0) {
      engine_print("Z: Shrink excessive fairings, Cart %d. Up %6.3f Dn %6.3f %d\n", st.curcart,
              static_cast<double>(u), static_cast<double>(w), s.fair_percent ? 1 : 0);
    } else {
      engine_print("Z:\tShrink excessive fairings, Axis\t%d. Up %6.3f Dn %6.3f %d\n", axis,
              static_cast<double>(u), static_cast<double>(w), s.fair_percent ? 1 : 0);
    }
    u = u / (u + w);
    w = 1.0f - u;
  }

  const float Tu = u * T;
  const float Td = w * T;
  float Tm = T - Td - Tu;
  if (Tm < 0.0f) Tm = 0.0f;

  const bool exponential = std::fabs(L) > kExpThreshold && Tm != 0.0f;
  float V0;
  float V1;
  if (!exponential) {
    V0 = V1 = (p1 - p0) / (kd * Td + ku * Tu + Tm);
  } else {
    const float E = std::exp(L);
    V0 = (p1 - p0) / (ku * Tu + (kd * Td + Tm / L) * E - Tm / L);
    V1 = V0 * E;
  }
  if (!std::isfinite(V0) || !std::isfinite(V1)) {
    st.fail(E_BADMOVE);
    return {};
  }
  const float P1 = p0 + ku * V0 * Tu;
  const float P2 = p1 - kd * V1 * Td;
  const float tm0 = t0 + Tu;
  const float tm1 = t0 + Tu + Tm;

  CsegChain middle;
  float Au = 0.0f;
  float Ad = 0.0f;
  if (Tm > 0.0f) {
    if (!exponential || V1 == V0) {
      middle = poly_seg(tm0, tm1, {P1, V0, 0, 0, 0, 0});
    } else {
      middle = expseg(tm0, tm1, P1, V0, V1, kExpSteps, st);
      if (middle) {
        Au = root::cseg_acc(middle.get(), tm0);
        Ad = root::cseg_acc(middle.tail(), tm1);
      }
    }
    if (!middle) {
      st.fail(E_NOMEMORY);
      return {};
    }
  }

  ChainBuilder b;
  if (Tu > 0.0f) {
    if (!b.push(root::cseg_append(t0, tm0, p0, 0.0f, 0.0f, P1, V0, Au))) {
      st.fail(E_NOMEMORY);
      return {};
    }
  }
  const bool single_middle = middle && middle->next == nullptr;
  b.push(std::move(middle));
  if (Td > 0.0f) {
    if (root::cseg_append(tm1, t1, P2, V1, Ad, p1, 0.0f, 0.0f, b.last()) == nullptr) {
      st.fail(E_NOMEMORY);
      return {};
    }
    b.advance();
  } else if (!b.empty() && b.last()->end != t1) {
    if (single_middle && b.last()->start == tm0) {
      engine_print("Z:\tNo downfairing on ax %d\tseg\t1 ends at %f\n", axis,
              static_cast<double>(b.last()->end));
    }
    b.last()->end = t1;
  }
  return b.finish();
}

cseg* fairseg(float p0, float p1, float t0, float t1, float ratio, float up, float dn, int axis,
              cseg* prev, const FitSettings& s, FitState& st) {
  return link_after(prev, fairseg(p0, p1, t0, t1, ratio, up, dn, axis, s, st));
}

CsegChain expseg(float t0, float t1, float p0, float sv, float ev, int n, FitState& st) {
  if (!(t1 > t0) || n < 2) {
    st.fail(E_BADMOVE);
    return {};
  }
  if (sv == 0.0f) {
    CsegChain flat = poly_seg(t0, t1, {p0, 0, 0, 0, 0, 0});
    if (!flat) st.fail(E_NOMEMORY);
    return flat;
  }
  const double r = static_cast<double>(ev) / static_cast<double>(sv);
  if (!(r > 0.0) || !std::isfinite(r)) {
    st.fail(E_BADMOVE);
    return {};
  }
  const double k = std::log(r);
  if (k == 0.0) {
    // No growth: the exponential's limit is a straight line.
    CsegChain line = poly_seg(t0, t1, {p0, sv, 0, 0, 0, 0});
    if (!line) st.fail(E_NOMEMORY);
    return line;
  }
  const double D = static_cast<double>(t1) - static_cast<double>(t0);
  const double step = D / (n - 1);
  ChainBuilder b;
  float ts = t0;
  float ps = p0;
  float vs = sv;
  float as = static_cast<float>(sv * k / D);
  for (int j = 1; j < n; ++j) {
    const double dt = j == n - 1 ? D : step * j;
    const float t = j == n - 1 ? t1 : static_cast<float>(t0 + dt);
    const double V = sv * std::exp(dt * k / D);
    const float pe = static_cast<float>(p0 + (V - sv) * D / k);
    const float ve = static_cast<float>(V);
    const float ae = static_cast<float>(V * k / D);
    if (root::cseg_append(ts, t, ps, vs, as, pe, ve, ae, b.last()) == nullptr) {
      st.fail(E_NOMEMORY);
      return {};
    }
    b.advance();
    ts = t;
    ps = pe;
    vs = ve;
    as = ae;
  }
  b.last()->end = t1;
  return b.finish();
}

cseg* expseg(float t0, float t1, float p0, float sv, float ev, int n, cseg* prev, FitState& st) {
  return link_after(prev, expseg(t0, t1, p0, sv, ev, n, st));
}

}  // namespace tavix::engine
