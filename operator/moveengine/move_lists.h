#pragma once
// Creating, linking and deleting the records of the move. Every entry
// follows the move engine's calling convention (move_state.h); the list
// operations are mutators and keep the current record across calls.

#include <cstdint>

#include "operator/moveengine/move_records.h"

namespace tavix::engine {

// A new blank waypoint with its six per-axis arrays, not linked; null with
// status 57 on a locked move or 1 when any allocation fails (then nothing of
// it is kept).
WaypPtr wayp_new();
// Appends a waypoint after the last one, with the axis fairing defaults, and
// makes it current.
std::uint16_t addwayp();
// Inserts a waypoint before the current one, with copies of its fairings,
// and makes it current.
std::uint16_t inswayp();
// Deletes the current waypoint; its successor becomes current, or its
// predecessor when it was the last. 2 when there is no current waypoint.
std::uint16_t delwayp();

// A new camera-speed point (rampend and speed blank), not linked; null with
// status 1 when memory runs out.
SpntPtr speedpnt_new();
std::uint16_t addspnt();
std::uint16_t insspnt();
std::uint16_t delspnt();

// A new bezier point (magnitude 0.3), not linked; null with status 1 when
// memory runs out. bezpnt_newvel makes a velocity-profile point (kind 2).
BezPtr bezpnt_new();
BezPtr bezpnt_newvel();

}  // namespace tavix::engine
