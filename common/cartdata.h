#pragma once
// Cartdata: the 868-byte record of one Cartesian (virtual) axis, as stored in
// carts.dbf and job files and sent to the controller. Values at 24..40 are in
// metres for position carts and degrees for the angle carts 6..8 in the setup
// form (radians in the engine form).

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Cartdata {
  static constexpr std::size_t kSize = 868;
  static constexpr std::size_t kNameLen = 20;

  std::array<char, kNameLen> name{};   // NUL-terminated
  std::int32_t number = 0;             // 0-based cart number
  float max_limit = 0;
  float min_limit = 0;
  float hhb_velocity = 0;
  float hhb_acceleration = 0;
  float hhb_jerk = 0;
  std::int32_t mimic_controller = 0;   // -1 none, 0 none, 1..8 mimic input
  float handwheel_scaling = 0;
  std::int32_t word_52 = 0;            // passed through unchanged
  float velocity_deadband = 0;         // encoder edges
  std::int32_t damping = 0;            // fiftieths of a second
  std::int32_t mimic_type = 0;
  std::array<std::uint8_t, 800> bytes_68{};  // passed through unchanged

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.name); v(r.number); v(r.max_limit); v(r.min_limit); v(r.hhb_velocity);
    v(r.hhb_acceleration); v(r.hhb_jerk); v(r.mimic_controller); v(r.handwheel_scaling);
    v(r.word_52); v(r.velocity_deadband); v(r.damping); v(r.mimic_type); v(r.bytes_68);
  }
};
static_assert(visited_size<Cartdata>() == Cartdata::kSize, "every member of Cartdata is in its visit list");

static_assert(sizeof(Cartdata) == Cartdata::kSize);
static_assert(offsetof(Cartdata, number) == 20);
static_assert(offsetof(Cartdata, max_limit) == 24);
static_assert(offsetof(Cartdata, mimic_controller) == 44);
static_assert(offsetof(Cartdata, handwheel_scaling) == 48);
static_assert(offsetof(Cartdata, mimic_type) == 64);
static_assert(offsetof(Cartdata, bytes_68) == 68);

// Carts in the engine's table, carts.dbf and the job's selected-cart flags.
inline constexpr int kCartCount = 24;

[[nodiscard]] inline bool decode_cartdata(ByteSpan in, Cartdata& out) { return decode_record(in, out); }
[[nodiscard]] inline bool encode_cartdata(const Cartdata& in, MutableByteSpan out) {
  return encode_record(in, out);
}

}  // namespace tavix
