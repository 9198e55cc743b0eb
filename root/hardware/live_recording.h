#pragma once
// Recording live moves: while shooting, every axis in mimic learn (mimic
// states 1 and 2) is sampled every g + 1 ticks into a buffer of four
// samples; every third sample closes a cubic through the last four, appended
// to the axis's mimic move (its recorded curve on the move clock), so one
// sample is shared by neighbouring segments. At a stop the move is closed to
// the move's end. The host reads the recorded moves back in the idle states.
//
// The sample buffers are fixed per axis (no allocation on the tick); each
// segment is one small block, taken once every 3(g + 1) ticks.
//
// posrecs_ini runs on the host-link thread while the run is idle (the move
// is set up); recordaxes and mimlearn_stopaxes on the tick thread.

#include <array>
#include <cstdint>

#include "root/core/state/plan_services.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

class LiveRecorder final : public root::LiveRecordingSetup {
 public:
  explicit LiveRecorder(root::CoreState& s) : s_(s) {}

  // A new move: the learning axes' buffers are made ready and the mimic
  // moves they will replace are freed.
  void posrecs_ini(int granularity) override;
  // Cartesian values in mimic learn are not recorded in this build.
  void cartposrecs_ini(int /*granularity*/) override {}

  // One tick's sampling (run states 7 shooting, 8 and 9 finishing a segment).
  void recordaxes();
  // Closes every learning axis's move at a stop: its last segment reaches
  // move time 1.0. Returns 12 when a learning axis recorded nothing, else 0.
  std::int16_t mimlearn_stopaxes();

  int granularity() const { return g_; }
  bool learning(int axis) const { return learning_[static_cast<std::size_t>(axis)]; }

 private:
  bool own_controller(int axis) const;

  root::CoreState& s_;
  int g_ = 2;
  std::array<bool, root::kMaxAxes> learning_{};
  std::array<std::array<std::int32_t, 4>, root::kMaxAxes> posrecs_{};
  std::int16_t index_ = 0;
  std::int16_t counter_ = 0;
};

}  // namespace tavix::hw
