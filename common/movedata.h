#pragma once
// The 632-byte move record sent with the move: the run range and the run's
// settings. Both sides read and write single little-endian words of it at
// fixed offsets, so it is kept as bytes with word accessors.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Movedata {
  static constexpr std::size_t kSize = 632;
  std::array<std::uint8_t, kSize> b{};

  std::int32_t i32(std::size_t off) const { return static_cast<std::int32_t>(load_u32le(b.data() + off)); }
  float f32(std::size_t off) const { return std::bit_cast<float>(load_u32le(b.data() + off)); }
  void set_i32(std::size_t off, std::int32_t v) { store_u32le(b.data() + off, static_cast<std::uint32_t>(v)); }
  void set_f32(std::size_t off, float v) { store_u32le(b.data() + off, std::bit_cast<std::uint32_t>(v)); }
};
static_assert(sizeof(Movedata) == Movedata::kSize);

}  // namespace tavix
