#pragma once
// Mimic following: an axis in mimic learn or driven by its controller (mimic
// states 1, 2 and 4) takes its demand from its mimic controller, a second
// axis turned by hand or an encoder: the controller's position (averaged
// over the axis's mimic window, less the offset taken when the run started,
// times the mimic scaling), or for an Encoder Vel. axis the live velocity
// that live control builds from the controller. In mimic state 2 the
// controller adds to the axis's own curve. A lookup axis (type code 2) plays
// its lookup curve at its controlling axis's position. The result is held
// inside the axis's end positions.
//
// The controller's demand is read every tick, so the axis stops when its
// controller stops: nothing here keeps an axis moving on its own.
//
// Tick thread only (the evaluators' mimic question and the tick's start).

#include <array>
#include <cstdint>
#include <optional>

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

class LiveControl;

class MimicFollow final : public root::ForwardingEvaluators {
 public:
  // `inner` answers every other evaluator question and gives an axis's own
  // curve; `live` gives the hand-held positions.
  MimicFollow(root::CoreState& s, LiveControl& live, root::AxisEvaluators& inner)
      : root::ForwardingEvaluators(inner), s_(s), live_(live) {}

  // A run that has just become ready to shoot takes its mimic offsets.
  void begin_tick(const root::AxisTables& axes) override;
  std::optional<std::int32_t> mimic_follow(int axis, double t, const root::AxisTables& axes) override;

  // The offsets a run starts from: an axis in mimic state 2 following
  // another axis's position starts from that axis's present demand.
  void mimicaddinit();
  // The demand of an axis that follows its mimic controller (counts).
  std::int32_t mimicpos(int axis, double t);

  std::int32_t mimicoffset(int axis) const { return mimicoffset_[static_cast<std::size_t>(axis)]; }

 private:
  // The axis's own evaluator at t: the curve it would play without mimic.
  std::int32_t own(int axis, double t);
  // Limits the result to the axis's end positions (logged once a second).
  std::int32_t end_positions(int axis, std::int32_t counts);
  bool first_tick_of_second() const;

  root::CoreState& s_;
  LiveControl& live_;
  std::array<std::int32_t, root::kMaxAxes> mimicoffset_{};
  // An Encoder Vel. axis uses its mimic window once a run; kept here so the
  // axis record the host shares is never written.
  std::array<bool, root::kMaxAxes> window_spent_{};
  int last_state_ = -1;
};

}  // namespace tavix::hw
