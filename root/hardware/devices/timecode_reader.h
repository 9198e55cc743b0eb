#pragma once
// The timecode of the shoot, kept as a frame count at the timecode base: from
// a timecode reader on the "Timecode" slot's serial port (one 5-byte record a
// frame: frames, seconds, minutes, hours in BCD, then 0xFF), else from the
// timecode input word that the rig I/O board returns in every video-sync
// packet. Tick thread only; the frame count and its validity are published
// for the host-link thread's run-information reply.

#include <array>
#include <atomic>
#include <cstdint>

#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

inline constexpr int kTimecodeSlot = 3;
// The board's timecode word when no timecode is coming in.
inline constexpr std::uint32_t kNoTimecodeWord = 0x63636363u;

// The "Timecode" slot's port as the reader sees it.
class TimecodePort {
 public:
  virtual ~TimecodePort() = default;
  virtual bool open() = 0;
  // Bytes read, at most n, never waiting (0: none there).
  virtual int read(std::uint8_t* data, int n) = 0;
  // Drops what waits on the port.
  virtual void flush() = 0;
};

class TimecodeDecoder {
 public:
  // Brings the timecode up to date from the port or, without one, from the
  // board's word; returns the tick within the second of the last decode.
  std::int16_t tcread(root::CoreState& s, TimecodePort& port);
  // The board's timecode input word (the video-sync reply's word 5);
  // `received` false while no board has sent one (no timecode then).
  void set_input_word(std::uint32_t w, bool received = true) {
    input_word_ = w;
    word_received_ = received;
  }
  std::uint32_t input_word() const { return input_word_; }

  std::int32_t currtc() const { return published_.load(std::memory_order_relaxed); }
  bool tcvalid() const { return valid_.load(std::memory_order_relaxed); }
  int miss_count() const { return miss_; }
  int fill() const { return pos_; }
  void reset();

 private:
  void board_path(root::CoreState& s);
  void serial_path(root::CoreState& s, TimecodePort& port);
  void decode_record(root::CoreState& s);
  void publish(std::int32_t tc, bool valid);

  std::uint32_t input_word_ = 0;
  bool word_received_ = false;
  std::int32_t currtc_ = 0;
  std::int32_t prev_ = 0;
  std::int32_t older_ = 0;
  int miss_ = 0;
  int pos_ = 0;  // next position in the assembly buffer
  std::array<std::uint8_t, 12> buf_{};
  std::int32_t decode_tick_ = 0;
  std::atomic<std::int32_t> published_{0};
  std::atomic<bool> valid_{false};
};

}  // namespace tavix::hw
