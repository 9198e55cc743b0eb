#pragma once
// Real times of the camera-speed points: the seconds of shooting at which the
// move reaches each point's frame under the move's camera speed curve.

#include <cstdint>

namespace tavix::engine {

// *v on entry not 0: the current point's real time (2 when there is none).
// *v == 0: computes the real time of every point again and leaves *v at 0.
std::uint16_t get_speed_point_realtime(float* v);

}  // namespace tavix::engine
