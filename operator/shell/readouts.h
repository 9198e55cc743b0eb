#pragma once
// What an axis readout shows in place of the axis' own value: on the
// Cartesian displays the Cartesian value the rig model gives the axis' joystick
// while a Cartesian control mode is on, on the Cartesian rows of display 3 the
// row's Cartesian value, and for a focus, zoom or iris axis linked to a lens
// control the notional value of that control, each in its colour family.
//
// Window thread (the poll's).

#include <cstdint>
#include <functional>
#include <span>

#include "common/axisdata.h"
#include "operator/shell/poll.h"

namespace tavix::shell {

// Display kinds of the main area that the readouts tell apart.
inline constexpr int kCartesianRowsDisplay = 3;
// Readout rows that display 3 can show as Cartesian values.
inline constexpr int kCartesianReadoutRows = 16;
// Engine type bits of lens axes.
inline constexpr std::int32_t kFocusAxisType = 32, kZoomAxisType = 64, kIrisAxisType = 128;
// The Cartesian value a rig's roll joystick drives: its readout is marked
// Cartesian but keeps the axis' own value.
inline constexpr int kRollCartValue = 8;

struct ReadoutSources {
  int display = 0;   // the main display kind
  int cart_mode = 0; // the job's Cartesian control mode, 0 off
  // The axis' engine record (type bits, lens link kind and index), or null.
  const Axisdata* record = nullptr;
  float own = 0;     // the axis' own reading
  std::span<const float> cart;      // the Cartesian values
  std::span<const float> notional;  // the notional values
  // The rig model's Cartesian value for an axis' joystick in a mode: replaces
  // the index and answers true, or false when the axis has none.
  std::function<bool(std::int16_t& index, int mode)> cart_index;
};

// True (with `out` filled) when readout `axis` shows something other than
// the axis' own value in the plain colours.
bool map_readout(int axis, const ReadoutSources& in, ReadoutValue& out);

}  // namespace tavix::shell
