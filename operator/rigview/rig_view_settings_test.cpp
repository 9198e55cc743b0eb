/*
 * Checks the path from settings files into the live settings and on to the scene cubes, using text
 * files in a temporary folder. The settings are reached through global accessors, so the fixture
 * puts them back to their defaults before each test. Reading a file changes the settings only; the
 * cubes follow when apply_scene_objects runs afterwards.
 */
#include "operator/rigview/rig_view_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "operator/rigview/scene_cubes.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/resource_table.h"
#include "testing/temp_dir.h"

namespace tavix::rigview {
namespace {

// Binary mode keeps line endings as they are on disk, so comparisons are byte for byte. A file
// that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class RigViewSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_rig_view_settings_state();
    (void)storage::set_resource_defaults(storage::draw_rig_resources());
    (void)storage::set_resource_defaults(storage::cg_objects_resources());
  }
  tavix::testing::TempDir dir_;
};

TEST_F(RigViewSettingsTest, DefaultFileEqualsTheGoldenFile) {
  const auto path = dir_.file("rig.ini");
  ASSERT_TRUE(write_draw_rig_settings_file(path));
  EXPECT_EQ(read_all(path), read_all(std::filesystem::path(RIGVIEW_TESTDATA) / "draw_rig_defaults.ini"));
}

TEST_F(RigViewSettingsTest, PartialFileSetsOnlyItsKeys) {
  const auto path = dir_.file("part.ini");
  struct Case {
    const char* text;
    int expected;
  };
  for (const Case c : {Case{"yes", 1}, Case{"Yes", 1}, Case{"1", 1}, Case{"No", 0}}) {
    SCOPED_TRACE(c.text);
    // Starts from the opposite value, 0 for "yes" and 1 for "No", so a key that was skipped fails
    // the check instead of passing on an old value.
    storage::draw_rig_settings().show_framecount = 1 - c.expected;
    // The key's letter case is mixed and a tab precedes 900: matching must ignore case and skip
    // blanks before the value.
    write_text(path, std::string("# a few\n*show FRAMECOUNT: ") + c.text + "\n*Far Clipping:\t 900\n");
    ASSERT_TRUE(read_draw_rig_settings_file(path));
    EXPECT_EQ(storage::draw_rig_settings().show_framecount, c.expected);
  }
  EXPECT_EQ(storage::draw_rig_settings().far_clipping, 900);
  EXPECT_EQ(storage::draw_rig_settings().near_clipping, 20);
  EXPECT_EQ(storage::draw_rig_settings().camera_arrows, 1);
}

// Junk lines, an unknown key, a "nan" and a long file: the rest is read,
// nothing becomes NaN.
TEST_F(RigViewSettingsTest, BadLinesLeaveTheRestRead) {
  const auto path = dir_.file("bad.ini");
  std::string text = "\x01\x02 junk\n*No Such Key: 4\n*Near Clipping: nan\n*Head Height: 55\n";
  for (int i = 0; i < 2000; ++i) text += "*Camera Width: " + std::to_string(i) + "\n";
  write_text(path, text);
  ASSERT_TRUE(read_draw_rig_settings_file(path));
  const storage::DrawRigSettings& d = storage::draw_rig_settings();
  EXPECT_FALSE(std::isnan(d.near_clipping));
  EXPECT_EQ(d.head_height, 55);
  // Read up to the line limit: later lines are not.
  EXPECT_LT(d.camera_width, 1000);
  EXPECT_GT(d.camera_width, 900);
}

TEST_F(RigViewSettingsTest, FailuresNameTheReasonAndLeaveTheFile) {
  std::string reason;
  EXPECT_FALSE(read_draw_rig_settings_file(dir_.file("missing.ini"), &reason));
  EXPECT_FALSE(reason.empty());
  reason.clear();
  EXPECT_FALSE(write_cg_objects_file(dir_.file("no/such/folder/objects.ini"), &reason));
  EXPECT_FALSE(reason.empty());
  // An existing file is replaced whole or not at all.
  const auto path = dir_.file("objects.ini");
  ASSERT_TRUE(write_cg_objects_file(path));
  const std::string before = read_all(path);
  storage::cg_objects_settings().cubes[0].x = 123;
  // Without write permission on the folder no new file can be created in it. A user not bound by
  // permissions can still write, hence the check only after a failed write.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool wrote = write_cg_objects_file(path, &reason);
  // Restored before the check, so the folder can be removed whatever the result.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
  if (!wrote) {
    EXPECT_EQ(read_all(path), before);
  }
}

TEST_F(RigViewSettingsTest, GroundGlassFormats) {
  apply_ground_glass_format(22, -1);
  EXPECT_EQ(rig_view_settings().ground_glass_marks, (std::array<float, 7>{24.4f, 13.7f, 22.2f, 12.6f, 21.19f, 11.83f, 1}));
  // The 9 is a marker: format 0 must leave the marks as they are, while format 3 below replaces
  // them.
  rig_view_settings().ground_glass_marks[0] = 9;
  apply_ground_glass_format(0, -1);
  EXPECT_EQ(rig_view_settings().ground_glass_marks[0], 9);
  apply_ground_glass_format(3, -1);
  EXPECT_EQ(rig_view_settings().ground_glass_marks, ground_glass_formats()[3].marks);
  EXPECT_STREQ(ground_glass_formats()[26].name, "26) 16mm TV??_______________.493 x .292");
}

TEST_F(RigViewSettingsTest, CubesMoveOnlyOnApply) {
  SceneCube& red = scene_cubes()[0];
  red.SetPosition(0, 0, 0);
  const auto path = dir_.file("cubes.ini");
  write_text(path, "*Cube1 X: 500\n*Cube1 Y: 300\n*Cube1 Z: 0\n*Show Cube1: Yes\n*Cube1 RotateY: 30\n");
  ASSERT_TRUE(read_cg_objects_file(path));
  EXPECT_EQ(red.position(), shell::Vector3(0, 0, 0));
  apply_scene_objects(nullptr, 0);
  // File axes turn into view axes: X 500 becomes z -500, Y 300 becomes x -300 and Z becomes y.
  EXPECT_EQ(red.position(), shell::Vector3(-300, 0, -500));
  EXPECT_EQ(red.size(), shell::Vector3(30, 200, 80));
  EXPECT_EQ(red.rotation(), shell::Vector3(30, 0, 0));
  EXPECT_TRUE(red.visible());
  EXPECT_FALSE(scene_cubes()[1].visible());
}

}  // namespace
}  // namespace tavix::rigview
