#pragma once
// Cameradata: the 844-byte external camera record (config.dbf, job files,
// sent to the controller). The controller fills the words at 52..80, 88 and 92
// and the operator program copies them back on upload.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Cameradata {
  static constexpr std::size_t kSize = 844;

  float max_fps = 0;
  std::int32_t word_4 = 0;
  float phase_shift = 0;
  std::int32_t ramp_frames = 0;
  std::int32_t sync_frames = 0;
  std::int32_t output_port = 0;        // from 1
  std::int32_t output_board = 0;       // the controller reads the low 16 bits
  std::int32_t connected = 0;
  std::int32_t sync_type = 0;          // 0 off, 1 film and video sync
  std::int32_t word_36 = 0;
  float arri_start_angle = 0;
  std::int32_t pulse_length = 0;
  std::int32_t sync_source = 0;        // a board number
  std::int32_t controller_word_52 = 0; // controller-filled
  std::array<float, 7> controller_56{};  // controller-filled, 56..80
  std::int32_t sync_window = 0;
  std::array<float, 2> controller_88{};  // controller-filled, 88 and 92
  std::int32_t one_shot_syncing = 0;
  float on_phase = 0;
  float off_phase = 0;
  std::int32_t pwm_type = 0;           // 0 per move, 1 per frame
  std::array<std::uint32_t, 19> words_112{};
  std::int32_t uses_shutter = 0;
  std::array<std::uint32_t, 163> words_192{};

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.max_fps); v(r.word_4); v(r.phase_shift); v(r.ramp_frames); v(r.sync_frames);
    v(r.output_port); v(r.output_board); v(r.connected); v(r.sync_type); v(r.word_36);
    v(r.arri_start_angle); v(r.pulse_length); v(r.sync_source); v(r.controller_word_52);
    v(r.controller_56); v(r.sync_window); v(r.controller_88); v(r.one_shot_syncing);
    v(r.on_phase); v(r.off_phase); v(r.pwm_type); v(r.words_112); v(r.uses_shutter);
    v(r.words_192);
  }
};
static_assert(visited_size<Cameradata>() == Cameradata::kSize, "every member of Cameradata is in its visit list");

static_assert(sizeof(Cameradata) == Cameradata::kSize);
static_assert(offsetof(Cameradata, sync_type) == 32);
static_assert(offsetof(Cameradata, arri_start_angle) == 40);
static_assert(offsetof(Cameradata, controller_word_52) == 52);
static_assert(offsetof(Cameradata, sync_window) == 84);
static_assert(offsetof(Cameradata, controller_88) == 88);
static_assert(offsetof(Cameradata, one_shot_syncing) == 96);
static_assert(offsetof(Cameradata, pwm_type) == 108);
static_assert(offsetof(Cameradata, uses_shutter) == 188);

[[nodiscard]] inline bool decode_cameradata(ByteSpan in, Cameradata& out) { return decode_record(in, out); }
[[nodiscard]] inline bool encode_cameradata(const Cameradata& in, MutableByteSpan out) {
  return encode_record(in, out);
}

}  // namespace tavix
