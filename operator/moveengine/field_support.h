#pragma once
// Small helpers shared by the field-access entries.

#include <bit>
#include <cstdint>

#include "common/blank.h"
#include "common/param_kind.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

// True when two floats hold the same bits (a blank equals only itself).
inline bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Hands a float or int16 back to the caller and records its kind.
inline void give_float(float* out, float v) {
  *out = v;
  move_state().valkind = static_cast<std::uint16_t>(ParamKind::Float);
}
inline void give_int16(std::int16_t* out, std::int16_t v) {
  *out = v;
  move_state().valkind = static_cast<std::uint16_t>(ParamKind::Int16);
}

// Guards of a setter on the current waypoint: 0 to go on, else the refusal.
// `none` is the status for a missing waypoint (2, or 3 for a few entries).
std::uint16_t begin_waypoint_setter(std::uint16_t none = 2);
// The same for a getter (no run-state or lock test).
std::uint16_t begin_waypoint_getter(std::uint16_t none = 2);

// Display Scale of axis n when it has a usable one (a setup record with a
// finite, non-zero scale); false otherwise.
bool axis_display_scale(int axis, float* scale);

// Frames per second of the move (the camera speed, 25 when it is 0).
float move_fps();

// Display value -> stored value: blank stays blank, else divided by scale.
inline float to_internal(float v, float scale) { return is_blank_value(v) ? v : v / scale; }
// Stored value -> display value: blank stays blank, else times scale.
inline float to_display(float v, float scale) { return is_blank_value(v) ? v : v * scale; }

}  // namespace tavix::engine
