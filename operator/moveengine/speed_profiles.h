#pragma once
// Speed profiles: 2D bezier paths (x normalised move time, y the fraction of
// the 3D path travelled, or a relative speed for fairing profiles) that time
// the camera and target along their 3D paths. The default profiles, the
// time-locked profile that reaches every target-tracking waypoint at its own
// time, the profile-lock flag, the validity check a run needs, and the
// per-segment cubics the profile evaluator reads.
//
// Window thread only.

#include <cstdint>

#include "operator/moveengine/move_records.h"

namespace tavix::engine {

// Replaces the profile in `slot` (&camvelpath, &trgvelpath or &horvelpath)
// with a fresh one and returns it; null when memory runs out (engstatus 1).
bezpnt* velinit(bezpnt** slot);
// Builds a time-locked profile into the camera or target slot and returns
// the slot's profile; engstatus 36 when it cannot be built yet.
bezpnt* timelockv(bezpnt** slot);
std::uint16_t timelockprofiles();
std::uint16_t velcalcs();
// 0 when the profile is valid, 36 when not.
std::uint16_t checkvelpath(bezpnt* profile);
void printprofile();

// The cubic of the segment from p to its successor, in x - p.x, from the two
// slope angles.
void profcoef(bezpnt* p);
double profcubic(double x, const bezpnt* p);
// The cubic of y over x through a 2D segment's ends (x0, y0, x1, y1, x2, y2,
// x3, y3) with its handle slopes.
void hermcoef2d(const float seg[8], float out[4]);
// Integral of p's cubic over u from 0 to x1 - x0.
double coef_integral(double x0, double x1, const bezpnt* p);

// Maps normalised time s through a profile (kind 0 bezier, 1 cubic, 2
// fairing) to a path fraction clamped to 0..1; s itself without a profile.
double pathtime(double s, const bezpnt* profile, int kind);
// The same without the clamp (what the validity check must see).
double pathtime_unclamped(double s, const bezpnt* profile, int kind);

}  // namespace tavix::engine
