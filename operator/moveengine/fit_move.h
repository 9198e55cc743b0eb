#pragma once
// Per-axis curve fitting of the engine's move: the points of one axis
// collected from the waypoints, the fitting settings taken from the job flags,
// the rig and the axis setup, and the fitted curve stored with the move.

#include <cstdint>
#include <span>
#include <vector>

#include "operator/moveengine/fit_axis.h"

namespace tavix::engine {

// Work arrays of one axis, one entry per point.
struct AxisPoints {
  std::vector<float> times;  // normalised move time
  std::vector<float> positions, tension, gradient, upfair, downfair;
  std::vector<std::int32_t> fairflag;
};

// Collects the points of `axis`: every waypoint whose position of the axis is
// set and whose skip byte is 0, in list order; with `hold_frames` a waypoint
// holding for some frames adds a second point at its time plus the hold. The
// tension (per second, turned into per move) travels only for curve types 5,
// 6 and 7, the gradient only for type 6. E_AXIS for an axis the move lacks.
EngineError collect_axis_points(int axis, bool hold_frames, AxisPoints& out);

// Fits `axis` of the engine's move with its curve type. `ratio`, one value
// per collected point, shapes exponential fairings (job flag 30).
FitResult fit_move_axis(int axis, bool hold_frames = false, std::span<const float> ratio = {});

// Fits `axis` and stores the curve as the axis's fitted curve (the old one is
// freed first; on failure the axis is left without a curve). Returns the
// status, also kept as the engine status.
std::uint16_t refit_axis(int axis, bool hold_frames = false, std::span<const float> ratio = {});

}  // namespace tavix::engine
