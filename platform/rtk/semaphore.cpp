#include "platform/rtk/semaphore.h"

#include <chrono>

namespace tavix::rtk {

bool Semaphore::release(int units) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (units < 0 || units_ + units > max_) return false;
    units_ += units;
  }
  cv_.notify_all();
  return true;
}

bool Semaphore::wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  auto ready = [&] { return serving_ == ticket && units_ > 0; };
  bool got;
  if (timeout_ms < 0) {
    cv_.wait(lock, ready);
    got = true;
  } else {
    got = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  // Whether served or timed out, this ticket leaves the queue.
  if (got) --units_;
  if (serving_ == ticket) {
    ++serving_;
  } else {
    // Timed out behind others: skip this ticket when its turn comes.
    skipped_.push_back(ticket);
  }
  while (!skipped_.empty()) {
    bool advanced = false;
    for (auto it = skipped_.begin(); it != skipped_.end(); ++it) {
      if (*it == serving_) {
        ++serving_;
        skipped_.erase(it);
        advanced = true;
        break;
      }
    }
    if (!advanced) break;
  }
  lock.unlock();
  cv_.notify_all();
  return got;
}

int Semaphore::units() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return units_;
}

}  // namespace tavix::rtk
