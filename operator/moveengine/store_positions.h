#pragma once
// Storing the rig's present position into the current waypoint, with the
// lens and horizon values derived from the lens axes, and the lens
// conversion of a single value for the axis windows.

#include <cstdint>

namespace tavix::engine {

// Every active axis (positions as they are), then the lens values.
std::uint16_t store();
// The current axis only, truncated to whole internal units.
std::uint16_t sstore();
// way != 0: axis position (display units) -> measured distance; way 0: the
// reverse. Focus axes through the lens, lookup axes through their table;
// 7 for a zoom or iris axis, 2 for any other.
std::uint16_t convlens(std::int16_t way, float* v);
// The current axis's position for a controlling position `in`, through the
// lookup table of its record (an axis of the lookup type). 2 when the axis
// is not a lookup axis or its table gives no curve; `out` is then untouched.
std::uint16_t lookupval(float in, float* out);

}  // namespace tavix::engine
