#pragma once
// The controller's queue of log lines: 16 slots of 120 bytes, at most 15
// lines waiting (one slot always free). Every thread may write; the host-link
// thread takes one line per reply. Writers are kept apart by a lock; the
// reader needs none (it only moves the tail).

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace tavix::root {

inline constexpr int kRingSlots = 16;
inline constexpr int kRingLineBytes = 120;
static_assert((kRingSlots & (kRingSlots - 1)) == 0, "slot index wraps with a mask");

class MsgRing {
 public:
  // Queues a line; a line of 120 or more characters is first cut to 119 in
  // the caller's buffer. 1 when queued, 0 when the ring was full.
  int put(char* line);
  // Takes the oldest line into dest (at most min(capacity, 120) bytes with
  // its zero byte). Bytes written including the zero byte; 0 when none waits.
  int get(char* dest, int capacity);
  // Lines waiting.
  int waiting() const;
  void reset();

 private:
  std::array<std::array<char, kRingLineBytes>, kRingSlots> lines_{};
  std::atomic<std::uint32_t> head_{0};  // slot of the newest line
  std::atomic<std::uint32_t> tail_{0};  // slot of the last line taken
  std::mutex writers_;
};

}  // namespace tavix::root
