#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "common/axisdata.h"
#include "common/blank.h"
#include "common/camaxdat.h"
#include "common/cameradata.h"
#include "common/cartdata.h"
#include "common/cgidata.h"
#include "common/config_records.h"
#include "common/joystick_map.h"
#include "common/keypad.h"
#include "common/lensdata.h"
#include "common/rigdata.h"
#include "common/serialdata.h"
#include "common/vtrdata.h"

namespace tavix {
namespace {

// Every byte differs from its neighbours, so a field read from the wrong
// offset or in the wrong order shows up.
template <std::size_t N>
std::array<std::uint8_t, N> pattern_bytes() {
  std::array<std::uint8_t, N> b{};
  for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + 7) ^ (i >> 8));
  return b;
}

template <class R>
class FixedRecord : public ::testing::Test {};
using Records = ::testing::Types<Axisdata, Cartdata, Cameradata, Camaxdat, Lensdata, Rigdata, Keypad, JoystickMap,
                                 Serialdata, Vtrdata, CGIdata, FairingTable, VFairingTable,
                                 JobFlags, Syncdata, Inpdata, Trigdata, Miscdat, SafetyLimits,
                                 ReferenceAxis>;
TYPED_TEST_SUITE(FixedRecord, Records);

TYPED_TEST(FixedRecord, MemberListCoversTheLayoutWithoutGaps) {
  EXPECT_TRUE(visit_matches_layout<TypeParam>());
  EXPECT_EQ(visited_size<TypeParam>(), TypeParam::kSize);
}

TYPED_TEST(FixedRecord, BytesRoundTripExactly) {
  auto in = pattern_bytes<TypeParam::kSize>();
  TypeParam r;
  ASSERT_TRUE(decode_record(ByteSpan(in), r));
  EXPECT_EQ(record_bytes(r), in);
}

TYPED_TEST(FixedRecord, ShortInputOrOutputIsRefusedAndLeavesRecordAlone) {
  std::vector<std::uint8_t> shortbuf(TypeParam::kSize - 1, 0xAB);
  TypeParam r{};
  const auto before = record_bytes(r);
  EXPECT_FALSE(decode_record(ByteSpan(shortbuf), r));
  EXPECT_EQ(record_bytes(r), before);
  EXPECT_FALSE(encode_record(r, MutableByteSpan(shortbuf)));
  EXPECT_EQ(shortbuf[0], 0xAB);
}

TEST(Axisdata, FieldsSitAtTheirOffsetsLittleEndian) {
  Axisdata a{};
  a.trip_limit = 250;
  a.control_mode = -2;
  a.max_limit = blank_float();
  set_fixed_text(a.name, "Pan");
  auto b = record_bytes(a);
  EXPECT_EQ(load_i32le(&b[500]), 250);
  EXPECT_EQ(b[500], 0xFA);
  EXPECT_EQ(load_i16le(&b[548]), -2);
  EXPECT_EQ(load_u32le(&b[80]), kBlankBits);
  EXPECT_EQ(b[8], 'P');
  EXPECT_EQ(b[11], 0);

  Axisdata back;
  ASSERT_TRUE(decode_axisdata(ByteSpan(b), back));
  EXPECT_EQ(fixed_text(back.name), "Pan");
  EXPECT_TRUE(is_blank_value(back.max_limit));
}

TEST(Lensdata, TablesAndFlagsAtTheirOffsets) {
  Lensdata l{};
  l.zoom_focal_lengths[0] = 25.0f;
  l.iris_fstops[9] = 22.0f;
  l.table_flags[3] = 1;
  auto b = record_bytes(l);
  EXPECT_EQ(load_f32le(&b[532]), 25.0f);
  EXPECT_EQ(load_f32le(&b[692 + 36]), 22.0f);
  EXPECT_EQ(load_i32le(&b[964]), 1);
}

TEST(Rigdata, TypedFieldsShareOneWordArray) {
  Rigdata r{};
  r.set_i32(rig::kModel, -1);
  r.set_f32(rig::kDollySubArmLength, 0.75f);
  auto b = record_bytes(r);
  EXPECT_EQ(load_i32le(&b[0]), -1);
  EXPECT_EQ(load_f32le(&b[1128]), 0.75f);
  EXPECT_EQ(r.model(), -1);
  EXPECT_THROW((void)r.i32(Rigdata::kFieldCount), std::out_of_range);
}

TEST(CGIdata, UnalignedFieldsReadAndWriteInPlace) {
  CGIdata c{};
  c.set_i32(CGIdata::kExportCoords, 7);
  c.set_f32(CGIdata::kExportScale, 2.5f);
  c.set_path("/jobs/move.xyz");
  auto b = record_bytes(c);
  EXPECT_EQ(b[2121], 7);
  EXPECT_EQ(load_f32le(&b[520]), 2.5f);
  EXPECT_EQ(c.path(), "/jobs/move.xyz");
  EXPECT_EQ(c.i32(CGIdata::kExportCoords), 7);
  EXPECT_THROW(c.set_i32(CGIdata::kSize - 2, 1), std::out_of_range);
}

TEST(Trigdata, SecondRecordFieldsFollowTheFirst) {
  Trigdata t{};
  t.records[1].number = 1;
  t.records[1].durations[0] = 12.0f;
  set_fixed_text(t.records[1].name, "Flash");
  auto b = record_bytes(t);
  EXPECT_EQ(load_i32le(&b[1256]), 1);
  EXPECT_EQ(b[1256 + 4], 'F');
  EXPECT_EQ(load_f32le(&b[1256 + 121 * 4]), 12.0f);
}

TEST(Trigdata, SendValuesFillBlankOffTimesFromDurations) {
  TrigRecord t{};
  t.enabled = 0;
  t.on_times.fill(blank_float());
  t.off_times.fill(blank_float());
  t.durations.fill(blank_float());
  t.on_times[0] = 100.0f;
  t.durations[0] = 12.0f;             // off blank, duration set
  t.on_times[1] = 200.0f;
  t.off_times[1] = 210.0f;            // off set: wins over the duration
  t.durations[1] = 50.0f;
  t.on_times[2] = 300.0f;             // neither: blank
  auto v = trigger_send_values(t);
  EXPECT_TRUE(is_blank_value(v[0]));  // off: the blank value first
  EXPECT_EQ(v[1], -99999.0f);
  EXPECT_EQ(v[2], 100.0f);
  EXPECT_EQ(v[3], 112.0f);
  EXPECT_EQ(v[5], 210.0f);
  EXPECT_TRUE(is_blank_value(v[7]));
  t.enabled = 1;
  EXPECT_EQ(trigger_send_values(t)[0], -99999.0f);
}

TEST(Keypad, AxisAssignmentsInControllerForm) {
  EXPECT_EQ(keypad_axis_for_controller(-3), 2 | 0x8000);
  EXPECT_EQ(keypad_axis_for_controller(3), 2);
  EXPECT_EQ(keypad_axis_for_controller(0), 31);
  for (std::int32_t damaged : {0x8001, -0x8001, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(keypad_axis_for_controller(damaged), 31) << damaged;
  }
}

TEST(Serialdata, DirectionFollowsTheFunction) {
  EXPECT_EQ(serial_direction_for(3), 1);   // timecode in
  EXPECT_EQ(serial_direction_for(2), 2);   // frame out
  EXPECT_EQ(serial_direction_for(0), 3);   // VTR both ways
}

TEST(FixedText, CutsToFieldAndAlwaysTerminates) {
  std::array<char, 5> f{};
  set_fixed_text(f, "abcdefgh");
  EXPECT_EQ(fixed_text(f), "abcd");
  EXPECT_EQ(f[4], '\0');
  std::array<char, 3> full{'x', 'y', 'z'};
  EXPECT_EQ(fixed_text(full), "xyz");  // a full field without a terminator reads safely
}

}  // namespace
}  // namespace tavix
