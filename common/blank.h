#pragma once
// Blank values: a float that was never set carries one of five bit patterns.
// The operator program writes only kBlankBits (positive infinity); the other
// four are accepted because older files and the controller use them.
// Blanks are compared by bits, never by value, so they survive every copy as
// long as nothing is built with -ffast-math.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tavix {

inline constexpr std::uint32_t kBlankBits = 0x7F800000u;
inline constexpr std::uint64_t kBlankBitsDouble = 0x7FF0000000000000ull;
inline constexpr auto kBlankPatterns = std::to_array<std::uint32_t>(
    {0x7FC00000u, 0x7F800000u, 0x7FC00010u, 0x7F800010u, 0xFF800000u});
static_assert(kBlankPatterns.size() == 5);

// The engine's blank float (positive infinity).
inline float blank_float() { return std::bit_cast<float>(kBlankBits); }

// True when the 32-bit pattern is one of the five blank patterns.
inline bool is_blank_bits(std::uint32_t bits) {
  for (std::uint32_t p : kBlankPatterns) {
    if (bits == p) return true;
  }
  return false;
}

// True when the float's bit pattern is one of the five blank patterns.
inline bool is_blank_value(float v) { return is_blank_bits(std::bit_cast<std::uint32_t>(v)); }

// 1 when the 4 bytes at p are exactly the engine's blank float, else 0.
inline int isblankf(const void* p) {
  std::uint32_t bits;
  std::memcpy(&bits, p, sizeof bits);
  return bits == kBlankBits ? 1 : 0;
}

// 1 when the 8 bytes at p are exactly the engine's blank double, else 0.
inline int isblankd(const void* p) {
  std::uint64_t bits;
  std::memcpy(&bits, p, sizeof bits);
  return bits == kBlankBitsDouble ? 1 : 0;
}

}  // namespace tavix
