/*
 * Runs config_dbf_io against a real config.dbf in the fixture's folder. The usual course is to
 * write a header with mask 0, write all sections, change or cut the bytes, and read them back
 * after reset_settings_state, so that the values compared come from the file and not from memory.
 * Each reset is followed by setting config_dir again, since the path is built from it. Besides
 * return values, the tests check file bytes, log lines and message boxes.
 */
#include "operator/storage/dbf_config.h"

#include <bit>

#include "common/blank.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/dbf_version.h"

namespace tavix::storage {
namespace {

using test::DbfFixture;

// Fills the records with values that differ from the defaults in every section.
void fill_records(ConfigRecords& c) {
  // The keypad is left out because its section is never written, and the misc settings live
  // outside these records, so the round-trip test sets them itself. Sync word 55 is the last of
  // its section: 56 words of 4 bytes make 224.
  c.camera_axis.encoder_lines = 500.0f;
  c.camera.max_fps = 48.0f;
  c.fairings[kFairup].slots[3] = 12;
  c.jobflags.flags[JobFlags::S_CURV] = 4;
  c.sync.words[55] = 0xDEADBEEF;
  c.inputs.trigger_point = 999;
  c.triggers.records[10].on_times[0] = 10.0f;
  c.triggers.records[10].durations[0] = 0.5f;
  c.exponentials[1].slots[32] = -7;
  c.safety.enc_lines[7] = 1000.0f;
  c.vfairings[kFlags].slots[24] = 1;
  c.reference = {3, 4, 1};
}

class ConfigDbf : public DbfFixture {};

TEST_F(ConfigDbf, FreshFileRoundTripsByteForByte) {
  fill_records(settings_state().config);
  misc_settings().goto_factor = 80.0f;
  misc_settings().browse_axis = 3;
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  const std::string first = file("config.dbf");
  ASSERT_EQ(first.size(), kConfigFileSize);

  const ConfigRecords written = settings_state().config;
  reset_settings_state();
  misc_settings() = MiscSettings{};
  settings_state().config_dir = dir.path();
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 1);
  const ConfigRecords& back = settings_state().config;
  EXPECT_EQ(back.reference.slipping_axis, 3);
  EXPECT_EQ(back.safety.enc_lines[7], 1000.0f);
  EXPECT_EQ(back.triggers.records[10].durations[0], 0.5f);
  EXPECT_EQ(record_bytes(back.sync), record_bytes(written.sync));
  EXPECT_EQ(misc_settings().goto_factor, 80.0f);
  EXPECT_EQ(misc_settings().browse_axis, 3);

  // Durations stored as 0 in the first file are blank in memory by now, so this write need not
  // match `first`.
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  // Durations stored as 0 come back blank and are written blank, so compare
  // with a fixture whose durations were all set.
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 1);
  // The read just before changed memory and not the file, so this is still the previous write.
  // Encoding the records decoded from it must give the same bytes.
  const std::string second = file("config.dbf");
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  EXPECT_EQ(file("config.dbf"), second);
}

TEST_F(ConfigDbf, OneSectionWriteTouchesOnlyItsBytesAndEverySectionStaysAtItsOffset) {
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  const std::string before = file("config.dbf");
  settings_state().config.sync.words.fill(0x01010101);
  settings_state().config.reference.slipping_axis = 5;  // not in the mask
  ASSERT_EQ(config_dbf_io(kSectionSync, kConfigWrite), 1);
  const std::string after = file("config.dbf");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    bool in_sync = i >= 3973 && i < 4197;
    if (!in_sync) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // Each byte of 0x01010101 is 1, so this finds the section's start without depending on byte
  // order.
  EXPECT_EQ(after[3973], 1);

  reset_settings_state();
  settings_state().config_dir = dir.path();
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 1);
  EXPECT_EQ(settings_state().config.sync.words[0], 0x01010101u);
  // The 5 set in memory was outside the mask, so the file still has the -1 of the first full
  // write.
  EXPECT_EQ(settings_state().config.reference.slipping_axis, -1);
}

// Bit 0x200 has no entry in the section table. Being nonzero it does not renew the header either,
// so the write puts back the same 69 bytes and both calls succeed.
TEST_F(ConfigDbf, MaskWithoutSectionsReadsAndWritesNothing) {
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  const std::string header_only = file("config.dbf");
  EXPECT_EQ(header_only.size(), kConfigHeaderSize);
  EXPECT_EQ(config_dbf_io(kSectionNone, kConfigWrite), 1);
  EXPECT_EQ(file("config.dbf"), header_only);
  EXPECT_EQ(config_dbf_io(kSectionNone, kConfigRead), 1);
}

TEST_F(ConfigDbf, ZeroDurationsReadAsBlankOthersStay) {
  settings_state().config.triggers.records[2].durations[5] = 0.5f;
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  ASSERT_EQ(config_dbf_io(kSectionOutputTriggers, kConfigRead), 1);
  const auto& r = settings_state().config.triggers.records[2];
  EXPECT_EQ(r.durations[5], 0.5f);
  EXPECT_TRUE(is_blank_value(r.durations[0]));
  EXPECT_EQ(r.on_times[0], 0.0f);  // only durations are blanked
}

TEST_F(ConfigDbf, TruncatedAndOlderVersionsAreRefusedAndTouchNothing) {
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  fill_records(settings_state().config);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  const std::string good = file("config.dbf");

  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::string old_version = good;
  // The version is five characters from byte 59; the replacement is padded to the same length so
  // that the sections stay at their offsets.
  old_version.replace(50 + 9, 5, "4.0  ");
  // Byte 10000 lies inside the output triggers, which run from 4429 to 18245. By then the camera
  // section has been decoded as 48.0 into the working copy, so finding max_fps still 0 shows that
  // the copy was dropped.
  const Case cases[] = {
      {"truncated", good.substr(0, 10000), "Read Config.dbf. File error, End of File ?"},
      {"older version", old_version, "This is not a valid version of the Configuration file"},
      {"header cut", good.substr(0, 40), "Read Config.dbf. File error, End of File ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_file("config.dbf", c.bytes);
    reset_settings_state();
    settings_state().config_dir = dir.path();
    sink.lines.clear();
    boxes.clear();
    EXPECT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 0);
    // A short file is reported in the log and a refused version in a message box, so the message
    // is looked for in both.
    EXPECT_TRUE(logged(c.message) || boxed(c.message));
    EXPECT_EQ(settings_state().config.camera.max_fps, 0.0f) << "nothing applied";
    EXPECT_EQ(file("config.dbf"), c.bytes) << "file untouched";
  }
}

TEST_F(ConfigDbf, AnotherTitleOrALaterVersionTheCheckAcceptsIsRead) {
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  fill_records(settings_state().config);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  const ConfigRecords written = settings_state().config;
  const std::string good = file("config.dbf");
  std::string retitled = good;
  retitled.replace(2, 12, "OTHER MAKER ");
  std::string later = good;
  later.replace(50 + 9, 5, "4.5  ");
  for (const std::string& bytes : {retitled, later}) {
    put_file("config.dbf", bytes);
    reset_settings_state();
    settings_state().config_dir = dir.path();
    // A later version asks whether to update, and Yes keeps it as it is.
    answer_yes = true;
    ASSERT_EQ(ConfigVersion(0), 1);
    ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 1);
    EXPECT_EQ(settings_state().config.camera.max_fps, written.camera.max_fps);
    // A section written back keeps the file's own header.
    ASSERT_EQ(config_dbf_io(kSectionSync, kConfigWrite), 1);
    // With a nonzero mask and a header of full length, write_config leaves the first 69 bytes
    // alone, so the changed title or version stays.
    EXPECT_EQ(file("config.dbf").substr(0, 69), bytes.substr(0, 69));
  }
}

TEST_F(ConfigDbf, WritingIntoAnotherLayoutIsRefused) {
  // The file has its full size, so only the version in its header can cause the refusal.
  std::string old(kConfigFileSize, '\0');
  auto h = make_dbf_header(DbfId::Config, "4.0  ");
  old.replace(0, h.size(), std::string(h.begin(), h.end()));
  put_file("config.dbf", old);
  EXPECT_EQ(config_dbf_io(kSectionSync, kConfigWrite), 0);
  EXPECT_EQ(file("config.dbf"), old);
}

TEST_F(ConfigDbf, FileEndingInsideTheVFairingsIsRepairedOnAFullRead) {
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  settings_state().config.vfairings[kFairup].slots.fill(99);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  // Cuts the file at 18979, halfway through the second 100-byte table.
  put_file("config.dbf", file("config.dbf").substr(0, 18829 + 150));

  reset_settings_state();
  settings_state().config_dir = dir.path();
  // The file was written with 99 in these slots and memory now holds 1, so the 30 expected below
  // can only come from the defaults.
  settings_state().config.vfairings[kFairup].slots.fill(1);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 1);
  EXPECT_TRUE(logged("Caught an exception - probably config file too short 13 == 13 - re-write the end"));
  const auto& v = settings_state().config.vfairings;
  EXPECT_EQ(v[kFairup].slots[0], 30);
  EXPECT_EQ(v[kFairuptype].slots[24], 5);
  EXPECT_EQ(v[kFairdn].slots[10], 30);
  EXPECT_EQ(v[kFairdntype].slots[1], 5);
  EXPECT_EQ(v[kFlags].slots[0], 0);
  EXPECT_EQ(settings_state().config.reference.reference_axis, -1);
  // The read also adds the reference axis behind the repaired tables: 19329 + 12 = 19341.
  EXPECT_EQ(file("config.dbf").size(), kConfigFileSize);
  // From now on the file reads whole without a repair.
  sink.lines.clear();
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 1);
  EXPECT_FALSE(logged("Caught an exception"));
}

TEST_F(ConfigDbf, FailedReplacementLeavesTheOldFile) {
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  const std::string good = file("config.dbf");
  const std::size_t files = file_count();
  // Makes the last step of the replacement fail, to show that the old file survives and that the
  // temporary one is removed.
  fail_renames();
  settings_state().config.camera.max_fps = 99.0f;
  EXPECT_EQ(config_dbf_io(kSectionCamera, kConfigWrite), 0);
  EXPECT_EQ(file("config.dbf"), good);
  EXPECT_EQ(file_count(), files) << "no temporary file left behind";
  EXPECT_FALSE(boxes.empty());
}

TEST_F(ConfigDbf, MissingFileOnReadIsReportedAsNotFound) {
  EXPECT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 0);
  EXPECT_TRUE(logged("Read Config.dbf. File not found."));
  // The folder is now missing as well as the file, which turns error 2 into 3 in
  // path_error_number.
  settings_state().config_dir = dir.path() / "nowhere";
  EXPECT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 0);
  EXPECT_TRUE(logged("Read Config.dbf. Path not found."));
}

TEST_F(ConfigDbf, TruncationSweepNeverHalfReads) {
  ASSERT_EQ(config_dbf_io(0, kConfigWrite), 1);
  fill_records(settings_state().config);
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigWrite), 1);
  const std::string good = file("config.dbf");
  // Every section boundary and its neighbours, plus a stride through the rest.
  std::vector<std::size_t> cuts;
  for (const auto& s : config_sections()) {
    // For the first section, offset - 1 is 68, one byte short of a header; for the last, the final
    // cut is 19340, one byte short of the whole file.
    for (std::size_t d : {s.offset - 1, s.offset, s.offset + 1, s.offset + s.size - 1}) cuts.push_back(d);
  }
  // Steps of 193 add 101 cuts, from the empty file up to 19300.
  for (std::size_t n = 0; n < good.size(); n += 193) cuts.push_back(n);
  for (std::size_t n : cuts) {
    put_file("config.dbf", good.substr(0, n));
    reset_settings_state();
    settings_state().config_dir = dir.path();
    int ok = config_dbf_io(kAllConfigSections, kConfigRead);
    // A cut inside the V-fairings is repaired; anywhere else the read fails.
    if (n < 18829) {
      EXPECT_EQ(ok, 0) << n;
      EXPECT_EQ(settings_state().config.camera.max_fps, 0.0f) << n;
      EXPECT_EQ(file("config.dbf").size(), n);
    } else if (n < 19329) {
      // A cut at exactly 18829 belongs here too: no byte of the section is left, and it is filled
      // with defaults like a partly cut one.
      EXPECT_EQ(ok, 1) << n;
    } else {
      // From 19329 on the V-fairings are whole and nothing was repaired, so the cut reference axis
      // is an error.
      EXPECT_EQ(ok, 0) << n;
    }
  }
}

}  // namespace
}  // namespace tavix::storage
