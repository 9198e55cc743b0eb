#pragma once
// Segment shapes of one waypoint-to-waypoint stretch: straight lines, the
// faired piece (ease-out of one waypoint, a middle, ease-in to the next) and
// the exponential middle whose velocity grows by a constant factor.
//
// Pieces come back as chains of their own (empty on failure); the overloads
// taking `prev` (non-null) link the piece after it and return its last
// segment. A failure leaves its reason in FitState::status.

#include "operator/moveengine/fit_settings.h"
#include "root/curves/cseg.h"

namespace tavix::engine {

// Straight segment from (t0, p0) to (t1, p1); a zero-length one is flat.
root::CsegChain linseg(float p0, float p1, float t0, float t1);

// Shape factor of a fairing shape number: the fraction of full speed times
// the fairing time that the fairing covers (0.4 for shape 0).
float fairing_distance_factor(float shape);

// The faired piece from (t0, p0) to (t1, p1), at rest at both ends. `up` and
// `dn` are the fairings (percent or frames, by the settings); `ratio`, when not
// 0 and the autoexp settings allow, sets the exponential middle. Empty when
// t1 <= t0 (nothing to build) or on failure.
root::CsegChain fairseg(float p0, float p1, float t0, float t1, float ratio, float up, float dn,
                        int axis, const FitSettings& s, FitState& st);
root::cseg* fairseg(float p0, float p1, float t0, float t1, float ratio, float up, float dn,
                    int axis, root::cseg* prev, const FitSettings& s, FitState& st);

// n - 1 segments from t0 to t1 starting at p0 whose velocity grows
// exponentially from sv to ev, matching position, velocity and acceleration at
// every joint. With sv = 0 one flat segment. Empty when sv and ev differ in
// sign, n < 2 or t1 <= t0.
root::CsegChain expseg(float t0, float t1, float p0, float sv, float ev, int n, FitState& st);
root::cseg* expseg(float t0, float t1, float p0, float sv, float ev, int n, root::cseg* prev,
                   FitState& st);

}  // namespace tavix::engine
