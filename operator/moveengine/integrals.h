#pragma once
// Integrals of curves and an acceleration estimate by finite differences.

#include "root/curves/cseg.h"

namespace tavix::engine {

// Integral of the segment's polynomial from its start to x (the table flag is
// not consulted).
double cseg_antideriv(const root::cseg* s, double x);

// Integral of the chain from a to b, segment by segment from the one that
// covers a; 0 without a chain or when no segment covers a.
float integrate_curve(const root::cseg* chain, float a, float b);

// A new unlinked segment holding the integral polynomial of `s` (same start and
// end, c0 = 0); empty for no segment, a quintic term (c5 != 0) or no memory.
root::CsegChain cseg_integral(const root::cseg* s);

// Acceleration of the chain at t from four samples one tick apart, forwards
// or backwards in time. 0 when the tick period is not positive.
float curve_acc(const root::cseg* chain, float t, bool forward, float tick_period_secs);

}  // namespace tavix::engine
