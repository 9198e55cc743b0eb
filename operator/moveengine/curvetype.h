#pragma once
// The per-axis fitting methods (the job's curve type).

namespace tavix::engine {

enum CurveType : int {
  kCurveSplines = 0,
  kCurveBeziers = 1,
  kCurveLinears = 2,
  kCurveQuadratics = 3,
  kCurveCubics = 4,
  kCurveQuartics = 5,
  kCurveQuintics = 6,
  kCurveQuikCubics = 7,
  kCurveBounces = 8,
  kCurveFSplines = 9,
  kCurveQuikQuintics = 10,
  kCurveRamps = 11,
  // Not selectable: cubics through velocities given per waypoint, forced for
  // the horizon axis and Master axes by job flag 26.
  kCurveVelocity = 100,
};

inline constexpr int kCurveTypeCount = 12;  // selectable types 0..11

}  // namespace tavix::engine
