#pragma once
// Counting semaphores with a maximum count and first-in first-out waiters.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/rtk/object.h"

namespace tavix::rtk {

class Semaphore final : public Object {
 public:
  Semaphore(int initial_units, int max_units) : units_(initial_units), max_(max_units) {}
  ObjectKind kind() const override { return ObjectKind::Semaphore; }

  // Adds units; false (nothing added) when the count would pass its maximum.
  bool release(int units = 1);
  // Takes one unit, waiting up to timeout_ms (0: do not wait; negative: for
  // ever). False on time-out. Waiters are served in arrival order.
  bool wait(int timeout_ms);
  int units() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int units_;
  int max_;
  std::uint64_t next_ticket_ = 0;  // arrival order of waiters
  std::uint64_t serving_ = 0;
  std::vector<std::uint64_t> skipped_;  // tickets that gave up before their turn
};

}  // namespace tavix::rtk
