#include "platform/rtk/console.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace tavix::rtk {

namespace {

std::mutex g_mutex;  // the sink, and one direct write at a time
std::function<void(std::string_view)> g_sink;

void write_out(const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console loses the line; nothing else can be done
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The hand-off: lines waiting for the console thread.
class ConsoleRing {
 public:
  // A piece of a line: longer text goes as several, one after another.
  static constexpr std::size_t kPieceBytes = 256;
  // Lines waiting at most: a burst of a few seconds of one line a tick.
  static constexpr std::size_t kPieces = 256;
  static constexpr int kPassMs = 5;
  static constexpr int kIdleAfterMs = 100;

  bool running() const { return running_.load(std::memory_order_acquire); }

  void start() {
    std::lock_guard<std::mutex> lock(life_);
    if (thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> wake(wake_);
      stop_ = false;
    }
    thread_ = std::thread([this] { run(); });
    (void)::pthread_setname_np(thread_.native_handle(), "Console");
    running_.store(true, std::memory_order_release);
  }

  void stop() {
    std::lock_guard<std::mutex> lock(life_);
    if (!thread_.joinable()) return;
    running_.store(false, std::memory_order_release);
    {
      std::lock_guard<std::mutex> wake(wake_);
      stop_ = true;
    }
    woken_.notify_one();
    thread_.join();
    pass_on();  // what came after the thread's last pass
  }

  // The whole text, or none of it when the ring cannot hold it.
  bool put(std::string_view text) {
    const std::size_t pieces = (text.size() + kPieceBytes - 1) / kPieceBytes;
    {
      std::lock_guard<std::mutex> lock(ring_m_);
      if (pieces > kPieces - count_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      for (std::size_t k = 0; k < pieces; ++k) {
        Piece& p = ring_[(head_ + count_) % kPieces];
        p.length = std::min(kPieceBytes, text.size() - k * kPieceBytes);
        std::memcpy(p.bytes.data(), text.data() + k * kPieceBytes, p.length);
        ++count_;
      }
    }
    // The thread sleeps only after a quiet spell: the first line after it
    // wakes it (the flag is read after the line went in, and the thread
    // raises it before its last look at the ring, both under ring_m_).
    if (idle_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> wake(wake_);
      woken_.notify_one();
    }
    return true;
  }

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Piece {
    std::size_t length = 0;
    std::array<char, kPieceBytes> bytes{};
  };

  // Writes out every piece waiting; whether there were any.
  bool pass_on() {
    bool any = false;
    Piece piece;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(ring_m_);
        if (count_ == 0) break;
        piece.length = ring_[head_].length;
        std::memcpy(piece.bytes.data(), ring_[head_].bytes.data(), piece.length);
        head_ = (head_ + 1) % kPieces;
        --count_;
      }
      any = true;
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_sink) {
        g_sink(std::string_view(piece.bytes.data(), piece.length));
      } else {
        write_out(piece.bytes.data(), piece.length);
      }
    }
    const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
    if (dropped != reported_) {
      char note[96];
      const int n = std::snprintf(note, sizeof note, "(%llu console lines dropped: the console was behind)\n",
                                  static_cast<unsigned long long>(dropped - reported_));
      reported_ = dropped;
      std::lock_guard<std::mutex> lock(g_mutex);
      write_out(note, static_cast<std::size_t>(n));
    }
    return any;
  }

  bool ring_empty() {
    std::lock_guard<std::mutex> lock(ring_m_);
    return count_ == 0;
  }

  void run() {
    using Clock = std::chrono::steady_clock;
    // No line yet: asleep until the first one.
    auto last_line = Clock::now() - std::chrono::milliseconds(kIdleAfterMs);
    std::unique_lock<std::mutex> lock(wake_);
    while (!stop_) {
      lock.unlock();
      const bool passed = pass_on();
      lock.lock();
      if (passed) last_line = Clock::now();
      if (Clock::now() - last_line < std::chrono::milliseconds(kIdleAfterMs)) {
        woken_.wait_for(lock, std::chrono::milliseconds(kPassMs), [this] { return stop_; });
        continue;
      }
      {
        std::lock_guard<std::mutex> ring(ring_m_);
        idle_.store(true, std::memory_order_release);
      }
      woken_.wait(lock, [this] { return stop_ || !ring_empty(); });
      idle_.store(false, std::memory_order_release);
      last_line = Clock::now();
    }
  }

  std::mutex ring_m_;
  std::array<Piece, kPieces> ring_{};
  std::size_t head_ = 0, count_ = 0;
  std::atomic<std::uint64_t> dropped_{0};
  std::uint64_t reported_ = 0;  // the console thread's, and stop()'s after it

  std::mutex life_;
  std::mutex wake_;
  std::condition_variable woken_;
  bool stop_ = false;
  std::atomic<bool> idle_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// Never destroyed: a thread may still print while the process ends.
ConsoleRing& ring() {
  static auto* r = new ConsoleRing;
  return *r;
}

}  // namespace

void console_write(std::string_view text) {
  if (ring().running() && ring().put(text)) return;
  if (ring().running()) return;  // dropped, and counted
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(text);
    return;
  }
  write_out(text.data(), text.size());
}

void set_console_sink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

void console_hand_off() {
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit([] { console_flush(); }); });
  ring().start();
}

void console_flush() { ring().stop(); }

std::uint64_t console_dropped() { return ring().dropped(); }

}  // namespace tavix::rtk
