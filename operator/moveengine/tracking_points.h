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

}  // namespace tavix::engine
