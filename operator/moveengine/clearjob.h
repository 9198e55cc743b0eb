#pragma once
// Frees the whole job: every curve, waypoint, camera-speed point and bezier
// path. Keeps the camera speed, the job flags (but flag 2), the axis defaults
// and the lock state.

#include <cstdint>

namespace tavix::engine {

std::uint16_t clearjob();

}  // namespace tavix::engine
