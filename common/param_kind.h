#pragma once
// Size class of a host-link parameter or reply value; the top three bits of
// the parameter byte of a request and the reply-kind byte of a reply.

#include <cstdint>

namespace tavix {

enum class ParamKind : std::uint8_t {
  None = 0x00,   // small argument only (low 5 bits of the parameter byte)
  Int16 = 0x40,
  Int32 = 0x60,
  Float = 0x80,
  Bytes8 = 0xA0,
  Block = 0xE0,  // block of explicit length
};

inline constexpr std::uint8_t kParamKindMask = 0xE0;
inline constexpr std::uint8_t kParamArgMask = 0x1F;

// Bytes a value of this kind takes on the wire; 0 for None, -1 for Block.
constexpr int param_kind_size(ParamKind k) {
  switch (k) {
    case ParamKind::None: return 0;
    case ParamKind::Int16: return 2;
    case ParamKind::Int32: return 4;
    case ParamKind::Float: return 4;
    case ParamKind::Bytes8: return 8;
    case ParamKind::Block: return -1;
  }
  return 0;
}

// True when the byte (masked to its top three bits) is one of the kinds.
constexpr bool is_param_kind(std::uint8_t byte) {
  switch (byte & kParamKindMask) {
    case 0x00: case 0x40: case 0x60: case 0x80: case 0xA0: case 0xE0: return true;
    default: return false;
  }
}

}  // namespace tavix
