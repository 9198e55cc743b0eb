/*
 * Runs the lens loader on a freshly written settings folder in a temporary directory and checks
 * the table, the file on disk and the log together. The tests change the stored current lens or a
 * lens name directly in the file, load it, and then read the file back to see what was repaired.
 * The loader finds the file through the process-wide settings state, so the fixture points that
 * state at its own directory and resets it afterwards.
 */
#include "operator/shell/lens_loader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/le_bytes.h"
#include "operator/shell/messages.h"
#include "operator/shell/shell_test_support.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

class LensLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_lens_table();
    reset_messages();
    storage::reset_settings_state();
    // The fresh file holds lenses 0 to 2, which the expected names and counts below build on.
    ASSERT_EQ(storage::write_fresh_settings(dir_.path(), storage::FreshSettingsOptions{8, 2}), "");
    storage::settings_state().config_dir = dir_.path();
  }
  void TearDown() override {
    storage::reset_settings_state();
    reset_lens_table();
  }
  std::filesystem::path lens_dbf() const { return dir_.file("lens.dbf"); }
  // Patches only the first two bytes, in the little-endian form the loader reads, and leaves the
  // lens slots untouched.
  void set_current(std::int16_t n) {
    std::string bytes = testing::read_file(lens_dbf());
    std::uint8_t le[2];
    store_i16le(le, n);
    bytes[0] = static_cast<char>(le[0]);
    bytes[1] = static_cast<char>(le[1]);
    testing::write_file(lens_dbf(), bytes);
  }
  // Looks for a part of a line. The texts of error boxes are found here too, not just those of log
  // calls.
  bool logged(const std::string& text) const {
    return std::any_of(log_.lines.begin(), log_.lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  testing::TempDir dir_;
  RecordingLog log_;
};

TEST_F(LensLoader, ReadsTheNamesAndTheCurrentLensAndFillsMissingLenses) {
  set_current(2);
  // Taken after the current lens is set, so the match with lens.old shows that the copy was made
  // before the first lens was added.
  const std::string before = testing::read_file(lens_dbf());
  ASSERT_EQ(load_lens_file(5), 5);
  // The file as the operator had it is kept beside the extended one.
  EXPECT_EQ(testing::read_file(dir_.file("lens.old")), before);
  const LensTable& t = lens_table();
  EXPECT_EQ(t.names, (std::vector<std::string>{"Lens 0", "Lens 1", "Lens 2", "Empty Lens", "Empty Lens"}));
  EXPECT_EQ(t.current, 2);
  EXPECT_EQ(fixed_text(t.current_record.lens.lens_name), "Lens 2");
  EXPECT_TRUE(logged("Error!  Mis-match in number of lenses 3, 5\n Creating additional lenses"));
  EXPECT_TRUE(logged("Adding a new lens to file 4\n"));
  // The added lenses are in the file now: the next start reads them quietly.
  EXPECT_EQ(std::filesystem::file_size(lens_dbf()), 6u * storage::kLensSlotSize);  // the header slot and lenses 0..4
  storage::LensSlot added;
  ASSERT_EQ(storage::read_lens_slot(lens_dbf(), 4, added), storage::SlotResult::Ok);
  EXPECT_EQ(added.lens.focal_length, 25.0f);
  // Without this, the mismatch message of the first load would still be found.
  log_.lines.clear();
  ASSERT_EQ(load_lens_file(5), 5);
  EXPECT_FALSE(logged("Mis-match"));
}

TEST_F(LensLoader, UnreadableNamesBecomeEmptyLensesAndTheCurrentLensIsKeptInRange) {
  storage::LensSlot slot;
  ASSERT_EQ(storage::read_lens_slot(lens_dbf(), 2, slot), storage::SlotResult::Ok);
  // The first character is neither NUL nor a letter or digit, so the loader must replace the whole
  // lens.
  set_fixed_text(slot.lens.lens_name, "\x7f garbage");
  ASSERT_EQ(storage::write_lens_slot(lens_dbf(), 2, slot), storage::SlotResult::Ok);
  struct Case {
    std::int16_t stored;
    int current;
  };
  // With three lenses, 9 and 120 are above the count and become 1, -4 is below -1 and becomes 0,
  // and -1 stays as "no current lens". The first pass already repairs lens 2 in the file, so later
  // passes read the repaired name.
  for (const Case c : {Case{9, 1}, Case{-4, 0}, Case{-1, -1}, Case{0, 0}, Case{2, 2}, Case{120, 1}}) {
    set_current(c.stored);
    ASSERT_EQ(load_lens_file(3), 3);
    EXPECT_EQ(lens_table().current, c.current) << c.stored;
  }
  EXPECT_EQ(lens_table().names.at(2), "Empty Lens");
  // A stored lens of 120 with 20 lenses configured.
  set_current(120);
  ASSERT_EQ(load_lens_file(20), 20);
  EXPECT_EQ(lens_table().current, 1);
  // Reads the slot from disk, since a right name in the table alone would not show that the repair
  // was written.
  ASSERT_EQ(storage::read_lens_slot(lens_dbf(), 2, slot), storage::SlotResult::Ok);
  EXPECT_EQ(fixed_text(slot.lens.lens_name), "Empty Lens");
}

TEST_F(LensLoader, MissingFileEndsTheStart) {
  std::filesystem::remove(lens_dbf());
  EXPECT_EQ(load_lens_file(5), -1);
  EXPECT_TRUE(logged("Lens File " + lens_dbf().string() + " could not be opened.\nPlease contact your programmer."));
  EXPECT_TRUE(logged("could not be opened, please contact Zolt"));
  // The folder still exists, so the error stays "File not found." and does not turn into the
  // message about the path.
  EXPECT_TRUE(logged("File not found."));
  // A failed load must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(lens_dbf()));
}

}  // namespace
}  // namespace tavix::shell
