#pragma once
// The tracking run-time of the move engine: the run positions and the 24
// Cartesian values of a target-tracking move at normalised time t, through
// the same code the controller runs each tick (root/curves/target_tracking),
// fed with the engine's own curves, paths and records.
//
// The solves run on the engine's working rig copy, the rig record of the
// run preparation: the large-angle references written into it and the
// models' memory words carry from one call to the next. A change to the
// setup's rig record starts the copy afresh from the setup.
//
// Window thread only.

#include <cstdint>
#include <span>

namespace tavix::engine {

// Run positions (kinematic units, one per axis; an axis the rig does not
// drive keeps its fitted curve's value, else what `positions` held) and the
// 24 Cartesian values into `cart`. 0, 7 when the move is not a tracking move,
// or the inverse kinematics' status (18: a pose out of the rig's reach).
std::uint16_t engine_ttruntime(double t, std::span<float> positions, std::span<float> cart, int mode);

}  // namespace tavix::engine
