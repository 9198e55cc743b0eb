/*
 * Turns the box's raw key bytes into function events for the host and a stop request for the
 * controller. The mapping commands check their ranges, translate an index to a code, drop that
 * code's earlier use and enter it in host_ under m_. On each tick the tables are copied if the
 * lock is free, and the new banks are compared with prev_banks_ to find presses. Those go through
 * a ring from queue_key to next_key, which get_key and get_keys drain. Until hhbinit has found a
 * suitable link, tick does no more than refresh the tables.
 */
#include "root/hardware/live/hhb_box.h"

#include <algorithm>
#include <cstring>

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/hardware/boards/board_link.h"

namespace tavix::hw {

namespace {

// Indexes 30 to 63 keep kNoKey. They still pass the range checks, and mapping one to an axis or
// function empties that entry.
constexpr std::array<std::uint8_t, kKeyIndexes> kKeyCodes = [] {
  std::array<std::uint8_t, kKeyIndexes> t{};
  t.fill(kNoKey);
  constexpr std::array<std::uint8_t, 30> used{0x23, 0x63, 0x13, 0x53, 0x33, 0x24, 0x64, 0x14, 0x54, 0x34,
                                              0x22, 0x62, 0x12, 0x52, 0x32, 0x21, 0x61, 0x11, 0x51, 0x31,
                                              0x25, 0x65, 0x15, 0x55, 0x35, 0x26, 0x66, 0x16, 0x56, 0x36};
  for (std::size_t i = 0; i < used.size(); ++i) t[i] = used[i];
  return t;
}();
constexpr std::array<std::uint8_t, kJoysticks> kJoystickChannels{2, 6, 0, 4, 3, 7, 1, 5};

constexpr std::int16_t kStatusOutOfRange = 15;

}  // namespace

std::uint8_t key_code_of(int index) {
  return index >= 0 && index < kKeyIndexes ? kKeyCodes[static_cast<std::size_t>(index)] : kNoKey;
}
std::uint8_t joystick_channel_of(int index) {
  return index >= 0 && index < kJoysticks ? kJoystickChannels[static_cast<std::size_t>(index)] : kNoKey;
}
std::uint8_t grip_channel_of(int index) {
  return index >= 0 && index < kGripSticks ? static_cast<std::uint8_t>(index) : kNoKey;
}

void HhbBox::hhbinit(root::CoreState& s, int link_type) {
  // kNoKey is 0xFF, which with active-low bits reads as nothing pressed. As prev_banks_ starts the
  // same way, a key already down at the first exchange counts as a new press.
  boards_.hhb_keys.fill(kNoKey);
  boards_.analog_zero.fill(kStickZeroAtStart);
  prev_banks_.fill(kNoKey);
  {
    std::lock_guard l(m_);
    // Only bank 0's functions are cleared; those of bank 1 survive a system start, while the axis
    // tables are cleared in both banks.
    host_.bank[0].function.fill(kNoKey);
    // The per-axis tables start with the axis table: nothing mapped.
    for (KeyBank& b : host_.bank) {
      b.up.fill(kNoKey);
      b.down.fill(kNoKey);
    }
    host_.joystick.fill(kNoKey);
    host_.grip.fill(kNoKey);
  }
  tick_tables_ = host_;
  put_.store(0);
  get_.store(0);
  speed_.store(1.0f);
  altbank_ = false;
  overridekey_ = false;
  s.run.hhb_on = 0;
  present_ = link_type == kLinkPc104 || link_type == kLinkUdp;
  if (!present_) root::conprint("I: No HHB currently supported\n");
}

void HhbBox::refresh_tables() {
  std::unique_lock l(m_, std::try_to_lock);
  if (l.owns_lock()) tick_tables_ = host_;
}

HhbTables HhbBox::host_tables() {
  std::lock_guard l(m_);
  return host_;
}

void HhbBox::tick(root::CoreState& s) {
  refresh_tables();
  if (!present_) return;
  const std::array<std::uint8_t, 8>& banks = boards_.hhb_keys;
  const int faultcode = boards_.hhb_fault;
  const bool changed = banks != prev_banks_;
  const KeyBank& a = tick_tables_.bank[0];
  // Functions 1 and 2 are looked up in bank 0 whichever bank is active, so the key that selects
  // the other bank is still found while that bank is in use. Both flags follow the key for as long
  // as it is held.
  if (a.function[1] != kNoKey) altbank_ = key_pressed(banks, a.function[1]);
  if (a.function[2] != kNoKey) overridekey_ = faultcode == 0 && key_pressed(banks, a.function[2]);
  if (changed) {
    const KeyBank& use = tick_tables_.bank[altbank_ ? 1 : 0];
    for (int f = 0; f < kFunctions; ++f) {
      const std::uint8_t code = use.function[static_cast<std::size_t>(f)];
      if (!key_pressed(banks, code)) continue;
      const auto bank = static_cast<std::size_t>((code >> 4) & 0x7);
      // A press counts only when its bank's byte differs from the last tick, so a key held while
      // nothing else in its bank moves is reported once.
      if (banks[bank] == prev_banks_[bank]) continue;
      // Function 0 bypasses the queue and raises the stop request directly, so a full queue cannot
      // swallow it.
      if (f == 0) {
        s.run.stop_reason = 6;
        s.run.hhb_stop_request = true;
      } else {
        (void)queue_key(f);
      }
    }
  }
  prev_banks_ = banks;
}

// Keeps a key in at most one up, down or function entry of a bank; the other bank is left alone.
// The caller must hold m_.
void HhbBox::remove_code(KeyBank& b, std::uint8_t code) {
  for (auto* t : {&b.up, &b.down}) std::replace(t->begin(), t->end(), code, kNoKey);
  std::replace(b.function.begin(), b.function.end(), code, kNoKey);
}

std::int16_t HhbBox::map_key(int bank, int axis, std::uint16_t word, int naxes) {
  if (!((axis >= 0 && axis < naxes) || axis == kUnmapOnly)) return kStatusOutOfRange;
  const int index = word & 0x7FFF;
  // A key index outside the table names no key on the box.
  if (index >= kKeyIndexes) return kStatusOutOfRange;
  const std::uint8_t code = key_code_of(index);
  const bool down = (word & 0x8000) != 0;
  std::lock_guard l(m_);
  KeyBank& b = host_.bank[static_cast<std::size_t>(bank)];
  if (code != kNoKey) remove_code(b, code);
  if (axis == kUnmapOnly) return 0;
  (down ? b.down : b.up)[static_cast<std::size_t>(axis)] = code;
  return 0;
}

std::int16_t HhbBox::map_function(int bank, int function, std::uint16_t word) {
  if (!((function >= 0 && function < kFunctions) || function == kUnmapOnly)) return kStatusOutOfRange;
  // The whole word is the index here, with no direction flag: 0x8005 is 32773 and is refused with
  // status 15.
  const int index = word;
  if (index >= kKeyIndexes) return kStatusOutOfRange;
  const std::uint8_t code = key_code_of(index);
  std::lock_guard l(m_);
  KeyBank& b = host_.bank[static_cast<std::size_t>(bank)];
  if (code != kNoKey) remove_code(b, code);
  if (function == kUnmapOnly) return 0;
  b.function[static_cast<std::size_t>(function)] = code;
  return 0;
}

std::int16_t HhbBox::map_stick(int axis, std::uint16_t word, int naxes, bool grip) {
  if (!((axis >= 0 && axis < naxes) || axis == kUnmapOnly)) return kStatusOutOfRange;
  const int index = word & 0xFF;
  if (index >= (grip ? kGripSticks : kJoysticks)) return kStatusOutOfRange;
  const std::uint8_t ch = grip ? grip_channel_of(index) : joystick_channel_of(index);
  std::lock_guard l(m_);
  auto& table = grip ? host_.grip : host_.joystick;
  if (ch != kNoKey) {
    for (std::uint8_t& e : table) {
      if (e != kNoKey && (e & 0x7F) == ch) e = kNoKey;
    }
  }
  if (axis != kUnmapOnly) {
    // Bit 15 of the word is stored as bit 7 beside the channel: grip word 0x8003 becomes 0x83. The
    // search above masks that bit off, so it finds the channel with or without the flag.
    table[static_cast<std::size_t>(axis)] = static_cast<std::uint8_t>(ch | ((word & 0x8000) ? 0x80 : 0));
  }
  return 0;
}

bool HhbBox::queue_key(int function) {
  const int put = put_.load(std::memory_order_relaxed);
  // One slot always stays free so that a full ring differs from an empty one: 32 slots hold 31
  // events, and a further one is dropped with false. The index is published with release after the
  // slot is written, pairing with the acquire in next_key.
  const int next = (put + 1) % kKeyQueueSlots;
  if (next == get_.load(std::memory_order_acquire)) return false;
  queue_[static_cast<std::size_t>(put)] = static_cast<std::int16_t>(function);
  put_.store(next, std::memory_order_release);
  return true;
}

int HhbBox::next_key() {
  const int get = get_.load(std::memory_order_relaxed);
  if (get == put_.load(std::memory_order_acquire)) return -1;
  const int f = queue_[static_cast<std::size_t>(get)];
  get_.store((get + 1) % kKeyQueueSlots, std::memory_order_release);
  return f;
}

std::int16_t HhbBox::get_key(int index) {
  if (index == 0) return static_cast<std::int16_t>(next_key());
  if (index >= 1 && index <= 7) return boards_.hhb_keys[static_cast<std::size_t>(index - 1)];
  return -1;  // no bank there (the handler answers status 15)
}

// The caller's buffer needs room for 66 bytes: the count word and up to 32 functions. The count is
// written last, once the queue has been drained, and three functions give 2 * (1 + 3) = 8 bytes.
std::int16_t HhbBox::get_keys(int index, std::uint8_t* out, std::size_t& bytes) {
  auto put16 = [&](std::size_t at, std::int16_t v) { std::memcpy(out + 2 * at, &v, 2); };
  if (index >= 1 && index <= 7) {
    // One bank byte as a block of one word; answered as done (a status of 7
    // would read "not built" at the host).
    put16(0, boards_.hhb_keys[static_cast<std::size_t>(index - 1)]);
    bytes = 2;
    return 0;
  }
  if (index != 0) {
    put16(0, 0);
    bytes = 2;
    return kStatusOutOfRange;
  }
  std::int16_t n = 0;
  while (n < 32) {
    const int f = next_key();
    if (f < 0) break;
    put16(static_cast<std::size_t>(1 + n), static_cast<std::int16_t>(f));
    ++n;
  }
  put16(0, n);
  bytes = 2u * static_cast<std::size_t>(1 + n);
  return 0;
}

void HhbBox::show_text(int n, const std::uint8_t* text, std::size_t len) {
  // n is the index of the last character, so n = 4 with ten bytes supplied copies five. text_ is
  // one longer than the limit and zeroed first, so the result stays terminated.
  const std::size_t want = std::min({static_cast<std::size_t>(n + 1), kHhbTextBytes, len});
  std::lock_guard l(text_m_);
  text_.fill('\0');
  if (text && want > 0) std::memcpy(text_.data(), text, want);
}

std::array<char, kHhbTextBytes + 1> HhbBox::text() const {
  // The cast is needed because a const method has to lock a mutex that is not declared mutable;
  // the text is returned as a copy made under that lock.
  std::lock_guard l(const_cast<std::mutex&>(text_m_));
  return text_;
}

}  // namespace tavix::hw
