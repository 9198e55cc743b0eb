#pragma once
// 3D bezier paths of the camera, target and up positions (one point per
// waypoint) and the handles of every bezier point, computed from its
// neighbours, its magnitude and its three view angles; and the inverse
// (magnitude and angles from edited handles). Speed profiles are 2D paths of
// the same points (speed_profiles.h).

#include <array>
#include <cstdint>

#include "operator/moveengine/move_records.h"

namespace tavix::engine {

// (1 - s)^3 a + 3 s (1 - s)^2 b + 3 s^2 (1 - s) c + s^3 d.
double bezier_value(double s, double a, double b, double c, double d);

// The handle arrays of buildbez: in-handle x, y, z, out-handle x, y, z, one
// entry per point each.
using BezHandles = std::array<const float*, 6>;

// rebuild != 0 or no path: a new path of n points (the old one freed), each
// at (xs, ys, zs)[i] with time ntimes[i] and the given handles, magnitude 0.3
// and angles 0. Otherwise the first points of `path` take the new positions
// and handles and keep their times, magnitudes and angles. Then the handles
// are computed (calccpnts). Returns the path's first point; null when memory
// runs out (nothing of a new path is kept).
bezpnt* buildbez(const float* ntimes, const float* xs, const float* ys, const float* zs, const BezHandles& handles,
                 int n, bezpnt* path, std::int16_t rebuild);

// calccpnt on every point of a path of at least two points.
void calccpnts(bezpnt* path);
// Sets the point's in- and out-handles from its neighbours, magnitude and
// angles (a cubic speed-profile point: from its slope angle).
void calccpnt(bezpnt* p);
// Magnitude and angles of every point from its current handles; 0, or 12 for
// a missing path or a path of one point.
std::uint16_t calcangles(bezpnt* path);
// Logs the camera path point by point.
void printbezpath();
// Trapezoid area under a 2D profile segment from the point p between x = a
// and x = b; 1.0 when p has no successor.
double bezarea(double a, double b, const bezpnt* p);

}  // namespace tavix::engine
