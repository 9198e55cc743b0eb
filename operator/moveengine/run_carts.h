#pragma once
// Cartesian run values: the camera point, target point, angles and the rest
// of the 24 Cartesian values at a moment of the computed move, from the
// tracking curves or through the rig kinematics, with their velocities and
// accelerations.

#include <cstdint>
#include <span>

namespace tavix::engine {

// The first 16 Cartesian values at t into `out` (may be empty); 2 while the
// curves are not computed (not kept as the engine status).
std::uint16_t getruncarts(float t, std::span<float> out);
// Cartesian value `index` (0..16) at *t (in/out); 15 for another index.
std::uint16_t getruncart(std::int16_t index, float* t);
// Velocity (per second) and acceleration (per second squared) of Cartesian
// value `index` at *t (in/out); always 0.
std::uint16_t getruncartvel(std::int16_t index, float* t);
std::uint16_t getruncartacc(std::int16_t index, float* t);

}  // namespace tavix::engine
