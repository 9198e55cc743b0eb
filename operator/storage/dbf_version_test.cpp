/*
 * Runs ConfigVersion against real files in a temporary settings folder and checks its result, the
 * texts boxed or logged, and the bytes left on disk. The fixture first writes a complete set of
 * current files; a test that needs a fault or an old layout then puts its own file over one of
 * them. The 4.0 images are built by hand at fixed offsets, so a converter that reads a field from
 * the wrong place loses a marked value. Conversion of config.dbf also draws on the shared settings
 * state, so that state has to be prepared before the call and cleared before the result is read
 * back.
 */
#include "operator/storage/dbf_version.h"

#include <cstring>
#include <utility>

#include "common/le_bytes.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/record_convert.h"

namespace tavix::storage {
namespace {

// Each test starts with files that all pass the check, so a refusal can be traced to the file the
// test has changed. An empty text from write_fresh_settings means success; otherwise it names the
// file that failed, and the test stops there.
class VersionCheck : public test::DbfFixture {
 protected:
  void SetUp() override {
    DbfFixture::SetUp();
    ASSERT_EQ(write_fresh_settings(dir.path()), "");
  }
  // The file with another version text in its header.
  std::string with_version(const std::string& name, DbfId id, const char* version) {
    std::string b = file(name);
    // The version is five characters wide. Shorter texts must be padded with spaces, as in "4.0
    // ", or the bytes behind them would shift and the file length would change.
    b.replace(dbf_spec(id).title_width + 9, 5, version);
    return b;
  }
};

// Offsets of the 4.0 configuration layout.
constexpr std::size_t kOldSticks = 1221, kOldCamera = 2737, kOldTriggers = 4877, kOldSafety = 18924,
                      kOldVFair = 19244;

// Builds a 4.0 image that is zero apart from its header and a few marked values spread over
// several sections. Each marked value is non-zero, so one that is lost in conversion cannot pass
// for an empty field.
std::string config_40_fixture() {
  std::vector<std::uint8_t> b = make_dbf_header(DbfId::Config, "4.0  ");
  b.resize(kConfig40Size, 0);
  // Sticks are stored 16 to a profile, 4 bytes each: (2 * 16 + 5) * 4 = 148, so this value lands
  // at byte 1221 + 148 = 1369.
  store_i32le(&b[kOldSticks + (2 * 16 + 5) * 4], -3);  // profile 2, stick 5
  store_f32le(&b[kOldCamera], 24.0f);                   // camera max fps
  // Old trigger records are 1253 bytes long: record 4 starts at 4877 + 5012 = 9889 and its name at
  // 9893. The 5 bytes copied include the closing zero.
  std::memcpy(&b[kOldTriggers + 1253 * 4 + 4], "Lamp", 5);
  store_f32le(&b[kOldTriggers + 1253 * 4 + 57], 10.0f);
  store_f32le(&b[kOldSafety + 4], 7.0f);
  store_i32le(&b[kOldVFair + 13 * 4], 44);             // VFairup entry 13
  return std::string(b.begin(), b.end());
}

TEST_F(VersionCheck, CurrentFilesAreValidAndUnknownIdsAreRefused) {
  for (int id = 0; id <= 6; ++id) EXPECT_EQ(ConfigVersion(id), 1) << id;
  EXPECT_EQ(ConfigVersion(7), 0);
  EXPECT_TRUE(logged("Invalid file id passed to ConfigVersion 7"));
  EXPECT_EQ(ConfigVersion(-1), 0);
}

// Takes the same old file through refusal and then agreement. Refusing must leave no trace on
// disk, not even a backup, so that the question can be put again at the next call.
TEST_F(VersionCheck, OlderConfigIsConvertedOnlyWhenTheOperatorAgrees) {
  const std::string old = config_40_fixture();
  put_file("config.dbf", old);
  answer_yes = false;
  EXPECT_EQ(ConfigVersion(0), 0);
  EXPECT_TRUE(boxed("Q:Old Config files from version 4.0 \nUpdate to Version 5.0?"));
  EXPECT_TRUE(boxed("E:Config files not updated, Exiting.\n"));
  EXPECT_EQ(file("config.dbf"), old);
  EXPECT_FALSE(std::filesystem::exists(dir.file("config.old")));

  answer_yes = true;
  // These values are set in memory and not in the old image. Finding them in the converted file
  // later shows that conversion fills what it does not take from the 4.0 layout from the current
  // state.
  settings_state().config.reference = {2, 6, 1};
  settings_state().config.triggers.records[1].durations[3] = 5.0f;
  ASSERT_EQ(ConfigVersion(0), 1);
  EXPECT_TRUE(logged("Converted config file to version  5.41"));
  EXPECT_EQ(file("config.old"), old);
  EXPECT_EQ(file("config.dbf").size(), kConfigFileSize);
  EXPECT_EQ(settings_state().hhb.force_sticks[2][5], -3);
  // The second call must accept the converted file as current, without converting it again.
  EXPECT_EQ(ConfigVersion(0), 1);

  // Clears the state so that the checks below see what was written to disk and not what conversion
  // left in memory. The folder has to be set again for the read to find the file.
  reset_settings_state();
  settings_state().config_dir = dir.path();
  ASSERT_EQ(config_dbf_io(kAllConfigSections, kConfigRead), 1);
  const ConfigRecords& c = settings_state().config;
  EXPECT_EQ(c.camera.max_fps, 24.0f);
  EXPECT_EQ(fixed_text(c.triggers.records[4].name), "Lamp");
  EXPECT_EQ(c.triggers.records[4].on_times[0], 10.0f);
  EXPECT_EQ(c.triggers.records[1].durations[3], 5.0f);  // kept from the program's trigger
  EXPECT_EQ(c.safety.axis[1], 7.0f);
  EXPECT_EQ(c.vfairings[kFairup].slots[13], 44);
  EXPECT_EQ(c.vfairings[kFairup].slots[14], 30);        // beyond the 4.0 entries: defaults
  EXPECT_EQ(c.vfairings[kFairuptype].slots[24], 5);
  EXPECT_EQ(c.reference.slipping_axis, 2);
}

// Runs a table of damaged or outdated files through the check. Each row gives the file's bytes and
// a part of the text to be shown; a null text means that just the result and the untouched file
// are checked.
TEST_F(VersionCheck, RefusalsGiveTheirTextsAndLeaveTheFile) {
  struct Case {
    const char* what;
    const char* name;
    int id;
    std::string bytes;
    const char* text;
  };
  std::string bad_axis_key = file("axis.dbf");
  bad_axis_key[46 + 3] = 'W';
  std::string bad_key = file("vtrs.dbf");
  bad_key[46] = 'v';
  const Case cases[] = {
      {"config 3.0", "config.dbf", 0, with_version("config.dbf", DbfId::Config, "3.0  "),
       "M:Old Config files from version 3.0 \nPlease contact Zolt for a conversion utility"},
      {"config 3.7", "config.dbf", 0, with_version("config.dbf", DbfId::Config, "3.7  "),
       "M:Old Config files from version 3.0"},
      {"axis key", "axis.dbf", 1, bad_axis_key,
       "E:This is not a valid version of the Axis file\nPlease contact Zolt for a conversion utility\n"},
      {"vtrs key", "vtrs.dbf", 3, bad_key, "E:This is not a valid version of the VTRs file"},
      {"carts cut", "carts.dbf", 4, file("carts.dbf").substr(0, 60), "could not be opened"},
      {"cgi 4.0", "cgi.dbf", 6, with_version("cgi.dbf", DbfId::Cgi, "4.0  "), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_file(c.name, c.bytes);
    // Texts collected in an earlier row must go, or they could satisfy this row's check.
    boxes.clear();
    EXPECT_EQ(ConfigVersion(c.id), 0);
    if (c.text) {
      EXPECT_TRUE(boxed(c.text));
    }
    EXPECT_EQ(file(c.name), c.bytes);
  }
  std::filesystem::remove(dir.file("serial.dbf"));
  EXPECT_EQ(ConfigVersion(5), 0);
  EXPECT_TRUE(logged("could not be opened -"));
}

// For these files an unfamiliar version or title is no reason to refuse. The bytes are compared
// afterwards because acceptance must not rewrite the file.
TEST_F(VersionCheck, OtherVersionsAndOtherTitlesOfTheOtherFilesAreAcceptedUnchanged) {
  const std::string axis = with_version("axis.dbf", DbfId::Axis, "4.5  ");
  put_file("axis.dbf", axis);
  EXPECT_EQ(ConfigVersion(1), 1);
  EXPECT_EQ(file("axis.dbf"), axis);
  // Another tool's title: the key and the version are what count.
  for (const auto& [name, id] : {std::pair{"serial.dbf", 5}, std::pair{"cgi.dbf", 6}, std::pair{"axis.dbf", 1}}) {
    SCOPED_TRACE(name);
    std::string retitled = file(name);
    // The new title is 13 characters, the same as the span it replaces, so the key and version
    // behind it stay at their offsets.
    retitled.replace(2, 13, "ACME RIGS LTD");
    put_file(name, retitled);
    EXPECT_EQ(ConfigVersion(id), 1);
    EXPECT_EQ(file(name), retitled);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(VersionCheck, OlderLensFileIsConvertedSlotBySlot) {
  // Slot 0 of the old file holds its header; slot 1 one lens.
  std::vector<std::uint8_t> old(2 * kOldLensSize, 0);
  auto h = make_dbf_header(DbfId::Lens, "4.0  ");
  std::copy(h.begin(), h.end(), old.begin());
  store_i32le(&old[kOldLensSize], 1);
  std::memcpy(&old[kOldLensSize + 4], "Angenieux", 10);
  store_f32le(&old[kOldLensSize + 44], 35.0f);
  // The second slot starts one kOldLensSize into the file; this field lies 2024 + 48 = 2072 bytes
  // into that slot.
  store_f32le(&old[kOldLensSize + 2024 + 48], 12.5f);  // fourth lens axis, display scale
  put_file("lens.dbf", std::string(old.begin(), old.end()));

  ASSERT_EQ(ConfigVersion(2), 1);
  EXPECT_EQ(file("lens.old"), std::string(old.begin(), old.end()));
  // One header slot and one lens slot, as in the old file, but at the current slot size.
  EXPECT_EQ(file("lens.dbf").size(), 2 * kLensSlotSize);
  EXPECT_EQ(settings_state().lenses, 1);
  EXPECT_TRUE(logged("Just converted the lens file"));
  EXPECT_EQ(load_i32le(reinterpret_cast<const std::uint8_t*>(file("lens.dbf").data())), 1);
  // Old slot 1 is new slot 1 of the file, which holds lens 0.
  LensSlot slot;
  ASSERT_EQ(read_lens_slot(dir.file("lens.dbf"), 0, slot), SlotResult::Ok);
  EXPECT_EQ(fixed_text(slot.lens.lens_name), "Angenieux");
  EXPECT_EQ(slot.lens.focal_length, 35.0f);
  EXPECT_EQ(slot.axes[3].display_scale, 12.5f);
  // The old image has no name for this axis, so the converted record carries the lens's name.
  EXPECT_EQ(fixed_text(slot.axes[3].name), "Angenieux");
  EXPECT_EQ(ConfigVersion(2), 1);  // now current
}

// Covers two failures after the operator has agreed: a rename that fails, and an image too short
// for its version. In both the old file must survive byte for byte.
TEST_F(VersionCheck, FailedConversionLeavesTheOldFile) {
  const std::string old = config_40_fixture();
  put_file("config.dbf", old);
  answer_yes = true;
  fail_renames();
  EXPECT_EQ(ConfigVersion(0), 0);
  EXPECT_EQ(file("config.dbf"), old);
  set_atomic_rename({});
  // 19000 bytes is less than the 19524 of a full 4.0 file. Renames work again by now, so the
  // refusal comes from the length.
  put_file("config.dbf", old.substr(0, 19000));  // a 4.0 file cut short
  EXPECT_EQ(ConfigVersion(0), 0);
  EXPECT_EQ(file("config.dbf"), old.substr(0, 19000));
}

}  // namespace
}  // namespace tavix::storage
