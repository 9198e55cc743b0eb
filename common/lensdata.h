#pragma once
// Lensdata: the 1696-byte lens record, stored in lens.dbf and ".lns" files and
// sent to the controller. On the operator side focal lengths are millimetres;
// the record that is sent holds metres. Four Axisdata lens-axis records
// (focus, zoom, iris, a fourth) travel beside it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Lensdata {
  static constexpr std::size_t kSize = 1696;
  static constexpr std::size_t kNameLen = 40;
  static constexpr std::size_t kZoomPoints = 12;
  static constexpr std::size_t kIrisPoints = 10;

  std::int32_t lens_number = 0;
  std::array<char, kNameLen> lens_name{};
  float focal_length = 0;              // mm on the operator side, metres when sent
  float infinity_offset = 0;
  float table_offset = 0;
  float measure_offset = 0;
  float lens_factor = 0;
  float view_offset = 0;
  float x_nodal_offset = 0;
  float y_nodal_offset = 0;
  float z_nodal_offset = 0;
  std::int32_t snorkel = 0;
  std::int32_t snorkel_rolls = 0;
  std::int32_t customised_focus = 0;
  std::int32_t customised_zoom = 0;
  std::array<std::uint32_t, 2> words_96{};
  std::int32_t customised_iris = 0;
  std::array<std::uint32_t, 2> words_108{};
  float measure_optical_offset = 0;
  float measure_normal_offset = 0;
  std::int32_t lens_moves = 0;
  float field_distance = 0;
  // Eight tables of 20 floats from 132; the lens model uses the leading 12
  // (10 for the iris tables), the rest of each table is spare.
  std::array<float, kZoomPoints> fifth_y{};
  std::array<std::uint32_t, 8> spare_180{};
  std::array<float, kZoomPoints> fifth_x{};
  std::array<std::uint32_t, 8> spare_260{};
  std::array<float, kZoomPoints> zoom_positions{};
  std::array<std::uint32_t, 8> spare_340{};
  std::array<float, kZoomPoints> zoom_fields{};
  std::array<std::uint32_t, 8> spare_420{};
  std::array<float, kZoomPoints> third_x{};
  std::array<std::uint32_t, 8> spare_500{};
  std::array<float, kZoomPoints> zoom_focal_lengths{};
  std::array<std::uint32_t, 8> spare_580{};
  std::array<float, kIrisPoints> iris_positions{};
  std::array<std::uint32_t, 10> spare_652{};
  std::array<float, kIrisPoints> iris_fstops{};
  std::array<std::uint32_t, 10> spare_732{};
  std::array<float, 24> tables_772{};  // four tables of 6 floats, carried unchanged
  std::uint32_t word_868 = 0;
  float circle_of_confusion = 0;
  std::uint32_t word_876 = 0;
  std::array<std::uint32_t, 4> runtime_880{};  // cleared when a lens file is read
  std::int32_t zoom_field_points = 0;
  std::uint32_t word_900 = 0;
  std::int32_t focal_length_points = 0;
  std::int32_t iris_points = 0;
  std::int32_t third_points = 0;
  float focal_length_sq = 0;           // square metres, worked out at sending
  float node_offset = 0;
  std::array<std::uint32_t, 5> curve_slots{};  // receiving side's curves; meaningless in transit
  std::int32_t word_944 = 0;
  float min_object_distance = 0;       // metres, worked out at sending
  std::array<std::int32_t, 4> table_flags{};   // focal-length, third, zoom-field, iris
  std::array<std::uint32_t, 182> words_968{};

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.lens_number); v(r.lens_name); v(r.focal_length); v(r.infinity_offset);
    v(r.table_offset); v(r.measure_offset); v(r.lens_factor); v(r.view_offset);
    v(r.x_nodal_offset); v(r.y_nodal_offset); v(r.z_nodal_offset); v(r.snorkel);
    v(r.snorkel_rolls); v(r.customised_focus); v(r.customised_zoom); v(r.words_96);
    v(r.customised_iris); v(r.words_108); v(r.measure_optical_offset);
    v(r.measure_normal_offset); v(r.lens_moves); v(r.field_distance);
    v(r.fifth_y); v(r.spare_180); v(r.fifth_x); v(r.spare_260); v(r.zoom_positions);
    v(r.spare_340); v(r.zoom_fields); v(r.spare_420); v(r.third_x); v(r.spare_500);
    v(r.zoom_focal_lengths); v(r.spare_580); v(r.iris_positions); v(r.spare_652);
    v(r.iris_fstops); v(r.spare_732); v(r.tables_772); v(r.word_868);
    v(r.circle_of_confusion); v(r.word_876); v(r.runtime_880); v(r.zoom_field_points);
    v(r.word_900); v(r.focal_length_points); v(r.iris_points); v(r.third_points);
    v(r.focal_length_sq); v(r.node_offset); v(r.curve_slots); v(r.word_944);
    v(r.min_object_distance); v(r.table_flags); v(r.words_968);
  }
};
static_assert(visited_size<Lensdata>() == Lensdata::kSize, "every member of Lensdata is in its visit list");

static_assert(sizeof(Lensdata) == Lensdata::kSize);
static_assert(offsetof(Lensdata, focal_length) == 44);
static_assert(offsetof(Lensdata, snorkel) == 80);
static_assert(offsetof(Lensdata, customised_iris) == 104);
static_assert(offsetof(Lensdata, measure_optical_offset) == 116);
static_assert(offsetof(Lensdata, field_distance) == 128);
static_assert(offsetof(Lensdata, fifth_y) == 132);
static_assert(offsetof(Lensdata, fifth_x) == 212);
static_assert(offsetof(Lensdata, zoom_positions) == 292);
static_assert(offsetof(Lensdata, zoom_fields) == 372);
static_assert(offsetof(Lensdata, third_x) == 452);
static_assert(offsetof(Lensdata, zoom_focal_lengths) == 532);
static_assert(offsetof(Lensdata, iris_positions) == 612);
static_assert(offsetof(Lensdata, iris_fstops) == 692);
static_assert(offsetof(Lensdata, tables_772) == 772);
static_assert(offsetof(Lensdata, circle_of_confusion) == 872);
static_assert(offsetof(Lensdata, runtime_880) == 880);
static_assert(offsetof(Lensdata, zoom_field_points) == 896);
static_assert(offsetof(Lensdata, focal_length_points) == 904);
static_assert(offsetof(Lensdata, focal_length_sq) == 916);
static_assert(offsetof(Lensdata, curve_slots) == 924);
static_assert(offsetof(Lensdata, word_944) == 944);
static_assert(offsetof(Lensdata, min_object_distance) == 948);
static_assert(offsetof(Lensdata, table_flags) == 952);
static_assert(offsetof(Lensdata, words_968) == 968);

// Lens-axis records that go with a lens: focus, zoom, iris and a fourth axis.
inline constexpr int kLensAxisCount = 4;

[[nodiscard]] inline bool decode_lensdata(ByteSpan in, Lensdata& out) { return decode_record(in, out); }
[[nodiscard]] inline bool encode_lensdata(const Lensdata& in, MutableByteSpan out) {
  return encode_record(in, out);
}

}  // namespace tavix
