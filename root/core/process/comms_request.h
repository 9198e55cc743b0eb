#pragma once
// The small request hand-off guarded by the Comms Semaphore: a device request
// handler posts a request and polls for an answer that a serving thread would
// leave in the same slot. The real-time controller has no such server, so
// every request ends in the time-out (about 20,000 kernel ticks) and callers
// treat the 1 as a failed device exchange.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/rtk/clock.h"

namespace tavix::root {

// Polls of 5 kernel ticks before a request gives up (passed after the 4002nd).
inline constexpr int kCommsPollLimit = 4000;
inline constexpr std::uint64_t kCommsPollTicks = 5;

struct CommsSlot {
  std::atomic<const std::uint8_t*> comms_req_ptr{nullptr};
  std::atomic<std::uint32_t> comms_req_len{0};
  std::atomic<std::int32_t> comms_pending{0};
  std::atomic<std::int32_t> comms_answers{0};
  std::atomic<rtk::KernelTime> last_request{0};
  std::atomic<rtk::KernelTime> last_timeout{0};
  std::atomic<std::uint8_t> last_code{0};  // first byte of the last request
  void reset();
};

CommsSlot& comms_slot();

// Posts request (request_len bytes) and waits for an answer, copying at most
// answer_capacity bytes of it. 0 when an answer came, 1 on time-out. The
// device argument is not used. Waits on `clock` (null: the process's clock).
int commsrequest(int device, const std::uint8_t* request, std::uint32_t request_len, std::uint8_t* answer,
                 std::size_t answer_capacity, rtk::Clock* clock = nullptr);

}  // namespace tavix::root
