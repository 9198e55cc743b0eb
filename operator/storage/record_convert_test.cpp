/*
 * Builds old records byte by byte, converts them and checks the resulting fields. Every record
 * starts as a byte pattern, and known values are then put at the offsets under test, so a copy
 * from a wrong place shows up as an odd number. Fields set beforehand in the target show what a
 * conversion must leave alone. The lens is followed in both directions and also through the chain
 * from 3.7 to a current record.
 */
#include "operator/storage/record_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/blank.h"

namespace tavix::storage {
namespace {

std::vector<std::uint8_t> patterned(std::size_t n) {
  // Neighbouring bytes differ (3, 10, 17, ...), so a copy that is off by a few bytes is noticed.
  // The pattern repeats after 256 bytes, so a shift by exactly that much would not be.
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// The helpers write little-endian at any offset, aligned or not; the caller keeps offset plus
// width inside the vector.
void put_f(std::vector<std::uint8_t>& b, std::size_t off, float v) { store_f32le(&b[off], v); }
void put_i(std::vector<std::uint8_t>& b, std::size_t off, std::int32_t v) { store_i32le(&b[off], v); }
void put_s(std::vector<std::uint8_t>& b, std::size_t off, std::int16_t v) { store_i16le(&b[off], v); }
void put_text(std::vector<std::uint8_t>& b, std::size_t off, const char* t) {
  // The NUL is copied too, while the pattern stays behind it. A reader that ran past the
  // terminator would therefore pick up garbage.
  std::memcpy(&b[off], t, std::strlen(t) + 1);
}

TEST(OldLensRecord, ConvertsToCurrentRecordsAndBack) {
  auto old = patterned(kOldLensSize);
  put_i(old, 0, 4);
  put_text(old, 4, "Cooke 25");
  put_f(old, 44, 25.0f);
  put_f(old, 52, 9.0f);       // not carried
  put_i(old, 88, 1);          // customised focus
  put_i(old, 728, 1);         // -> customised zoom at 92
  put_i(old, 1376, 1);        // -> customised iris at 104
  put_f(old, 2660, 0.25f);    // -> measure optical offset
  put_f(old, 2676, 1.5f);     // first table entry -> 132
  put_f(old, 3316, 2.5f);     // first small table -> 772
  // The second embedded axis starts at 740, and 48 is the display scale's offset inside an axis
  // record.
  put_f(old, 740 + 48, 33.0f);  // second lens axis, display scale

  Lensdata lens{};
  // These two are set to see opposite results: the first has no source and must survive, the
  // second must be cleared.
  lens.table_offset = -1.0f;
  lens.word_944 = 77;
  LensAxes axes{};
  ASSERT_TRUE(convert_old_lens_record(old, lens, axes));
  EXPECT_EQ(lens.lens_number, 4);
  EXPECT_EQ(fixed_text(lens.lens_name), "Cooke 25");
  EXPECT_EQ(lens.lens_name[9], '#');  // the fill stays after the name's NUL
  EXPECT_EQ(lens.focal_length, 25.0f);
  // The 9.0 at old offset 52 must not arrive here.
  EXPECT_EQ(lens.table_offset, -1.0f);
  EXPECT_EQ(lens.customised_focus, 1);
  EXPECT_EQ(lens.customised_zoom, 1);
  EXPECT_EQ(lens.customised_iris, 1);
  EXPECT_EQ(lens.measure_optical_offset, 0.25f);
  EXPECT_EQ(lens.fifth_y[0], 1.5f);
  EXPECT_EQ(lens.tables_772[0], 2.5f);
  EXPECT_EQ(lens.word_944, 0);
  EXPECT_EQ(axes[1].display_scale, 33.0f);
  for (const Axisdata& a : axes) EXPECT_EQ(fixed_text(a.name), "Cooke 25");
  // Everything but the name of an embedded axis record comes across unchanged.
  auto ax3 = record_bytes(axes[3]);
  // The comparison starts at 48 because the name before it was replaced by the lens name. The
  // fourth axis begins at 2024.
  EXPECT_TRUE(std::equal(ax3.begin() + 48, ax3.end(), old.begin() + 2024 + 48));

  std::vector<std::uint8_t> back(kOldLensSize, 0);
  ASSERT_TRUE(convert_lens_to_old_record(lens, axes, back));
  const std::size_t carried[] = {0, 44, 48, 56, 60, 64, 68, 72, 76, 80, 84, 88, 728, 732, 736,
                                 1376, 1380, 1384, 2660, 2664, 2668};
  // Whole 32-bit patterns are compared, not floats, because much of the record is still pattern
  // bytes that need not be sensible numbers.
  for (std::size_t off : carried) EXPECT_EQ(load_u32le(&back[off]), load_u32le(&old[off])) << off;
  // The eight large tables take 640 bytes and the four small ones 96, so they run from 2676 to
  // 3412.
  EXPECT_TRUE(std::equal(back.begin() + 2676, back.begin() + 3412, old.begin() + 2676));
  EXPECT_EQ(load_u32le(&back[52]), 0u);  // not carried
  // Nothing is written behind the tables, so the zeros the vector was created with must still be
  // there.
  EXPECT_TRUE(std::all_of(back.begin() + 3412, back.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_STREQ(reinterpret_cast<const char*>(&back[4]), "Cooke 25");
  EXPECT_TRUE(std::equal(back.begin() + 2024 + 48, back.begin() + 2660, old.begin() + 2024 + 48));
}

TEST(OldTriggerRecord, CarriesNameFlagsAndTimesOnly) {
  auto old = patterned(kOldTriggerSize);
  put_text(old, 4, "Strobe");
  put_i(old, 25, 1);
  put_i(old, 29, 6);
  put_f(old, 57, 10.0f);
  // Element 1 of the on times is at 57 + 4 = 61; the off times start 200 bytes after the on times.
  put_f(old, 61, 20.0f);
  put_f(old, 257, 15.0f);
  TrigRecord t{};
  t.number = 3;
  t.durations.fill(7.0f);
  ASSERT_TRUE(convert_trigger_from_4_0(old, t));
  EXPECT_EQ(fixed_text(t.name), "Strobe");
  EXPECT_EQ(t.enabled, 1);
  EXPECT_EQ(t.field_12, 6);
  EXPECT_EQ(t.on_times[0], 10.0f);
  EXPECT_EQ(t.on_times[1], 20.0f);
  EXPECT_EQ(t.off_times[0], 15.0f);
  // Neither the number nor the durations are taken from the old record, so both keep the values
  // set before the call.
  EXPECT_EQ(t.number, 3);
  EXPECT_EQ(t.durations[15], 7.0f);
}

TEST(Axis37Record, MapsFieldsTranslatesTypeAndScalesGains) {
  auto old = patterned(kAxis37Size);
  put_s(old, 0, 5);
  put_s(old, 2, 32);
  put_text(old, 4, "Lift");
  put_f(old, 24, 20.0f);
  put_s(old, 32, 2);           // board
  put_s(old, 34, 3);           // port
  put_f(old, 36, 100.0f);      // max velocity
  // Offset 64 is the last of the eight floats that start at 36, and 104 below is the last of the
  // five that start at 88. A wrong step or count in either run would show here.
  put_f(old, 64, 150.0f);      // hand-held box jerk
  put_s(old, 68, -1);          // mimic controller, widened with its sign
  put_f(old, 70, 10.0f);       // unaligned float
  // One stored value has to arrive in two fields, both checked below.
  put_f(old, 84, 0.3f);        // goto velocity, also goto acceleration
  put_f(old, 104, 20.0f);      // zero time
  put_f(old, 112, 51.0f);      // signal gain, stored x 2.55
  put_s(old, 170, 5);          // motor size
  Axisdata a{};
  ASSERT_TRUE(convert_axis_from_3_7(old, a));
  EXPECT_EQ(a.axis_number, 5);
  // The stored code 32 has become setup code 4.
  EXPECT_EQ(a.type, 4);
  EXPECT_EQ(fixed_text(a.name), "Lift");
  EXPECT_EQ(a.display_scale, 20.0f);
  EXPECT_EQ(a.board, 2);
  EXPECT_EQ(a.port, 3);
  EXPECT_EQ(a.max_velocity, 100.0f);
  EXPECT_EQ(a.hhb_jerk, 150.0f);
  EXPECT_EQ(a.mimic_controller, -1);
  EXPECT_EQ(a.mimic_scaling, 10.0f);
  EXPECT_EQ(a.goto_velocity, 0.3f);
  EXPECT_EQ(a.goto_acceleration, 0.3f);
  EXPECT_EQ(a.zero_time, 20.0f);
  // 51 / 2.55 is 20 only up to float rounding, so the comparison allows for a small difference.
  EXPECT_FLOAT_EQ(a.coeffdata[kSignalGain], 20.0f);
  EXPECT_EQ(a.motor_size, 5);
  // The last element of one lookup table and the first of the other are looked at, to see that the
  // fill reaches both ends.
  EXPECT_TRUE(is_blank_value(a.lookup_controller[19]));
  EXPECT_TRUE(is_blank_value(a.lookup_axis[0]));
  EXPECT_EQ(a.lookup_control_axis, 0);

  // The last two pairs, 3 and 8, are not 3.7 codes in the translation and must pass through
  // unchanged.
  const std::pair<std::int32_t, std::int32_t> types[] = {{1, 0}, {2, 1}, {4, 2}, {5, 3}, {32, 4}, {64, 5},
                                                         {128, 6}, {512, 7}, {4096, 8}, {3, 3}, {8, 8}};
  for (auto [from, to] : types) EXPECT_EQ(axis_type_from_3_7(from), to) << from;
}

TEST(Older37Records, CameraCartAndLensMaps) {
  auto cam = patterned(kCameraAxis37Size);
  put_f(cam, 2, 25.0f);
  put_s(cam, 46, 12);   // slate frames
  // This is the ninth and last value of the 16-bit run from 46, and it is negative to check the
  // sign as well.
  put_s(cam, 62, -4);   // rack port
  put_f(cam, 26, 5.1f); // signal gain x 2.55
  Camaxdat ca{};
  ASSERT_TRUE(convert_camera_axis_from_3_7(cam, ca));
  EXPECT_EQ(ca.max_fps, 25.0f);
  EXPECT_EQ(ca.slate_frames, 12);
  EXPECT_EQ(ca.rack_port, -4);
  EXPECT_FLOAT_EQ(ca.signal_gain, 2.0f);

  auto ext = patterned(kCamera37Size);
  put_f(ext, 0, 30.0f);
  put_s(ext, 10, 8);    // ramp frames
  // The last of the seven values that start at 10; it lands at 12 + 6 * 4 = 36.
  put_s(ext, 22, 1);    // -> 36
  put_f(ext, 24, 180.0f);
  Cameradata ce{};
  ASSERT_TRUE(convert_external_camera_from_3_7(ext, ce));
  EXPECT_EQ(ce.max_fps, 30.0f);
  EXPECT_EQ(ce.ramp_frames, 8);
  EXPECT_EQ(ce.word_36, 1);
  EXPECT_EQ(ce.arri_start_angle, 180.0f);

  auto cart = patterned(kCart37Size);
  put_s(cart, 0, 7);
  put_f(cart, 2, 9.0f);
  // The last of the five floats that start at 2.
  put_f(cart, 18, 0.5f);
  put_s(cart, 36, 3);
  Cartdata c{};
  set_fixed_text(c.name, "Tilt");
  ASSERT_TRUE(convert_carts_from_3_7(cart, c));
  EXPECT_EQ(c.number, 7);
  EXPECT_EQ(c.max_limit, 9.0f);
  EXPECT_EQ(c.hhb_jerk, 0.5f);
  EXPECT_EQ(c.mimic_type, 3);
  EXPECT_EQ(fixed_text(c.name), "Tilt");  // not in the old layout

  auto lens37 = patterned(kLens37Size);
  put_s(lens37, 0, 2);
  put_text(lens37, 2, "Zeiss 50");
  put_f(lens37, 22, 50.0f);
  // The first 3.7 axis begins at 60 and its type is at 2 inside it. In the older lens the same
  // field is at 92 + 4, already translated from 32 to 4.
  put_s(lens37, 60 + 2, 32);  // first embedded axis: focus type
  std::vector<std::uint8_t> old_lens(kOldLensSize, 0);
  ASSERT_TRUE(convert_lens_from_3_7(lens37, old_lens));
  EXPECT_EQ(load_i32le(&old_lens[0]), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(&old_lens[4]), "Zeiss 50");
  EXPECT_EQ(load_f32le(&old_lens[44]), 50.0f);
  EXPECT_EQ(load_i32le(&old_lens[92 + 4]), 4);
  // ... and the whole chain ends in a current lens.
  Lensdata lens{};
  LensAxes axes{};
  ASSERT_TRUE(convert_old_lens_record(old_lens, lens, axes));
  EXPECT_EQ(lens.focal_length, 50.0f);
  // It is still 4 after the second step, so the type was translated once and not twice.
  EXPECT_EQ(axes[0].type, 4);
}

TEST(OlderRecords, ShortInputIsRefusedAndChangesNothing) {
  // Ten bytes are shorter than every layout tried here. They are all 0xFF, so a field copied in
  // spite of the refusal would no longer hold its old value.
  std::vector<std::uint8_t> small(10, 0xFF);
  Axisdata a{};
  a.axis_number = 9;
  EXPECT_FALSE(convert_axis_from_3_7(small, a));
  EXPECT_EQ(a.axis_number, 9);
  Lensdata l{};
  LensAxes axes{};
  EXPECT_FALSE(convert_old_lens_record(small, l, axes));
  TrigRecord t{};
  EXPECT_FALSE(convert_trigger_from_4_0(small, t));
  Cartdata c{};
  EXPECT_FALSE(convert_carts_from_3_7(small, c));
  std::vector<std::uint8_t> out(10);
  // For the way back it is the output span that is too short.
  EXPECT_FALSE(convert_lens_to_old_record(l, axes, out));
}

}  // namespace
}  // namespace tavix::storage
