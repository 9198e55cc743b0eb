#pragma once
// A device line whose writes leave the tick's path: write() copies the bytes
// into a fixed ring (no heap, no lock, no system call) and the line's own
// thread passes them on to the device line behind it, in order. A frame
// display gets a new line on every tick; posting it to the serial writer
// (a datagram and a wake-up) or writing it to the port costs the tick a
// system call, several microseconds on a virtual machine, tens when the
// machine is busy. The thread takes the lines every few milliseconds while
// they keep coming, and sleeps until the next one once they stop; the tick
// wakes it only then. Reads, waiting counts and flushes go straight through.
//
// Threads: any thread writes (the tick, the tick-message handler); one
// thread of its own passes the lines on. A full ring drops the line (the
// tick never waits for a display) and counts it.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "root/hardware/devices/film_camera.h"

namespace tavix::hw {

class HandedOffLine final : public DeviceLine {
 public:
  // A piece of a line: a longer write goes as several, one after another.
  static constexpr std::size_t kPieceBytes = 128;
  // Lines waiting at most: a display takes one or two a tick, and the
  // thread empties the ring every kPassMs, so 64 covers a pass many times.
  static constexpr std::size_t kPieces = 64;
  static_assert((kPieces & (kPieces - 1)) == 0, "the ring's index wraps by masking");
  // How often the thread passes lines on while they keep coming.
  static constexpr int kPassMs = 4;
  // Lines quiet this long: the thread sleeps until the next write (a frame
  // display gets a line at least every 40 ms while it runs).
  static constexpr int kIdleAfterMs = 100;

  explicit HandedOffLine(DeviceLine& inner);
  ~HandedOffLine() override;
  HandedOffLine(const HandedOffLine&) = delete;
  HandedOffLine& operator=(const HandedOffLine&) = delete;

  bool open(int slot) override { return inner_.open(slot); }
  // Queues the bytes for the line's thread; on any thread, never waits.
  void write(int slot, const std::string& bytes) override;
  int read(int slot, std::uint8_t* data, int n) override { return inner_.read(slot, data, n); }
  int waiting(int slot) override { return inner_.waiting(slot); }
  void flush(int slot) override { inner_.flush(slot); }

  // Passes every queued piece on to the line behind; the pieces passed.
  // The line's thread calls it; a caller that must see the bytes out now
  // (a shutdown, a test) may too.
  int pass_on();
  // Whether the thread sleeps until the next write (the lines stopped).
  bool idle() const { return idle_.load(std::memory_order_acquire); }
  // Pieces dropped because the ring was full.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Piece {
    std::atomic<std::size_t> seq{0};
    std::int16_t slot = 0;
    std::uint16_t length = 0;
    std::array<std::uint8_t, kPieceBytes> bytes{};
  };
  bool push(int slot, const std::uint8_t* data, std::size_t n);
  bool pop(Piece& out);
  bool ring_empty() const;
  void run();

  DeviceLine& inner_;
  // A bounded queue of many writers and one reader: each cell's sequence
  // says whether it is free for the writer at that position or filled for
  // the reader.
  std::array<Piece, kPieces> ring_;
  std::atomic<std::size_t> write_at_{0};
  std::size_t read_at_ = 0;  // the line's thread only
  std::mutex pass_;          // one pass_on at a time
  std::atomic<std::uint64_t> dropped_{0};

  std::mutex wake_;
  std::condition_variable woken_;
  std::atomic<bool> idle_{false};
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tavix::hw
