// The lens files: lens n of lens.dbf at (n + 1) x 4240 with the heads'
// current lenses in the first 16 bytes, the run-time words each reader
// clears, axis slots that follow the lens's flags, ".lns" files, and bad or
// read-only files that are refused with nothing changed.

#include "operator/setup/common/lens_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/fresh_settings.h"

namespace tavix::setup {
namespace {

// Gives each test newly written settings and an empty working lens, with helpers that make
// recognisable records and patch raw bytes of lens.dbf.
class LensFiles : public storage::test::DbfFixture {
 protected:
  void SetUp() override {
    DbfFixture::SetUp();
    // The working lens outlives a test, so it is cleared before and after each one. A path left in
    // it would change what save_lens_file_again does.
    reset_working_lens();
    ASSERT_EQ(storage::write_fresh_settings(dir.path(), storage::FreshSettingsOptions{8, 6}), "");
  }
  void TearDown() override {
    reset_working_lens();
    DbfFixture::TearDown();
  }
  // Focus is flagged in every marked lens and zoom on request. Iris and the fourth axis stay
  // unflagged, so their slots are filler.
  static Lensdata marked_lens(int n, bool zoom_flag) {
    Lensdata l{};
    l.lens_number = n;
    set_fixed_text(l.lens_name, "Marked " + std::to_string(n));
    l.focal_length = 35.0f;
    l.customised_focus = 1;
    l.customised_zoom = zoom_flag ? 1 : 0;
    return l;
  }
  static LensAxes marked_axes(float velocity) {
    LensAxes a{};
    // All four records get the value, even those whose flag is off, so a filler slot copied by
    // mistake would show.
    for (auto& r : a) r.max_velocity = velocity;
    return a;
  }
  // Sets every byte of the given ranges of lens n's entry in the file.
  void fill_entry(int n, std::size_t from, std::size_t to, char value) {
    std::string bytes = file("lens.dbf");
    const std::size_t at = lens_entry_offset(n);
    // Both ends are inclusive, as in the reader's own ranges, and count from the start of the
    // entry.
    for (std::size_t i = from; i <= to; ++i) bytes[at + i] = value;
    put_file("lens.dbf", bytes);
  }
};

TEST_F(LensFiles, SavingLensFiveChangesOnlyTheCurrentLensBlockAndItsEntry) {
  const std::string before = file("lens.dbf");
  // 29680 is 7 x 4240, the header block and lenses 0 to 5. Lens 5 is already in the file, so the
  // write must not change the length.
  ASSERT_GE(before.size(), 29680u);
  Lensdata l = marked_lens(5, true);
  LensAxes axes = marked_axes(77.0f);
  ASSERT_TRUE(write_lens_dbf(&l, &axes, 5));
  const std::string after = file("lens.dbf");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Lens 5 starts at 6 x 4240 = 25440 and its 4240 bytes end at 29679.
    const bool may_change = i < 16 || (i >= 25440 && i <= 29679);
    if (!may_change) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  std::array<std::int16_t, kLensHeads> current{};
  ASSERT_TRUE(read_current_lenses(dir.file("lens.dbf"), current));
  EXPECT_EQ(current, (std::array<std::int16_t, 8>{5, -1, -1, -1, -1, -1, -1, -1}));
  // The upper half belongs to head 1, whose -1 makes the whole value 0xFFFF0005.
  EXPECT_EQ(read_lens_dbf_current(dir.file("lens.dbf")) & 0xFFFF, 5);

  Lensdata back{};
  LensAxes back_axes{};
  ASSERT_TRUE(read_lens_dbf(&back, &back_axes, 5));
  EXPECT_EQ(fixed_text(back.lens_name), "Marked 5");
  EXPECT_EQ(back_axes[0].max_velocity, 77.0f);
  EXPECT_EQ(back_axes[1].max_velocity, 77.0f);
  // Lens 0 is a real lens, the job's one.
  ASSERT_TRUE(read_lens_dbf(&back, nullptr, 0));
  EXPECT_EQ(back.lens_number, 0);
}

TEST_F(LensFiles, SlotsFollowTheFlagsAndReadersClearTheirRunTimeWords) {
  Lensdata l = marked_lens(2, false);
  LensAxes axes = marked_axes(5.0f);
  ASSERT_TRUE(write_lens_dbf(&l, &axes, 2));
  // The zoom slot is filler: the file keeps what it held there, and a read
  // leaves the caller's zoom record alone.
  LensAxes mine = marked_axes(123.0f);
  Lensdata back{};
  ASSERT_TRUE(read_lens_dbf(&back, &mine, 2));
  // Focus comes from the file while zoom keeps the caller's 123, because lens 2 was saved with its
  // zoom flag off.
  EXPECT_EQ(mine[0].max_velocity, 5.0f);
  EXPECT_EQ(mine[1].max_velocity, 123.0f);

  // Run-time words set in the file.
  fill_entry(2, 880, 895, 0x11);
  fill_entry(2, 924, 943, 0x11);
  fill_entry(2, 968, 1695, 0x11);
  // The focus slot begins at byte 1696 of the entry, right after the lens record.
  fill_entry(2, 1696 + 580, 1696 + 635, 0x22);
  ASSERT_TRUE(read_lens_dbf(&back, &mine, 2));
  EXPECT_EQ(back.runtime_880, (std::array<std::uint32_t, 4>{}));
  EXPECT_EQ(back.curve_slots, (std::array<std::uint32_t, 5>{}));
  // Word 181 sits at 968 + 4 x 181 = 1692, the last four bytes of the lens record, so this checks
  // the inclusive end of the range.
  EXPECT_EQ(back.words_968[181], 0u);
  const auto focus = record_bytes(mine[0]);
  EXPECT_TRUE(std::all_of(focus.begin() + 580, focus.end(), [](std::uint8_t b) { return b == 0; }));

  // The same entry as a ".lns" file keeps all but bytes 924-943.
  const std::string dbf = file("lens.dbf");
  // An entry has the same layout in both kinds of file, so lens 2 can be cut out as it stands.
  put_file("one.lns", dbf.substr(lens_entry_offset(2), kLensEntryBytes));
  ASSERT_TRUE(read_lens_file(&back, &mine, dir.file("one.lns")));
  EXPECT_EQ(back.runtime_880[0], 0x11111111u);
  EXPECT_EQ(back.curve_slots, (std::array<std::uint32_t, 5>{}));
  EXPECT_EQ(back.words_968[0], 0x11111111u);
  // The read from lens.dbf left zeros here, so 0x22 can only have come from the single-lens file.
  // Byte 600 lies within 580 to 635.
  EXPECT_EQ(record_bytes(mine[0])[600], 0x22);
}

TEST_F(LensFiles, LnsFilesAreWrittenWholeAndReadBack) {
  Lensdata l = marked_lens(4, true);
  LensAxes axes = marked_axes(9.0f);
  const auto path = dir.file("spare.lns");
  // Longer than an entry on purpose: the size check fails if the old tail of 1760 bytes survives
  // the write.
  put_file("spare.lns", std::string(6000, 'x'));
  ASSERT_TRUE(write_lens_file(&l, &axes, path));
  EXPECT_EQ(std::filesystem::file_size(path), kLensEntryBytes);
  Lensdata back{};
  LensAxes back_axes{};
  ASSERT_TRUE(read_lens_file(&back, &back_axes, path));
  EXPECT_EQ(fixed_text(back.lens_name), "Marked 4");
  EXPECT_EQ(back_axes[1].max_velocity, 9.0f);

  // Writing to an explicit path does not set lns_path, which is still empty from SetUp, so this
  // call only reports.
  save_lens_file_again();
  EXPECT_TRUE(boxed("Filename is NULL!!") || logged("Filename is NULL!!"));
}

TEST_F(LensFiles, BadFilesAreRefusedAndNothingChanges) {
  const std::string good = file("lens.dbf");
  Lensdata keep = marked_lens(9, true);
  // Comparing every byte of the record catches a partial decode that a check of single fields
  // could miss.
  const auto untouched = record_bytes(keep);
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;
  };
  // Lens 3 starts at 16960. The cut file keeps its valid header and yields 100 bytes of that lens;
  // the other two fail the header check, so the reported count is 0.
  const Case cases[] = {
      {"truncated inside lens 3", good.substr(0, lens_entry_offset(3) + 100), "Read on lens 3 file failed only 100 bytes not 1696"},
      {"foreign", std::string(good.size(), 'Q'), "Read on lens 3 file failed only 0 bytes not 1696"},
      {"header only", good.substr(0, 30), "Read on lens 3 file failed only 0 bytes not 1696"},
  };
  for (const Case& c : cases) {
    // Two cases expect the same text, so lines left from one could let the next pass wrongly.
    sink.lines.clear();
    put_file("lens.dbf", c.bytes);
    Lensdata l = keep;
    EXPECT_FALSE(read_lens_dbf(&l, nullptr, 3)) << c.what;
    EXPECT_EQ(record_bytes(l), untouched) << c.what;
    EXPECT_TRUE(logged(c.text)) << c.what;
    // The cut file is left out because its header is good: a write would extend it to the end of
    // lens 3 and succeed.
    if (std::string(c.what) != "truncated inside lens 3") {
      EXPECT_FALSE(write_lens_dbf(&keep, nullptr, 3)) << c.what;
      EXPECT_EQ(file("lens.dbf"), c.bytes) << c.what;
    }
  }
  // A short ".lns" file.
  put_file("short.lns", std::string(1000, '\0'));
  Lensdata l = keep;
  EXPECT_FALSE(read_lens_file(&l, nullptr, dir.file("short.lns")));
  // The message names the path before this part, so only its tail is compared.
  EXPECT_TRUE(logged("file failed only 1000 bytes not 1696"));
  EXPECT_EQ(record_bytes(l), untouched);

  // Missing files: lens.dbf is never created.
  std::filesystem::remove(dir.file("lens.dbf"));
  sink.lines.clear();
  EXPECT_FALSE(write_lens_dbf(&keep, nullptr, 1));
  EXPECT_FALSE(std::filesystem::exists(dir.file("lens.dbf")));
  EXPECT_TRUE(logged("could not be opened, please contact your programmer."));
  // The folder still exists, so the log says the file was not found and does not blame the path.
  EXPECT_TRUE(logged("not found."));
  EXPECT_FALSE(read_lens_dbf(&l, nullptr, 1));
  // Reading words its box differently from writing, so this text can only come from the read.
  EXPECT_TRUE(logged("could not be opened.\nPlease contact your programmer."));
  EXPECT_EQ(read_lens_dbf_current(dir.file("lens.dbf")), -1);
}

TEST_F(LensFiles, ReadOnlyFilesAreReadButNotWritten) {
  put_file("ro.lns", file("lens.dbf").substr(lens_entry_offset(1), kLensEntryBytes));
  const std::string lns = file("ro.lns");
  const std::string dbf = file("lens.dbf");
  // With no write bit set for anyone, the writers refuse even when the tests run as a user who
  // could open the file anyway.
  ASSERT_EQ(::chmod(dir.file("ro.lns").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.file("lens.dbf").c_str(), 0444), 0);
  Lensdata l = marked_lens(1, true);
  LensAxes axes{};
  EXPECT_TRUE(read_lens_file(&l, &axes, dir.file("ro.lns")));
  EXPECT_TRUE(read_lens_dbf(&l, &axes, 1));
  // Cleared after the reads, so the refusal looked for below must come from a write.
  sink.lines.clear();
  EXPECT_FALSE(write_lens_file(&l, &axes, dir.file("ro.lns")));
  EXPECT_FALSE(write_lens_dbf(&l, &axes, 1));
  EXPECT_TRUE(logged("Access disallowed."));
  EXPECT_EQ(file("ro.lns"), lns);
  EXPECT_EQ(file("lens.dbf"), dbf);
}

}  // namespace
}  // namespace tavix::setup
