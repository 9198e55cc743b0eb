#pragma once
// Per-axis retiming: the whole move re-timed so that one axis runs every
// segment between two waypoints as fast as its limits allow (an up fairing,
// a stretch at run speed, a down fairing); a segment in which the axis stands
// still keeps its length as a hold. Window thread only.

#include <cstdint>

namespace tavix::engine {

// Rewrites every waypoint's time after the first and the axis's up and down
// fairings (frames). 2 for an axis outside the move, 12 for limits that give
// no speed (zero velocity, run factor, acceleration or frame rate); the
// mutator guards first (10, 57). Sets `needmove`.
std::uint16_t axisretime(std::int16_t axis);

}  // namespace tavix::engine
