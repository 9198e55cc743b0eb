#pragma once
// What the per-axis curve fitter reads of the engine's settings, and the small
// working state it keeps during one fit. The fitters take both explicitly so
// that they run on plain arrays, without the move, in tests and benchmarks.
//
// Units: times are normalised move time (0 at the first waypoint, 1 at the
// last); positions are the axis's internal units; velocities and
// accelerations are per unit of normalised time.

#include <cstdint>
#include <span>

#include "common/engine_error.h"

namespace tavix::engine {

// Per-axis fairing tables, indexed by axis number. An axis outside the tables
// fairs with shape 0 and exponentials of 1.
struct FairingTables {
  std::span<const float> uptype;  // shape of the up fairing (leaving a waypoint)
  std::span<const float> dntype;  // shape of the down fairing (arriving)
  // Exponential factors; a 0.0 entry means 1.0 and is rewritten as 1.0 the
  // first time a fairing of that axis is built.
  std::span<float> expup;
  std::span<float> expdn;
};

// Axis type value of a Master axis (target tracking and independent).
inline constexpr std::int32_t kAxisTypeMaster = 5;

struct FitSettings {
  int curvetype = 0;            // job flag 17
  bool no_fairings = false;     // job flag 3: no fairing segments, no end slope rules
  bool holds = false;           // job flag 7: equal positions make a hold
  bool fair_percent = false;    // job flag 13: fairings in percent (clear: frames)
  bool autofocus = false;       // job flag 25
  bool autoexp = false;         // job flag 30
  int velocity_fit = 0;         // job flag 26: velocity-specified fitting of horizon / Master axes
  int track_axis = -1;          // the rig's autofocus track axis, -1 none
  int horizon_axis = -1;        // the rig's roll (horizon) axis, -1 none
  std::span<const std::int32_t> axis_types;  // type value of each axis
  float move_frames = 0.0f;     // last waypoint time - first waypoint time, frames
  float tick_period_secs = 0.02f;
  FairingTables fairing;
};

// Working state of one fit: whether a virtual axis is being fitted, and the
// first reason a fit failed.
struct FitState {
  int cartfit = 0;   // 1 while a virtual (Cartesian) axis is fitted
  int curcart = 0;   // the virtual axis being built, for log lines
  EngineError status = E_OK;

  void fail(EngineError e) {
    if (status == E_OK) status = e;
  }
  void reset() { *this = FitState{}; }
};

}  // namespace tavix::engine
