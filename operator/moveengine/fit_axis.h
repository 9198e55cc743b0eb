#pragma once
// Per-axis curve fitting: turns the waypoint values of one axis (or one
// virtual axis) into a chain of segments over normalised move time 0..1. The
// curve type of the settings selects the method.

#include <cstdint>
#include <span>

#include "operator/moveengine/fit_settings.h"
#include "root/curves/cseg.h"

namespace tavix::engine {

// One entry per waypoint, index 0 the first waypoint.
struct AxisInputs {
  std::span<const float> times;      // normalised, strictly increasing, 0 .. 1
  std::span<const float> positions;  // internal units
  // Velocity wanted at each waypoint; a blank entry is computed, and some
  // curve types write the computed velocity back into it. May be empty.
  std::span<float> tension;
  // Per-waypoint acceleration factor of the quintic types; blanks written back.
  // May be empty.
  std::span<float> gradient;
  std::span<const float> ratio;      // autoexp values; empty: none
  std::span<const float> upfair;     // fairing leaving each waypoint (velocities for type 100)
  std::span<const float> downfair;   // fairing arriving at each waypoint
  std::span<const std::int32_t> fairflag;  // curve reversal: 0 run on, 1 may break, 2 special
  int axis = 0;                      // -1 for a virtual axis
};

struct FitResult {
  root::CsegChain chain;
  // E_OK with a chain; else why there is none: E_NOMEMORY, E_TIMES (times not
  // strictly increasing), E_BADMOVE (no waypoints, a non-finite value, a
  // curve type that cannot take this many waypoints, an unsolvable fit).
  EngineError status = E_OK;
};

// Fits one axis. A single waypoint gives one constant segment over 0..1.
FitResult fitaxis(const AxisInputs& in, const FitSettings& s, FitState& st);

}  // namespace tavix::engine
