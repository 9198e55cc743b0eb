#pragma once
// Axis positions and target distances of the waypoints of a target-tracking
// move, computed from their Cartesian values through the inverse kinematics.

#include <cstdint>

namespace tavix::engine {

// Mode bit 0x10: every waypoint (else only those that hold the values the
// tracking mode needs). Low four bits: what happens to Master axes (type 5)
// on inner waypoints: 0 solved, 1 blanked, 2 their own position is the
// kinematics' input, other values left alone.
// 0; 12 when a waypoint lacks a Cartesian value; 34 without target tracking.
std::uint16_t cart2axes(std::int16_t mode);

}  // namespace tavix::engine
