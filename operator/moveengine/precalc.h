#pragma once
// Job recalculation: every curve of the move rebuilt from its waypoints when
// the move has changed, in a fixed order: the notional curves of the lens
// and camera (autofocus points, follow focus, zoom, iris, horizon, camera
// speed), the stereo values, every axis's fitted curve, the start of the
// mimic moves, the target-tracking curves and the host's evaluators.

#include <cstdint>

namespace tavix::engine {

// 0 at once when nothing changed. Failures: 3 fewer than two waypoints, 16 a
// run range outside 0..1, 1 a curve that could not be built, or the status of
// the waypoint check or the target-tracking stage; a failed run leaves the
// move marked as changed and the evaluators of the previous run.
std::uint16_t precalc();

}  // namespace tavix::engine
