/*
 * Checks the descriptor lists against fixed titles, sizes and offsets, then the version-4 block in
 * both directions. The round trip fills a record through a class's list, writes it, reads it into
 * a fresh record and compares the raw words. A hand-built block covers the older form that starts
 * with a double.
 */
#include "operator/storage/kine_table.h"

#include <gtest/gtest.h>

#include <set>

#include "common/log.h"

namespace tavix::storage {
namespace {

TEST(KineTable, ThirteenModelsWithTheirTitlesAndCounts) {
  // Rows stand in class-number order, as the loop uses `c` to index them.
  const std::pair<const char*, std::size_t> models[] = {
      {"Panther", 27},      {"Heldane", 42},      {"Simple Dolly", 24}, {"Orthogonal", 17}, {"Pan/Tilt Head", 11},
      {"Offset Head", 27},  {"Overhead Rig", 28}, {"Anim. Table", 11},  {"Fenk", 33},       {"MviruDava", 53},
      {"6 Dof Motion Base", 20}, {"Robot ", 34},  {"Spin Rig System", 13}};
  for (int c = 0; c < kKineClasses; ++c) {
    const auto d = kine_descriptors(c);
    EXPECT_EQ(d.size(), models[c].second) << c;
    EXPECT_EQ(kine_model_name(c), models[c].first);
    // Every parameter is a whole field of the record, none bound twice.
    std::set<int> fields;
    // Starts past the title, whose offset of -1 would fail the multiple-of-4 check.
    for (std::size_t i = 1; i < d.size(); ++i) {
      EXPECT_EQ(d[i].offset % 4, 0) << d[i].label;
      EXPECT_LT(d[i].offset, static_cast<int>(Rigdata::kSize)) << d[i].label;
      EXPECT_TRUE(fields.insert(d[i].offset).second) << c << " " << d[i].label;
    }
  }
  EXPECT_TRUE(kine_descriptors(13).empty());
  EXPECT_EQ(kine_model_name(13), "13");
  // Index 52 is the last row: sixth role 696 + 32 * 5 = 856, eighth head 4 * 7 = 28.
  EXPECT_EQ(kine_descriptors(9)[5 + 6 * 7 + 5].offset, 856 + 28);  // "Multi 8 - Axis 6"
  EXPECT_EQ(std::string(kine_descriptors(11)[9].label), "Length Of Arm 2");
  EXPECT_EQ(kine_descriptors(11)[9].offset, 668);
}

TEST(KineParamsV4, EachModelsListRoundTripsAndOthersAreRefused) {
  // The counts are repeated here instead of asking `kine_v4_count`, so a changed table entry makes
  // the test fail.
  const int counts[] = {25, 34, 22, 16, 11, 25, 26, 11, 30, 5, 20, 34, 13};
  for (int c = 0; c < kKineClasses; ++c) {
    SCOPED_TRACE(kine_model_name(c));
    Rigdata rig;
    rig.set_i32(0, c);
    const auto d = kine_descriptors(c);
    for (std::size_t i = 1; i < d.size(); ++i) {
      const std::size_t w = static_cast<std::size_t>(d[i].offset) / 4;
      if (d[i].type == kKineParamInt) {
        // Runs from -2 upward, so negative and zero integers are covered too.
        rig.set_i32(w, static_cast<std::int32_t>(i) - 3);
      } else {
        // Multiples of 0.125 are exact in a float, so the words can be compared bit for bit.
        rig.set_f32(w, 0.125f * static_cast<float>(i));
      }
    }
    const auto block = write_kine_params_v4(c, rig);
    ASSERT_EQ(block.size(), 8u + 8u * static_cast<std::size_t>(counts[c] - 1));
    EXPECT_EQ(load_i32le(block.data()), c);
    EXPECT_EQ(load_i32le(block.data() + 4), counts[c]);
    Rigdata back;
    back.set_i32(0, c);
    ASSERT_TRUE(read_kine_params_v4(c, block, back, true));
    for (int i = 1; i < counts[c]; ++i) {
      const std::size_t w = static_cast<std::size_t>(d[static_cast<std::size_t>(i)].offset) / 4;
      EXPECT_EQ(back.words[w], rig.words[w]) << d[static_cast<std::size_t>(i)].label;
    }
    // A list the old format did not hold stays as it was.
    for (std::size_t i = static_cast<std::size_t>(counts[c]); i < d.size(); ++i) {
      EXPECT_EQ(back.words[static_cast<std::size_t>(d[i].offset) / 4], 0u) << d[i].label;
    }
    // Another model's list, and one cut short.
    Rigdata other;
    // The model number in the header refuses this one; for class 12 the other class wraps round to
    // 0.
    EXPECT_FALSE(read_kine_params_v4((c + 1) % kKineClasses, block, other, true));
    // One byte less leaves 7 for the last double, so the read fails only at the final parameter.
    EXPECT_FALSE(read_kine_params_v4(c, std::span<const std::uint8_t>(block.data(), block.size() - 1), other, true));
  }
}

TEST(KineParamsV4, OldFilesLeadWithTheirCountAsADouble) {
  // Model 4: count 3, then pan 2.9 (an integer: truncated) and tilt 5.
  std::vector<std::uint8_t> file(24);
  // The count covers the title, so 3 announces two values.
  const double values[3] = {3.0, 2.9, 5.0};
  for (int k = 0; k < 3; ++k) {
    const auto bits = std::bit_cast<std::uint64_t>(values[k]);
    store_u32le(file.data() + 8 * k, static_cast<std::uint32_t>(bits));
    store_u32le(file.data() + 8 * k + 4, static_cast<std::uint32_t>(bits >> 32));
  }
  Rigdata rig;
  ASSERT_TRUE(read_kine_params_v4(4, file, rig, false));
  EXPECT_EQ(rig.i32(rig::kAxisPan), 2);
  EXPECT_EQ(rig.i32(rig::kAxisTilt), 5);
  // Roll is row 3, which a count of 3 does not reach, so it stays 0.
  EXPECT_EQ(rig.i32(rig::kAxisRoll), 0);
}

}  // namespace
}  // namespace tavix::storage
