#pragma once
// The multi-head rig's calibration record (up to eight pan/tilt heads that
// look at one point): readings of each head at the reference triangle's
// points, the heads' places in head 1's frame, the playing field, the
// racetrack and the player-tracking filters. It lives in one record, kept in
// a multi-head data file (51-byte header + 1250-byte record) and copied into
// the rig record in force before that is sent.
//
// The record is packed: from offset 782 its int32 and float fields sit on
// odd word boundaries, so it crosses the file field by field (little-endian)
// and never as a struct image.
//
// Window thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/le_bytes.h"

namespace tavix::setup {

inline constexpr int kMultiHeads = 8;
inline constexpr int kRefPoints = 3;      // A, B, C
inline constexpr int kFieldCorners = 3;   // TRACAB corner, opposite end, opposite side

using HeadTriple = std::array<std::array<float, 3>, kMultiHeads>;

struct MvirudavaData {
  static constexpr std::size_t kSize = 1250;

  HeadTriple head_position{};                  // 0: x, y, z per head (master frame)
  HeadTriple pan_reading{};                    // 96: per head, at A, B, C
  HeadTriple tilt_reading{};                   // 192
  std::array<float, kMultiHeads> pan_offset{};  // 288 (degrees)
  std::array<std::int16_t, kMultiHeads> head_valid{};  // 320
  std::array<std::int16_t, kMultiHeads> pan_axis{};    // 336
  std::array<std::int16_t, kMultiHeads> tilt_axis{};   // 352
  std::array<std::uint8_t, kMultiHeads> head_needs_calc{};  // 368
  std::int32_t current_head = 0;               // 376
  float length_ab = 0, length_bc = 0, length_ca = 0;  // 380, 384, 388
  std::array<std::array<std::array<float, 3>, kRefPoints>, kMultiHeads> ref_points{};  // 392: per head, A B C
  std::array<std::uint8_t, 4> reserved1{};     // 680
  std::int32_t use_point_c = 0;                // 684
  std::array<float, kFieldCorners> corner_pan{};   // 688
  std::array<float, kFieldCorners> corner_tilt{};  // 700
  std::array<float, 4> spare_pan{};            // 712
  std::array<float, 4> spare_tilt{};           // 728
  std::array<std::array<float, 3>, kFieldCorners> corner_position{};  // 744
  std::uint8_t field_needs_calc = 0;           // 780
  std::uint8_t reserved2 = 0;                  // 781
  std::int32_t field_type = 0;                 // 782: 0 None .. 6 Racetrack
  float field_rotation = 0;                    // 786 (degrees)
  std::array<float, 3> field_translation{};    // 790
  std::int32_t field_mode = 0;                 // 802: 0 By Corners .. 5 Enter Directly
  std::int32_t flip_field = 0;                 // 806
  std::int32_t head_mode = 0;                  // 810: 0 By Looking, 1 Enter Directly
  std::int32_t player = 0;                     // 814: 1..99
  std::int32_t follow_mode = 0;                // 818: 0..6
  float straight_length = 0;                   // 822
  float track_width = 0;                       // 826
  float curve_radius = 0;                      // 830
  float path_width = 0;                        // 834 (also the track's rotation in degrees)
  std::int32_t use_track = 0;                  // 838
  std::int32_t track_status = 0;               // 842
  std::int32_t track_type = 0;                 // 846: 0 Oval, 1 Plot Track
  std::array<std::int32_t, 3> filter_on{};     // 850: Average, Deadband, Prediction
  std::array<std::int32_t, 3> filter_size{};   // 862
  std::array<float, 3> filter_factor{};        // 874
  std::int32_t flip_diagonal = 0;              // 886
  std::array<std::uint8_t, 360> reserved3{};   // 890

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.head_position), v(r.pan_reading), v(r.tilt_reading), v(r.pan_offset), v(r.head_valid), v(r.pan_axis);
    v(r.tilt_axis), v(r.head_needs_calc), v(r.current_head), v(r.length_ab), v(r.length_bc), v(r.length_ca);
    v(r.ref_points), v(r.reserved1), v(r.use_point_c), v(r.corner_pan), v(r.corner_tilt), v(r.spare_pan);
    v(r.spare_tilt), v(r.corner_position), v(r.field_needs_calc), v(r.reserved2), v(r.field_type);
    v(r.field_rotation), v(r.field_translation), v(r.field_mode), v(r.flip_field), v(r.head_mode), v(r.player);
    v(r.follow_mode), v(r.straight_length), v(r.track_width), v(r.curve_radius), v(r.path_width), v(r.use_track);
    v(r.track_status), v(r.track_type), v(r.filter_on), v(r.filter_size), v(r.filter_factor), v(r.flip_diagonal);
    v(r.reserved3);
  }
};
static_assert(visited_size<MvirudavaData>() == MvirudavaData::kSize, "every field of the multi-head record is listed");

// The byte offset of a member in the file image.
namespace mvirudava_detail {
struct OffsetFinder {
  const void* target;
  std::size_t at = 0, found = ~std::size_t{0};
  template <class T>
  constexpr void operator()(const T& v) {
    if (static_cast<const void*>(&v) == target) found = at;
    at += sizeof(v);
  }
};
}  // namespace mvirudava_detail
template <class M>
constexpr std::size_t wire_offset(M MvirudavaData::*member) {
  MvirudavaData tmp{};
  mvirudava_detail::OffsetFinder f{&(tmp.*member)};
  MvirudavaData::visit(tmp, f);
  return f.found;
}
static_assert(wire_offset(&MvirudavaData::pan_offset) == 288 && wire_offset(&MvirudavaData::head_valid) == 320);
static_assert(wire_offset(&MvirudavaData::current_head) == 376 && wire_offset(&MvirudavaData::ref_points) == 392);
static_assert(wire_offset(&MvirudavaData::use_point_c) == 684 && wire_offset(&MvirudavaData::corner_position) == 744);
static_assert(wire_offset(&MvirudavaData::field_needs_calc) == 780 && wire_offset(&MvirudavaData::field_type) == 782);
static_assert(wire_offset(&MvirudavaData::field_mode) == 802 && wire_offset(&MvirudavaData::player) == 814);
static_assert(wire_offset(&MvirudavaData::path_width) == 834 && wire_offset(&MvirudavaData::filter_on) == 850);
static_assert(wire_offset(&MvirudavaData::filter_factor) == 874 && wire_offset(&MvirudavaData::flip_diagonal) == 886);
static_assert(wire_offset(&MvirudavaData::reserved3) == 890);

// The file: this header (50 characters and a zero byte), then the record.
inline constexpr std::string_view kMvirudavaHeader = "  VOSTELLANDER MOTION CONTROL MVIRUDAVA DATA FILE ";
inline constexpr std::size_t kMvirudavaHeaderBytes = 51;
inline constexpr std::size_t kMvirudavaFileBytes = kMvirudavaHeaderBytes + MvirudavaData::kSize;
static_assert(kMvirudavaHeader.size() == 50);

// The page's working values: the current head's readings and place as shown.
struct HeadWorking {
  std::array<float, kRefPoints> pan{};
  std::array<float, kRefPoints> tilt{};
  std::array<float, 3> position{};
  float pan_offset = 0;
};

struct MvirudavaState {
  MvirudavaData data{};
  HeadWorking working{};
  std::string file_path;  // the path last chosen in Save Setup or Read Setup
  int look_at = 0;
  int zero_at_point = 0;
  bool page_built_once = false;
};
MvirudavaState& mvirudava_state();
inline MvirudavaData& mvirudava_data() { return mvirudava_state().data; }
void reset_mvirudava_state();

// What the page does when the record changes under it; empty with no page.
struct MvirudavaPageLink {
  std::function<void()> refresh;          // every field shows the record again
  std::function<void(int head)> head_loaded;  // the working values were loaded for a head
};
MvirudavaPageLink& mvirudava_page_link();

bool valid_head(int head);

void init_mvirudava_defaults();
// Head valid and the axis numbers of all eight heads from the rig in force.
void derive_head_axes();
// 0 when the header matched and the whole record was read; else 2.
int read_mvirudava_file(const std::filesystem::path& path);
// Header and record to `path` through a temporary file renamed over it, so
// a failed write never leaves half a file. True when written.
bool write_mvirudava_file(const std::filesystem::path& path);
// The working values of head h from the record (only a valid head).
void load_head_fields(int head);
// The working values into head h's record (only a valid head).
void store_head_fields(int head);

// The start-up step: with the multi-head model and a "VesquinFile", read it
// and put it in force; with the model and no file, the defaults.
void load_multi_head_data();

}  // namespace tavix::setup
