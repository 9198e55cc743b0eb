/*
 * Checks that packing and unloading settings are inverse to each other, and how unloading treats
 * fractional and NaN values in the record.
 */
#include "operator/storage/misc_data.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavix::storage {
namespace {

TEST(MiscData, PackThenUnloadGivesTheSettingsBack) {
  MiscSettings s{};
  s.goto_factor = 80.0f;
  s.hhb_factor = 25.0f;
  s.transfer_speed = 1.5f;
  s.browse_axis = 3;
  BracketingSettings b{};
  b.stops_under = {0.5f, 1, 1.5f, 2, 20};
  // The two stop lists differ, so a mix-up of under and over would show.
  b.stops_over = {0.1f, 2, 3, 4, 5};
  b.use_shutter_under[4] = true;
  b.use_shutter_over[0] = true;
  b.base_shutter_deg = 172.8f;
  b.base_rate = 0.0417f;
  b.safety_mode = 2;

  Miscdat d{};
  // Starts as a nonzero value so that the check for 0 below proves packing overwrites it.
  d.field_2 = 9.0f;
  d.words_21[18] = 0x1234;  // reserved: kept
  pack_misc_data(s, b, d);
  EXPECT_EQ(d.browse_axis, 3.0f);
  EXPECT_EQ(d.field_2, 0.0f);
  // Under stop 4 is bit 4 and over stop 0 is bit 5, the two sides of the border between the
  // groups.
  EXPECT_EQ(d.use_shutter_bits, (1 << 4) | (1 << 5));
  EXPECT_EQ(d.words_21[18], 0x1234u);

  // Fresh structures make sure the values compared below come from the record.
  MiscSettings s2{};
  BracketingSettings b2{};
  unload_misc_data(d, s2, b2);
  EXPECT_EQ(s2.goto_factor, 80.0f);
  EXPECT_EQ(s2.hhb_factor, 25.0f);
  EXPECT_EQ(s2.transfer_speed, 1.5f);
  EXPECT_EQ(s2.browse_axis, 3);
  EXPECT_EQ(b2.stops_under, b.stops_under);
  EXPECT_EQ(b2.stops_over, b.stops_over);
  EXPECT_EQ(b2.use_shutter_under, b.use_shutter_under);
  EXPECT_EQ(b2.use_shutter_over, b.use_shutter_over);
  EXPECT_EQ(b2.safety_mode, 2);
}

TEST(MiscData, ShutterBitsAndOddStoredNumbers) {
  Miscdat d{};
  // Bits 0 and 5: the first under stop and the first over stop.
  d.use_shutter_bits = 0x21;
  d.browse_axis = 2.6f;                                 // rounded
  d.safety_mode = std::numeric_limits<float>::quiet_NaN();  // never undefined
  MiscSettings s{};
  BracketingSettings b{};
  unload_misc_data(d, s, b);
  EXPECT_TRUE(b.use_shutter_under[0]);
  EXPECT_TRUE(b.use_shutter_over[0]);
  EXPECT_FALSE(b.use_shutter_under[1]);
  EXPECT_EQ(s.browse_axis, 3);
  EXPECT_EQ(b.safety_mode, 0);
}

}  // namespace
}  // namespace tavix::storage
