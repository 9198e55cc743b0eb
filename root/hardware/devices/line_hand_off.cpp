#include "root/hardware/devices/line_hand_off.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace tavix::hw {

HandedOffLine::HandedOffLine(DeviceLine& inner) : inner_(inner) {
  for (std::size_t i = 0; i < kPieces; ++i) ring_[i].seq.store(i, std::memory_order_relaxed);
  thread_ = std::thread([this] { run(); });
  (void)::pthread_setname_np(thread_.native_handle(), "DisplayLine");
}

HandedOffLine::~HandedOffLine() {
  {
    std::lock_guard<std::mutex> lock(wake_);
    stop_ = true;
  }
  woken_.notify_one();
  thread_.join();
  (void)pass_on();  // what came after the thread's last pass
}

void HandedOffLine::write(int slot, const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  if (left == 0) return;
  while (left > 0) {
    const std::size_t n = std::min(left, kPieceBytes);
    if (!push(slot, data, n)) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      break;  // the rest of a line is no use without its start
    }
    data += n;
    left -= n;
  }
  // The thread sleeps only once the lines have stopped: the first line after
  // that wakes it. Its idle flag is raised before it looks at the ring one
  // last time, and the piece above went in before the flag is read here (all
  // four in one order, seq_cst), so one of the two always sees the other.
  if (idle_.load(std::memory_order_seq_cst)) {
    std::lock_guard<std::mutex> lock(wake_);
    woken_.notify_one();
  }
}

bool HandedOffLine::push(int slot, const std::uint8_t* data, std::size_t n) {
  std::size_t at = write_at_.load(std::memory_order_relaxed);
  for (;;) {
    Piece& p = ring_[at & (kPieces - 1)];
    const std::size_t seq = p.seq.load(std::memory_order_acquire);
    const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(at);
    if (diff == 0) {
      if (write_at_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        p.slot = static_cast<std::int16_t>(slot);
        p.length = static_cast<std::uint16_t>(n);
        std::memcpy(p.bytes.data(), data, n);
        p.seq.store(at + 1, std::memory_order_seq_cst);
        return true;
      }
    } else if (diff < 0) {
      return false;  // full: the reader has not freed this cell yet
    } else {
      at = write_at_.load(std::memory_order_relaxed);
    }
  }
}

bool HandedOffLine::pop(Piece& out) {
  Piece& p = ring_[read_at_ & (kPieces - 1)];
  if (p.seq.load(std::memory_order_acquire) != read_at_ + 1) return false;
  out.slot = p.slot;
  out.length = p.length;
  std::memcpy(out.bytes.data(), p.bytes.data(), p.length);
  p.seq.store(read_at_ + kPieces, std::memory_order_release);
  ++read_at_;
  return true;
}

bool HandedOffLine::ring_empty() const {
  return ring_[read_at_ & (kPieces - 1)].seq.load(std::memory_order_seq_cst) != read_at_ + 1;
}

int HandedOffLine::pass_on() {
  std::lock_guard<std::mutex> lock(pass_);
  Piece piece;
  int passed = 0;
  while (pop(piece)) {
    inner_.write(piece.slot, std::string(reinterpret_cast<const char*>(piece.bytes.data()), piece.length));
    ++passed;
  }
  return passed;
}

void HandedOffLine::run() {
  using Clock = std::chrono::steady_clock;
  // No line yet: asleep until the first one.
  auto last_line = Clock::now() - std::chrono::milliseconds(kIdleAfterMs);
  std::unique_lock<std::mutex> lock(wake_);
  while (!stop_) {
    lock.unlock();
    const bool passed = pass_on() > 0;
    lock.lock();
    const auto now = Clock::now();
    if (passed) last_line = now;
    if (now - last_line < std::chrono::milliseconds(kIdleAfterMs)) {
      woken_.wait_for(lock, std::chrono::milliseconds(kPassMs), [this] { return stop_; });
      continue;
    }
    idle_.store(true, std::memory_order_seq_cst);
    bool empty = false;
    {
      std::lock_guard<std::mutex> pass(pass_);
      empty = ring_empty();
    }
    if (empty) woken_.wait(lock, [this] {
      if (stop_) return true;
      std::lock_guard<std::mutex> pass(pass_);
      return !ring_empty();
    });
    idle_.store(false, std::memory_order_seq_cst);
    last_line = Clock::now();
  }
}

}  // namespace tavix::hw
