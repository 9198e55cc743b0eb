#pragma once
// The fixed records of the configuration data base (config.dbf), also stored
// in job files: fairing tables, job flags, sync, input and output triggers,
// the miscellaneous record, safety limits and the reference axis. All are
// little-endian images of int32 and float32 fields.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/blank.h"
#include "common/le_bytes.h"

namespace tavix {

// One int32 per axis slot (slot n = axis n): fairing lengths, shape codes,
// reversal flags or exponentials.
struct FairingTable {
  static constexpr std::size_t kSize = 132;
  std::array<std::int32_t, 33> slots{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) { v(r.slots); }
};
static_assert(visited_size<FairingTable>() == FairingTable::kSize, "every member of FairingTable is in its visit list");
static_assert(sizeof(FairingTable) == FairingTable::kSize);

// One int32 per virtual axis slot.
struct VFairingTable {
  static constexpr std::size_t kSize = 100;
  std::array<std::int32_t, 25> slots{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) { v(r.slots); }
};
static_assert(visited_size<VFairingTable>() == VFairingTable::kSize, "every member of VFairingTable is in its visit list");
static_assert(sizeof(VFairingTable) == VFairingTable::kSize);

// Defaults of the five fairing tables in stored order: up length, up shape,
// down length, down shape, reversal flag.
inline constexpr std::array<std::int32_t, 5> kFairingDefaults{30, 5, 30, 5, 0};

// The 45 job type and effect flags.
struct JobFlags {
  static constexpr std::size_t kSize = 180;
  static constexpr std::size_t kCount = 45;
  static constexpr std::size_t S_CURV = 17;
  static constexpr std::size_t S_PROF = 22;
  static constexpr std::size_t S_SPDC = 22;
  static constexpr std::size_t S_CZOM = 23;
  std::array<std::int32_t, kCount> flags{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) { v(r.flags); }
};
static_assert(visited_size<JobFlags>() == JobFlags::kSize, "every member of JobFlags is in its visit list");
static_assert(sizeof(JobFlags) == JobFlags::kSize);

// Camera and video sync settings, restored as a block.
struct Syncdata {
  static constexpr std::size_t kSize = 224;
  std::array<std::uint32_t, 56> words{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) { v(r.words); }
};
static_assert(visited_size<Syncdata>() == Syncdata::kSize, "every member of Syncdata is in its visit list");
static_assert(sizeof(Syncdata) == Syncdata::kSize);

// Input-trigger settings.
struct Inpdata {
  static constexpr std::size_t kSize = 232;
  std::int32_t move_input_bit = 0;
  std::int32_t camera_input_bit = 0;
  std::int32_t step_input_bit = 0;
  std::int32_t move_edge = 0;          // 0 rising, 1 both, 2 falling
  std::int32_t camera_edge = 0;
  std::int32_t step_edge = 0;
  float start_after = 0;
  std::uint32_t word_7 = 0;
  std::int32_t trigger_point = 0;
  std::int32_t move_start = 0;         // frame at which a triggered move starts
  float timecode_speed_fps = 0;
  float timecode_base_fps = 0;
  float minimum_length_frames = 0;
  std::array<std::uint32_t, 45> words_13{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.move_input_bit); v(r.camera_input_bit); v(r.step_input_bit); v(r.move_edge);
    v(r.camera_edge); v(r.step_edge); v(r.start_after); v(r.word_7); v(r.trigger_point);
    v(r.move_start); v(r.timecode_speed_fps); v(r.timecode_base_fps);
    v(r.minimum_length_frames); v(r.words_13);
  }
};
static_assert(visited_size<Inpdata>() == Inpdata::kSize, "every member of Inpdata is in its visit list");
static_assert(sizeof(Inpdata) == Inpdata::kSize);

// One output trigger: 314 four-byte fields.
struct TrigRecord {
  static constexpr std::size_t kSize = 1256;
  static constexpr std::size_t kNameLen = 21;
  static constexpr std::size_t kDurationField = 121;  // first of the 16 durations

  std::int32_t number = 0;                      // field 0
  std::array<char, kNameLen> name{};            // from byte 4
  std::array<std::uint8_t, 19> bytes_25{};
  std::int32_t enabled = 0;                     // field 11
  std::int32_t field_12 = 0;
  std::array<std::uint32_t, 6> words_13{};
  std::array<float, 20> on_times{};             // fields 19..38, frames
  std::array<std::uint32_t, 30> words_39{};
  std::array<float, 20> off_times{};            // fields 69..88, frames
  std::array<std::uint32_t, 30> words_89{};
  float on_offset = 0;                          // field 119
  float off_offset = 0;                         // field 120
  std::array<float, 16> durations{};            // fields 121..136, frames
  std::array<std::uint32_t, 34> words_137{};
  std::int32_t state_171 = 0;
  std::int32_t state_172 = 0;
  std::array<std::uint32_t, 141> words_173{};

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.number); v(r.name); v(r.bytes_25); v(r.enabled); v(r.field_12); v(r.words_13);
    v(r.on_times); v(r.words_39); v(r.off_times); v(r.words_89); v(r.on_offset);
    v(r.off_offset); v(r.durations); v(r.words_137); v(r.state_171); v(r.state_172);
    v(r.words_173);
  }
};
static_assert(visited_size<TrigRecord>() == TrigRecord::kSize, "every member of TrigRecord is in its visit list");
static_assert(sizeof(TrigRecord) == TrigRecord::kSize);
static_assert(offsetof(TrigRecord, enabled) == 11 * 4);
static_assert(offsetof(TrigRecord, on_times) == 19 * 4);
static_assert(offsetof(TrigRecord, off_times) == 69 * 4);
static_assert(offsetof(TrigRecord, durations) == 121 * 4);
static_assert(offsetof(TrigRecord, state_171) == 171 * 4);

// The eleven output triggers.
struct Trigdata {
  static constexpr std::size_t kCount = 11;
  static constexpr std::size_t kSize = kCount * TrigRecord::kSize;
  std::array<TrigRecord, kCount> records{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    for (auto& rec : r.records) TrigRecord::visit(rec, v);
  }
};
static_assert(visited_size<Trigdata>() == Trigdata::kSize, "every member of Trigdata is in its visit list");
static_assert(sizeof(Trigdata) == Trigdata::kSize);
static_assert(Trigdata::kSize == 13816);

// The 32 values a trigger is sent to the controller as: a start marker
// (-99999, or blank when the trigger is off), -99999, then the 15 used pairs
// of on and off time. A blank off time becomes on time + duration when the
// duration is set, else stays blank.
inline std::array<float, 32> trigger_send_values(const TrigRecord& t) {
  constexpr float kMarker = -99999.0f;
  std::array<float, 32> v{};
  v[0] = t.enabled ? kMarker : blank_float();
  v[1] = kMarker;
  for (std::size_t i = 0; i < 15; ++i) {
    const float on = t.on_times[i];
    float off = t.off_times[i];
    if (is_blank_value(off)) {
      off = !is_blank_value(t.durations[i]) && !is_blank_value(on) ? on + t.durations[i] : blank_float();
    }
    v[2 + 2 * i] = on;
    v[3 + 2 * i] = off;
  }
  return v;
}

// Miscellaneous settings in stored form.
struct Miscdat {
  static constexpr std::size_t kSize = 160;
  float goto_factor = 0;             // per cent
  float hhb_factor = 0;              // per cent
  float field_2 = 0;                 // written as 0
  float browse_axis = 0;             // an axis number stored as a float
  float transfer_speed = 0;
  std::array<float, 5> stops_under{};
  std::uint32_t word_10 = 0;
  std::array<float, 5> stops_over{};
  std::uint32_t word_16 = 0;
  std::int32_t use_shutter_bits = 0; // bits 0-4 stops under, 5-9 stops over
  float base_shutter_deg = 0;
  float base_rate = 0;               // frame rate or exposure time
  float safety_mode = 0;             // 0 off, 1 axes, 2 carts, 3 velocities
  std::array<std::uint32_t, 19> words_21{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.goto_factor); v(r.hhb_factor); v(r.field_2); v(r.browse_axis); v(r.transfer_speed);
    v(r.stops_under); v(r.word_10); v(r.stops_over); v(r.word_16); v(r.use_shutter_bits);
    v(r.base_shutter_deg); v(r.base_rate); v(r.safety_mode); v(r.words_21);
  }
};
static_assert(visited_size<Miscdat>() == Miscdat::kSize, "every member of Miscdat is in its visit list");
static_assert(sizeof(Miscdat) == Miscdat::kSize);
static_assert(offsetof(Miscdat, use_shutter_bits) == 17 * 4);
static_assert(offsetof(Miscdat, safety_mode) == 20 * 4);

// Five arrays of 8 floats, one entry per safety channel.
struct SafetyLimits {
  static constexpr std::size_t kSize = 160;
  std::array<float, 8> axis{};
  std::array<float, 8> tacho{};
  std::array<float, 8> enc_lines{};
  std::array<float, 8> extra_a{};
  std::array<float, 8> extra_b{};
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.axis); v(r.tacho); v(r.enc_lines); v(r.extra_a); v(r.extra_b);
  }
};
static_assert(visited_size<SafetyLimits>() == SafetyLimits::kSize, "every member of SafetyLimits is in its visit list");
static_assert(sizeof(SafetyLimits) == SafetyLimits::kSize);

struct ReferenceAxis {
  static constexpr std::size_t kSize = 12;
  std::int32_t slipping_axis = -1;
  std::int32_t reference_axis = -1;
  std::int32_t slippage_correction = 0;  // 0 off, 1 on
  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.slipping_axis); v(r.reference_axis); v(r.slippage_correction);
  }
};
static_assert(visited_size<ReferenceAxis>() == ReferenceAxis::kSize, "every member of ReferenceAxis is in its visit list");
static_assert(sizeof(ReferenceAxis) == ReferenceAxis::kSize);

}  // namespace tavix
