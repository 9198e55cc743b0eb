#pragma once
// Lengthening a move at the current waypoint, and turning the last go-to
// into a two-waypoint move.

#include <cstdint>

namespace tavix::engine {

// dt frames: > 0 inserted after the current waypoint, <= 0 before it. The
// caller has put a waypoint on that side (the move-extension command inserts
// a pair around the frame first). Values on each side keep the slope the
// curves had at the current waypoint. 57 on a locked move; 2 without a
// current waypoint or a neighbour on the insertion side; 16 for a move
// without a time span (all unchanged).
std::uint16_t inserttime(float dt);

// The first waypoint at frame 0, the last at the go-to's length in frames,
// the go-to's start and end positions and fairing for every active axis of
// a positional kind. 57 on a locked move, 3 without waypoints.
std::uint16_t gototomove();

}  // namespace tavix::engine
