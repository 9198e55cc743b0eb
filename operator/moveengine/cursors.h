#pragma once
// Selection entries: the current waypoint, camera-speed point and axis. A
// walk past either end returns 2 and leaves the cursor where it was.

#include <cstdint>

#include "operator/moveengine/move_records.h"

namespace tavix::engine {

std::uint16_t wayp_first();
std::uint16_t wayp_next();
std::uint16_t wayp_prev();
// The n-th waypoint (0 = first).
std::uint16_t wayp_get(std::int16_t n);
// The n-th waypoint with a target (0 = first), skipping waypoints whose target
// is blank; 2, cursor unchanged, when there are not that many.
std::uint16_t wayp_get_tt(std::int16_t n);
// 1 when waypoint w (null: the current one) is a target-tracking point, else 0.
int isttpoint(const wayp* w = nullptr);
// 1 when the current waypoint is a target-tracking point, else 0 (a truth
// value, not a status).
int ttpoint_cur();

std::uint16_t spnt_first();
std::uint16_t spnt_next();
std::uint16_t spnt_prev();
std::uint16_t spnt_get(std::int16_t n);

// Axis cursor. Values from naxes up to 23 address virtual axes.
std::uint16_t axis_first();
std::uint16_t axis_get(std::int16_t n);
std::uint16_t axis_next();
std::uint16_t axis_prev();

}  // namespace tavix::engine
