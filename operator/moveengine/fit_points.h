#pragma once
// Curves through a run of points with given start and end velocity and
// acceleration: one quintic for two points, a C2 spline for more.

#include <span>

#include "operator/moveengine/fit_settings.h"
#include "root/curves/cseg.h"

namespace tavix::engine {

// n = times.size() points (positions the same size). One point: nothing to
// add (empty chain, no failure). Two: one quintic from (t0, p0, sv, sa) to
// (t1, p1, ev, ea). More: splinefit.
root::CsegChain fitpoints(std::span<const float> times, std::span<const float> positions,
                          float sv, float sa, float ev, float ea, FitState& st);
// Linked after `prev` (non-null); returns the last segment, `prev` itself for
// one point, null on failure.
root::cseg* fitpoints(std::span<const float> times, std::span<const float> positions, float sv,
                      float sa, float ev, float ea, root::cseg* prev, FitState& st);

// The C2 spline through n >= 3 points: a quartic on the first interval
// starting with (sv, sa), cubics inside and a quartic on the last interval
// ending with (ev, ea); continuous position, velocity and acceleration at every
// inner point. Times must strictly increase. Empty on failure.
root::CsegChain splinefit(std::span<const float> times, std::span<const float> positions,
                          float sv, float sa, float ev, float ea, FitState& st);

}  // namespace tavix::engine
