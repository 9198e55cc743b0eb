#pragma once
// The camera speed of the move, the ramp ends of camera-speed points and the
// test that waypoint times increase.

#include <cstdint>

namespace tavix::engine {

// Kinds 29 and 30 (in run states 0..2) set one camera value of the move
// record; every other kind sets the move's camera speed (frames per second)
// and the camera-axis mode, and while shooting sends the mode at once.
std::uint16_t setcamvel(std::int16_t kind, const float* v);
// The move's camera speed; the kind is ignored.
std::uint16_t getcamvel(std::int16_t kind, float* out);

// sel 0: the frame where the current camera-speed point's ramp begins, never
// below the point's own frame. Other selectors change nothing.
std::uint16_t setrampend(std::int16_t sel, const float* v);
std::uint16_t getrampend(std::int16_t sel, float* out);

// 0 when every waypoint has a time and the times increase; 5 for a waypoint
// without a time, 16 for a time not greater than the one before.
std::uint16_t checktimes();

}  // namespace tavix::engine
