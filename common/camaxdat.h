/*
 * Mirrors the stored record member for member and converts it to and from bytes through the shared
 * record codec. The visit list hands the members over in declaration order, and the decode and
 * encode wrappers pass the whole struct on. The static assertions tie the visited size, the struct
 * size and chosen offsets to the 1004-byte layout, so a member added, dropped or resized without
 * making up the difference stops the build.
 */
#pragma once
// Camaxdat: the 1004-byte record of the camera driven as an axis (config.dbf,
// job files); the camera axis's Axisdata is made from it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Camaxdat {
  static constexpr std::size_t kSize = 1004;

  // Members named word_N or words_N carry their byte offset as N, so the name must change if the
  // member ever moves.
  std::int32_t word_0 = 0;
  float max_fps = 0;
  float encoder_lines = 0;             // at least 10 when the axis is made
  std::int32_t board = 0;
  std::int32_t port = 0;
  float max_acceleration = 0;
  float zero_offset = 0;
  float back_offset = 0;
  float signal_gain = 0;
  float tacho_gain = 0;
  float integral_gain = 0;
  // Twenty words cover bytes 44 to 123, which puts slate_speed at 124.
  std::array<std::uint32_t, 20> words_44{};
  float slate_speed = 0;
  std::int32_t slate_frames = 0;
  std::int32_t tu_on_board = 0;
  std::int32_t tu_on_port = 0;
  std::int32_t tu_dir_board = 0;
  std::int32_t tu_dir_port = 0;
  std::int32_t cap_board = 0;
  std::int32_t cap_port = 0;
  std::int32_t rack_board = 0;
  std::int32_t rack_port = 0;
  std::int32_t word_164 = 0;
  std::int32_t direction = 0;
  std::int32_t word_172 = 0;
  float forward_offset = 0;
  std::int32_t min_ramp_frames = 0;
  std::int32_t word_184 = 0;
  std::int32_t cap_time = 0;
  std::int32_t word_192 = 0;
  float shutter_angle = 0;             // degrees
  float vshutter_angle = 0;            // degrees
  std::int32_t tension = 0;
  std::int32_t run_in_dummy = 0;
  std::int32_t mimic_controller = 0;
  float mimic_scaling = 0;
  float ramp_range = 0;
  float temp_limit = 0;
  float current_limit = 0;
  std::int32_t trip_limit = 0;
  std::int32_t pwm_type = 0;
  std::int32_t motor_type = 0;
  std::int32_t step_pulse = 0;
  float amplifier_current = 0;
  std::int32_t uses_shutter = 0;
  // The tail fills the record: 256 + 187 * 4 = 1004. A field carved out of its front must shorten
  // the array by as many words and rename it.
  std::array<std::uint32_t, 187> words_256{};

  // Self is deduced, so one list serves both a const record being read and a mutable one being
  // filled. The visitor is taken by reference and can keep state from one member to the next.
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    // Keep this order equal to the declarations. A size total cannot tell two swapped four-byte
    // members apart.
    v(r.word_0); v(r.max_fps); v(r.encoder_lines); v(r.board); v(r.port);
    v(r.max_acceleration); v(r.zero_offset); v(r.back_offset); v(r.signal_gain);
    v(r.tacho_gain); v(r.integral_gain); v(r.words_44); v(r.slate_speed); v(r.slate_frames);
    v(r.tu_on_board); v(r.tu_on_port); v(r.tu_dir_board); v(r.tu_dir_port); v(r.cap_board);
    v(r.cap_port); v(r.rack_board); v(r.rack_port); v(r.word_164); v(r.direction);
    v(r.word_172); v(r.forward_offset); v(r.min_ramp_frames); v(r.word_184); v(r.cap_time);
    v(r.word_192); v(r.shutter_angle); v(r.vshutter_angle); v(r.tension); v(r.run_in_dummy);
    v(r.mimic_controller); v(r.mimic_scaling); v(r.ramp_range); v(r.temp_limit);
    v(r.current_limit); v(r.trip_limit); v(r.pwm_type); v(r.motor_type); v(r.step_pulse);
    v(r.amplifier_current); v(r.uses_shutter); v(r.words_256);
  }
};
static_assert(visited_size<Camaxdat>() == Camaxdat::kSize, "every member of Camaxdat is in its visit list");

// Each member is made of four-byte elements, so the compiler adds no padding and the struct size
// equals the sum of its members.
static_assert(sizeof(Camaxdat) == Camaxdat::kSize);
// These offsets catch what the totals miss, such as one array growing while another shrinks by the
// same amount.
static_assert(offsetof(Camaxdat, integral_gain) == 40);
static_assert(offsetof(Camaxdat, slate_speed) == 124);
static_assert(offsetof(Camaxdat, rack_port) == 160);
static_assert(offsetof(Camaxdat, direction) == 168);
static_assert(offsetof(Camaxdat, forward_offset) == 176);
static_assert(offsetof(Camaxdat, cap_time) == 188);
static_assert(offsetof(Camaxdat, shutter_angle) == 196);
static_assert(offsetof(Camaxdat, mimic_controller) == 212);
static_assert(offsetof(Camaxdat, trip_limit) == 232);
static_assert(offsetof(Camaxdat, amplifier_current) == 248);
static_assert(offsetof(Camaxdat, uses_shutter) == 252);

// The result must be checked before out is used; nodiscard makes the compiler warn when a caller
// drops it.
[[nodiscard]] inline bool decode_camaxdat(ByteSpan in, Camaxdat& out) { return decode_record(in, out); }
[[nodiscard]] inline bool encode_camaxdat(const Camaxdat& in, MutableByteSpan out) {
  return encode_record(in, out);
}

}  // namespace tavix
