#pragma once
// The hand-held box as the controller keeps it: the key banks the board
// exchange reads, the tables that tie keys, joysticks and grip sticks to axes
// and functions (filled by the host's mapping commands), the function keys'
// queue of events for the host, the speed factor and the display text.
//
// Threads: the mapping commands, the speed, the key reads and the text run on
// the host link; the key processing and the live control read the tables on
// the tick. A mapping changes several entries at once, so the host edits the
// tables under a lock and the tick takes a whole copy when the lock is free
// (never waiting for it): a tick sees a mapping before or after, never half
// of it. The key queue has one producer (the tick) and one consumer (the
// host), each writing only its own index.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

class BoardHardware;

inline constexpr std::uint8_t kNoKey = 0xFF;
inline constexpr int kKeyIndexes = 64;
inline constexpr int kFunctions = 30;
inline constexpr int kJoysticks = 8;
inline constexpr int kGripSticks = 16;
inline constexpr int kGripChannelsWithData = 4;
inline constexpr int kUnmapOnly = 31;
inline constexpr int kKeyQueueSlots = 32;
inline constexpr std::size_t kHhbTextBytes = 40;
inline constexpr std::uint8_t kStickZeroAtStart = 125;

// Key index -> key code (high nibble bank, low nibble bit).
std::uint8_t key_code_of(int index);
// Joystick index -> analogue channel; grip-stick index -> grip channel
// (kNoKey outside the tables).
std::uint8_t joystick_channel_of(int index);
std::uint8_t grip_channel_of(int index);

// One bank's key tables: up and down key per axis, and the function keys.
struct KeyBank {
  std::array<std::uint8_t, root::kMaxAxes> up{};
  std::array<std::uint8_t, root::kMaxAxes> down{};
  std::array<std::uint8_t, kFunctions> function{};
  void clear() {
    up.fill(kNoKey);
    down.fill(kNoKey);
    function.fill(kNoKey);
  }
};

struct HhbTables {
  std::array<KeyBank, 2> bank{};  // A, B
  std::array<std::uint8_t, root::kMaxAxes> joystick{};
  std::array<std::uint8_t, root::kMaxAxes> grip{};
  HhbTables() { clear(); }
  void clear() {
    bank[0].clear();
    bank[1].clear();
    joystick.fill(kNoKey);
    grip.fill(kNoKey);
  }
};

// A key is pressed when it has a code and its bit in its (active low) bank is 0.
inline bool key_pressed(const std::array<std::uint8_t, 8>& banks, std::uint8_t code) {
  if (code == kNoKey) return false;
  const int bank = (code >> 4) & 0x7;
  const int bit = code & 0x7;
  return ((banks[static_cast<std::size_t>(bank)] >> bit) & 1) == 0;
}

class HhbBox {
 public:
  explicit HhbBox(BoardHardware& boards) : boards_(boards) {}

  // System start: nothing pressed, bank A's functions unmapped, the queue
  // empty, the speed 1, the box off, the stick zeros at their rest reading.
  // `link_type` 1 or 2 (card or networked boards) means a box can be there.
  void hhbinit(root::CoreState& s, int link_type);
  bool present() const { return present_; }

  // One tick's key processing after the board exchange (tick thread).
  void tick(root::CoreState& s);

  // Host commands; each returns the reply status.
  std::int16_t map_key(int bank, int axis, std::uint16_t word, int naxes);
  std::int16_t map_function(int bank, int function, std::uint16_t word);
  std::int16_t map_stick(int axis, std::uint16_t word, int naxes, bool grip);
  void set_speed(float v) { speed_.store(v); }
  // CMD_GET_HHB_KEY: the next queued function (-1 none) or a bank byte.
  std::int16_t get_key(int index);
  // CMD_GET_HHB_KEYS into `out` (int16 words: count then functions); the
  // bytes written in `bytes`; the status.
  std::int16_t get_keys(int index, std::uint8_t* out, std::size_t& bytes);
  void show_text(int n, const std::uint8_t* text, std::size_t len);
  std::array<char, kHhbTextBytes + 1> text() const;

  // Tick-side reads.
  const HhbTables& tables() const { return tick_tables_; }
  // Takes the host's latest tables when they are not being edited.
  void refresh_tables();
  bool altbank() const { return altbank_; }
  bool overridekey() const { return overridekey_; }
  float speed() const { return speed_.load(); }
  void store_speed(float v) { speed_.store(v); }
  // The board's current key banks and analogue inputs.
  BoardHardware& boards() { return boards_; }

  // The key queue (queue_key on the tick, next_key on the host).
  bool queue_key(int function);
  int next_key();

  // Edits the host's tables directly (tests): the tick sees them at its next refresh.
  HhbTables host_tables();

 private:
  void remove_code(KeyBank& b, std::uint8_t code);

  BoardHardware& boards_;
  bool present_ = false;
  std::mutex m_;             // the host's edits of `host_`
  HhbTables host_;           // edited by the mapping commands
  HhbTables tick_tables_;    // the tick's whole copy
  std::array<std::uint8_t, 8> prev_banks_{};
  bool altbank_ = false;
  bool overridekey_ = false;
  std::atomic<float> speed_{1.0f};
  std::array<std::int16_t, kKeyQueueSlots> queue_{};
  std::atomic<int> put_{0};
  std::atomic<int> get_{0};
  std::mutex text_m_;
  std::array<char, kHhbTextBytes + 1> text_{};
};

}  // namespace tavix::hw
