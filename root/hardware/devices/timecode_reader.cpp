#include "root/hardware/devices/timecode_reader.h"

#include <cmath>

#include "root/core/state/controller_log.h"
#include "root/curves/clamps.h"

namespace tavix::hw {

namespace {

constexpr int kRecordBytes = 5;
constexpr std::uint8_t kRecordEnd = 0xFF;
constexpr int kMaxMisses = 12;
constexpr int kReadMax = 120;

int bcd(std::uint8_t b, unsigned tens_mask) { return static_cast<int>((b >> 4) & tens_mask) * 10 + (b & 0x0F); }

// The timecode base of the move record; 0 (never set) is 25 frames a second,
// and the record takes it, on either path.
float base_of(root::CoreState& s) {
  float base = s.rec.move.f32(mvd::timecode_base);
  if (base == 0.0f) {
    base = 25.0f;
    s.rec.move.set_f32(mvd::timecode_base, base);
  }
  return base;
}

}  // namespace

void TimecodeDecoder::reset() {
  input_word_ = 0;
  word_received_ = false;
  currtc_ = prev_ = older_ = 0;
  miss_ = 0;
  pos_ = 0;
  buf_ = {};
  decode_tick_ = 0;
  publish(0, false);
}

void TimecodeDecoder::publish(std::int32_t tc, bool valid) {
  published_.store(tc, std::memory_order_relaxed);
  valid_.store(valid, std::memory_order_relaxed);
}

std::int16_t TimecodeDecoder::tcread(root::CoreState& s, TimecodePort& port) {
  if (port.open()) serial_path(s, port);
  else board_path(s);
  return static_cast<std::int16_t>(decode_tick_ & 0xFFFF);
}

void TimecodeDecoder::board_path(root::CoreState& s) {
  const float base = base_of(s);
  // Each field a plain binary number, read as a signed byte. The board's
  // "no timecode" word reads 23:23:23:23 and is not valid, so no timecode
  // trigger fires on it.
  const bool none = input_word_ == kNoTimecodeWord;
  auto field = [&](int shift) { return none ? std::int16_t{23} : static_cast<std::int16_t>(static_cast<std::int8_t>(input_word_ >> shift)); };
  currtc_ = root::tc2frames(0, field(24), field(16), field(8), field(0), base);
  decode_tick_ = s.timing.test_ticks;
  // Without any board reply there is no timecode either: a word never
  // received is not a valid 00:00:00:00.
  publish(currtc_, word_received_ && !none);
}

void TimecodeDecoder::decode_record(root::CoreState& s) {
  const std::uint8_t* r = &buf_[static_cast<std::size_t>(pos_ - 4)];
  const int frames = bcd(r[0], 0x3);
  const int seconds = bcd(r[1], 0xF);
  const int minutes = bcd(r[2], 0xF);
  const int hours = (static_cast<std::int8_t>(r[3]) >> 4) * 10 + (r[3] & 0x0F);
  const float base = base_of(s);
  if (frames > 25 && std::fabs(base) <= 25.0f) root::logmsg("Z: Suspect wrong timecode base? %4.3f\n", base);
  older_ = prev_;
  prev_ = currtc_;
  currtc_ = root::tc2frames(0, static_cast<std::int16_t>(hours), static_cast<std::int16_t>(minutes),
                            static_cast<std::int16_t>(seconds), static_cast<std::int16_t>(frames), base);
  decode_tick_ = s.timing.test_ticks;
  if (older_ != currtc_) miss_ = 0;
}

void TimecodeDecoder::serial_path(root::CoreState& s, TimecodePort& port) {
  std::array<std::uint8_t, kReadMax> in{};
  const int n = port.read(in.data(), kReadMax);
  if (n <= 0) {
    ++miss_;
  } else {
    for (int i = 0; i < n && pos_ < static_cast<int>(buf_.size()); ++i) {
      const std::uint8_t b = in[static_cast<std::size_t>(i)];
      buf_[static_cast<std::size_t>(pos_++)] = b;
      if (b == kRecordEnd && pos_ > kRecordBytes) {
        --pos_;  // the end byte's own position
        decode_record(s);
        // The end byte opens the next record: its four bytes come after it.
        buf_[0] = kRecordEnd;
        pos_ = 1;
      } else {
        ++miss_;
      }
    }
    if (pos_ >= static_cast<int>(buf_.size())) {
      root::logmsg("Z: Bad Serial TC Data ? %d got %d\n", pos_, n);
      port.flush();
      pos_ = 0;
    }
  }
  publish(currtc_, miss_ <= kMaxMisses);
}

}  // namespace tavix::hw
