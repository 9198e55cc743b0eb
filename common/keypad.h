#pragma once
// Keypad: the 1152-byte hand-held box assignments of one user profile (HHB.DBF,
// config.dbf, job files): two banks (0 normal keys, 1 shifted keys) of 72
// entries, each a kind and a value.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Keypad {
  static constexpr std::size_t kSize = 1152;
  static constexpr std::size_t kBanks = 2;
  static constexpr std::size_t kEntries = 72;
  static constexpr std::size_t kJoystickInputs = 64;  // entries 0..63; 64..71 the extra inputs

  // Entry kinds.
  static constexpr std::int32_t kNone = 0;
  static constexpr std::int32_t kKeyFunction = 1;
  static constexpr std::int32_t kAxis = 2;           // value: axis from 1, negative when inverted
  static constexpr std::int32_t kExtraInput = 3;     // bank 0 entries 64..71 when assigned

  // [bank][entry][0] kind, [bank][entry][1] value.
  std::array<std::array<std::array<std::int32_t, 2>, kEntries>, kBanks> entries{};

  std::int32_t kind(std::size_t bank, std::size_t entry) const { return entries.at(bank).at(entry)[0]; }
  std::int32_t value(std::size_t bank, std::size_t entry) const { return entries.at(bank).at(entry)[1]; }

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.entries);
  }
};
static_assert(visited_size<Keypad>() == Keypad::kSize, "every member of Keypad is in its visit list");

static_assert(sizeof(Keypad) == Keypad::kSize);

// The controller's form of an axis assignment (value counted from 1, negative
// when inverted): the axis number from 0, with bit 0x8000 for an inverted
// input; an empty input is 31. A stored value whose axis number would run
// into the invert bit (a damaged file) is sent as an empty input.
inline std::int32_t keypad_axis_for_controller(std::int32_t value) {
  if (value == 0 || value > 0x8000 || value < -0x8000) return 31;
  if (value < 0) return (-value - 1) | 0x8000;
  return value - 1;
}

}  // namespace tavix
