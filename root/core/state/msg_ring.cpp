#include "root/core/state/msg_ring.h"

#include <cstring>

namespace tavix::root {

int MsgRing::put(char* line) {
  if (std::strlen(line) >= static_cast<std::size_t>(kRingLineBytes)) line[kRingLineBytes - 1] = '\0';
  std::lock_guard<std::mutex> lock(writers_);
  const std::uint32_t next = (head_.load(std::memory_order_relaxed) + 1) & (kRingSlots - 1);
  if (next == tail_.load(std::memory_order_acquire)) return 0;
  std::strcpy(lines_[next].data(), line);
  head_.store(next, std::memory_order_release);
  return 1;
}

int MsgRing::get(char* dest, int capacity) {
  const std::uint32_t head = head_.load(std::memory_order_acquire);
  std::uint32_t tail = tail_.load(std::memory_order_relaxed);
  if (head == tail) return 0;
  if (capacity > kRingLineBytes) capacity = kRingLineBytes;
  if (capacity <= 0) return 0;
  tail = (tail + 1) & (kRingSlots - 1);
  const char* src = lines_[tail].data();
  int n = 0;
  while (n < capacity - 1 && src[n] != '\0') {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = '\0';
  tail_.store(tail, std::memory_order_release);
  return n + 1;
}

int MsgRing::waiting() const {
  return static_cast<int>((head_.load() - tail_.load()) & (kRingSlots - 1));
}

void MsgRing::reset() {
  std::lock_guard<std::mutex> lock(writers_);
  head_.store(0);
  tail_.store(0);
  for (auto& l : lines_) l.fill('\0');
}

}  // namespace tavix::root
