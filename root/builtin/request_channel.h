#pragma once
// The built-in core's single-slot request channel, in place of a kernel
// mailbox between the operator program's window thread and a thread of the
// core. The sender posts a message and waits (polling every millisecond,
// 2001 times at most) for the answer; the receiver takes the message and
// posts the answer. One message is in flight at a time.
//
// A sender whose answer never comes gives up: the time-out line is logged
// and the request ends with status 12. It does not end the program: the
// operator keeps the rig and the move.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/rtk/clock.h"

namespace tavix::builtin {

inline constexpr int kChannelPolls = 2001;
inline constexpr std::uint64_t kChannelPollTicks = 1 * rtk::kTicksPerMs;
// Status of a request that timed out.
inline constexpr int kChannelTimeout = 12;

class RequestChannel {
 public:
  // Polls sleep on `clock` (null: the process's clock).
  explicit RequestChannel(rtk::Clock* clock = nullptr) : clock_(clock) {}

  // Posts `length` bytes and waits for the answer, of which at most
  // answer_size bytes are copied into `answer`. 0, or 12 after the time-out.
  int win_channel_send(int handle, const void* message, std::size_t length, void* answer, std::size_t answer_size);
  // -1 when nothing is pending and `wait` is 0; otherwise waits (asleep)
  // until a message is pending and copies at most size bytes of it. Returns
  // the bytes copied. A stopped process ends the wait with -1.
  int win_channel_receive(int wait, void* buffer, std::size_t size);
  // Posts the answer bytes and the value for the waiting sender; returns 1.
  int win_channel_answer(int handle, std::int32_t value, const void* bytes, std::size_t length);

  // The value of the last answer taken.
  std::int32_t last_value() const { return value_.load(); }
  int pending() const { return pending_.load(); }

 private:
  rtk::Clock& clock() { return clock_ != nullptr ? *clock_ : rtk::system_clock(); }

  rtk::Clock* clock_;
  std::mutex mutex_;  // guards the bytes; the flags say whose turn it is
  std::condition_variable posted_;  // a message came for the receiver
  std::vector<std::uint8_t> message_;
  std::vector<std::uint8_t> answer_;
  std::atomic<int> pending_{0};     // messages posted and not yet taken
  std::atomic<bool> taken_{false};  // the receiver holds the current message
  std::atomic<bool> answered_{false};
  std::atomic<std::int32_t> value_{0};
};

}  // namespace tavix::builtin
