#pragma once
// The external camera's run line: a general-purpose output of an axis board
// (the external camera record's output board and port) that starts and stops
// a camera with its own motor. The run-state machine asks for run or stop;
// every tick the line follows the request: held active (cleared) while the
// camera runs, or, for the pulse kinds (2 and 3), pulsed for the record's
// pulse length at the start and (kind 2) at the stop. Kind 0 is no external
// camera.
//
// The request may come from the host link's thread (a stop command) while the
// tick reads it; everything else runs on the tick.

#include <atomic>
#include <cstdint>
#include <functional>

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

class ExtCameraLine final : public root::ExternalCamera {
 public:
  // Drives the board's output: set (inactive) or cleared (active).
  using Output = std::function<void(int board, int port, bool set)>;
  explicit ExtCameraLine(root::CoreState& s) : s_(s) {}
  void set_output(Output out) { out_ = std::move(out); }

  void setextcamrun(int request) override;
  bool extcam_stop_due(int ncycles) override;
  void extcam_stop() override;
  void extcam_tick() override;

  int request() const { return request_.load(std::memory_order_relaxed); }
  int output_state() const { return output_state_; }
  void reset();

 private:
  int kind() const;
  void drive(bool set);

  root::CoreState& s_;
  Output out_;
  std::atomic<int> request_{0};
  int last_request_ = 0;
  int pulse_ = 0;  // ticks left of the pulse under way
  int output_state_ = 0;
};

}  // namespace tavix::hw
