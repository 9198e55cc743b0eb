// Go-to shapes: rest-to-rest moves of up to three segments.

#include <algorithm>
#include <cmath>

#include "root/curves/cseg.h"

namespace tavix::root {
namespace {

// A fraction of the move: NaN and negatives count as none, at most all.
float fraction(float f) { return f > 0.0f ? std::min(f, 1.0f) : 0.0f; }

}  // namespace

// Average speed over an ease as a share of the cruise speed, linear in the shape: shape 0 gives
// 0.3125 * 8 / 15 + 0.2333 = 0.4.
float ease_factor(float shape) {
  return (shape * 0.0416667f + 0.3125f) * 8.0f / 15.0f + 0.23333333333333334f;
}

CsegChain gotocurve(float p0, float p1, float T, float up, float down, float up_shape,
                    float down_shape) {
  if (!std::isfinite(T) || !std::isfinite(p0) || !std::isfinite(p1)) return CsegChain();
  const float ku = ease_factor(up_shape);
  const float kd = ease_factor(down_shape);
  float fu = fraction(up);
  float fd = fraction(down);
  float fc = 0.0f;
  if (fu + fd > 1.0f) {
    fu = (fu + fd) / 2.0f;
    fd = 1.0f - fu;
  } else {
    fc = 1.0f - fu - fd;
  }
  const float tu = fu * T;
  const float tc = fc * T;
  const float td = fd * T;
  // Time the move would take at cruise speed throughout. With T = 10, both fractions 0.25 and both
  // shapes 0, it is 1 + 5 + 1 = 7, so a move from 0 to 7 has v = 1, pu = 1 and pd = 6.
  const float span = ku * tu + tc + kd * td;
  if (!(tu > 0.0f) && !(tc > 0.0f) && !(td > 0.0f)) return CsegChain();
  const float v = (p1 - p0) / span;
  // A zero span gives an infinite or NaN speed, which must not reach a segment.
  if (!std::isfinite(v)) return CsegChain();
  const float pu = p0 + ku * tu * v;
  const float pd = p1 - kd * td * v;

  CsegChain chain;
  if (tu > 0.0f) {
    CsegChain part = cseg_append(0.0f, tu, p0, 0.0f, 0.0f, pu, v, 0.0f);
    if (!part) return CsegChain();
    chain.append(std::move(part));
  }
  if (tc > 0.0f) {
    CsegChain part = cseg_new(tu, tc, pu, v, 0.0f, 0.0f);
    if (!part) return CsegChain();
    chain.append(std::move(part));
  }
  // A phase of no length gets no segment, so the ease-down is skipped when its fraction is 0.
  if (td > 0.0f) {
    CsegChain part = cseg_append(tu + tc, T, pd, v, 0.0f, p1, 0.0f, 0.0f);
    if (!part) return CsegChain();
    chain.append(std::move(part));
  }
  return chain;
}

}  // namespace tavix::root
