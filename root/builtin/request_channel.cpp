/*
 * Hands one message at a time from a sending thread to a receiving one and its answer back,
 * through two byte buffers and a set of atomic flags. A send raises pending_ and then polls
 * answered_; a receive sets taken_; an answer clears pending_ and raises answered_. Both buffers
 * are rewritten by the next send, so sends must not overlap.
 */
#include "root/builtin/request_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "root/builtin/root_out.h"

namespace tavix::builtin {

int RequestChannel::win_channel_send(int /*handle*/, const void* message, std::size_t length, void* answer,
                                     std::size_t answer_size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* p = static_cast<const std::uint8_t*>(message);
    message_.assign(p, p + (p != nullptr ? length : 0));
    answer_.clear();
    answered_.store(false);
    taken_.store(false);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.store(1);
  }
  posted_.notify_all();
  for (int poll = 0; poll < kChannelPolls; ++poll) {
    if (answered_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t n = std::min(answer_size, answer_.size());
      if (n > 0 && answer != nullptr) std::memcpy(answer, answer_.data(), n);
      answered_.store(false);
      return 0;
    }
    clock().sleep_ticks(kChannelPollTicks);
  }
  // Nobody answered: withdraw the message so a late receiver does not take it.
  pending_.store(0);
  win_print_message("W: Message Send Timeout more than 20 seconds\n");
  return kChannelTimeout;
}

int RequestChannel::win_channel_receive(int wait, void* buffer, std::size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  // pending_ stays 1 until the answer, so taken_ keeps a second receive from getting the same
  // message again.
  while (pending_.load() == 0 || taken_.load()) {
    if (wait == 0 || rtk::stop_requested()) return -1;
    // Woken by a post; the time-out only lets a stop be seen.
    posted_.wait_for(lock, std::chrono::milliseconds(20));
  }
  // A message longer than the buffer is cut: 100 bytes into 64 copies and returns 64.
  const std::size_t n = std::min(size, message_.size());
  if (n > 0 && buffer != nullptr) std::memcpy(buffer, message_.data(), n);
  taken_.store(true);
  return static_cast<int>(n);
}

int RequestChannel::win_channel_answer(int /*handle*/, std::int32_t value, const void* bytes, std::size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    answer_.assign(p, p + (p != nullptr ? length : 0));
    value_.store(value);
  }
  // Cleared before answered_ is raised: the other way round, the sender could post its next
  // message and have it withdrawn here.
  pending_.store(0);
  answered_.store(true);
  std::this_thread::yield();
  return 1;
}

}  // namespace tavix::builtin
