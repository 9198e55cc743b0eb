#pragma once
// The move engine's calls into the rig kinematics: forward kinematics of a
// table of axis positions into the 24 Cartesian values of a waypoint, and the
// inverse, with the rig and lens 0 of the setup. Axis tables hold one value
// per axis of the move in kinematic units (internal units x Internal Scale).

#include <array>
#include <cstdint>
#include <span>

#include "operator/moveengine/move_records.h"

namespace tavix::engine {

using CartValues = std::array<float, kVirtualAxes>;

// Fills entries 0..11 of `cart`; 22 when there is no rig or no model.
std::uint16_t engine_axisxyz(std::span<const float> axes, float target_distance, float roll, CartValues& cart);
// Writes the rig-role entries of `axes` and the target distance (that of the
// head whose view the forward model reports: a rig of several heads, its
// master's); the head keeps within the axes' soft limits where a way to the
// same view does; 22 when there is no rig or no model.
std::uint16_t engine_invkine(const CartValues& cart, float& target_distance, std::span<float> axes, float time);
// The same with the rig's extend held where `axes` has it and the track
// solved instead, whatever the setup's track/extend master switch says (the
// setup is left as it is).
std::uint16_t engine_invkine_extend_held(const CartValues& cart, float& target_distance, std::span<float> axes,
                                         float time);

// The level-horizon roll (radians) of the rig's model for the run positions
// in `positions` (kinematic units) and the lift's arm angle; 22 without a rig.
std::uint16_t engine_horizonroll(std::span<const float> positions, float arm_angle, float* out);

// The models' memory words (last pan, tilt, rotate, roll, horizon) carry from
// one call to the next in the engine's own working copy, never saved; a
// reference written into the setup's rig, or this call, starts them afresh
// from the setup.
void forget_kinematic_memory();

// Kinematic position (internal x Internal Scale) of every axis's present
// position; blank where the controller link has none.
void present_kinematic_positions(std::span<float> out);

}  // namespace tavix::engine
