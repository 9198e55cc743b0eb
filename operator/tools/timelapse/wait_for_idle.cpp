/*
 * Polls a run state until it reads 1 or the polls run out.
 */
#include "operator/tools/timelapse/wait_for_idle.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "operator/link/ctl_wrappers.h"

namespace tavix::tools {

bool wait_for_idle(const std::function<int()>& run_state, const std::function<void()>& pause) {
  if (!run_state) return false;
  for (int polls = 0;; ++polls) {
    if (run_state() == 1) return true;
    // Tested after the read, so the last pause is still followed by a read.
    if (polls >= kIdlePolls) return false;
    if (pause) pause();
  }
}

bool wait_for_idle() {
  return wait_for_idle(
      [] {
        std::int16_t state = -1;
        // A failed read becomes -1, which counts as not idle and keeps the polling going.
        return link::ctl_get_run_state(&state) == 0 ? static_cast<int>(state) : -1;
      },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

}  // namespace tavix::tools
