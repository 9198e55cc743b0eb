#pragma once
// Target-tracking points: which waypoints carry a target (and so the Target
// Tracking axes' positions come from the Cartesian path there), how many
// samples the tracking tables need, and the checks that each point has what
// it needs.
//
// Window thread only.

#include <cstdint>

namespace tavix::engine {

// Classifies and counts the waypoints (nttwayp, ttsamples, each waypoint's
// ttpoint): 0; 15 without a Target Tracking axis; 4 when the first or last
// waypoint is not a tracking point, or a point that is not one holds a
// Target Tracking position; 6 when a tracking point lacks one. A failure
// leaves the waypoint (and axis) in the tracking state's error words.
std::uint16_t initxyzpos();

// Cartesian value k (0..23) at the current waypoint from its axis positions
// through the forward kinematics: 0 with the value (the blank value when the
// waypoint has no target distance), 2 without a current waypoint or for k
// out of range, else the kinematics status. The result kind is float.
std::uint16_t getttpos(std::int16_t k, float* out);

// Sets Cartesian value k (0..23; 6..8 in degrees) at the current waypoint
// and works the waypoint's Target Tracking axis positions out again through
// the inverse kinematics (or, with Cartesian values in charge, stores the
// values themselves). In tracking by target points the target distance
// follows the solved one. 0; 2 without a current waypoint or for k out of
// range; 4 in tracking by target points at a waypoint without a target
// distance; 10 outside run states 0..2; 57 on a locked move; else the
// kinematics status (the waypoint then unchanged).
std::uint16_t editttpoint(std::int16_t k, float* value);

// Re-times the waypoints so that the camera travels its path at an eased,
// otherwise even speed (axis -1), or hands one axis to the per-axis
// re-timing (`axisretime`, after a recalculation). 0; 10 outside run states 0..2;
// 57 on a locked move; 7 with no path to measure or a move of no length
// (times unchanged); precalc's or the run-time tracking's status.
std::uint16_t redistribute(std::int16_t axis);

}  // namespace tavix::engine
