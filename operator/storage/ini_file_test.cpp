/*
 * Checks reading and saving of the main settings file against real files in two temporary folders,
 * one as home and one as current folder. Saved files are compared as whole texts, so spacing, line
 * ends and the order of added keys are part of what is checked. The settings are shared between
 * the tests, which is harmless because read_main_ini puts the defaults back before it reads.
 */
#include "operator/storage/ini_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "testing/temp_dir.h"

namespace tavix::storage {
namespace {

// Home and current folder are kept apart so that a test can tell which of them a file was found in
// or copied to. Both are process-wide settings, so TearDown has to restore them for later tests.
class MainIni : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::create_directory(dir_.file("home"));
    std::filesystem::create_directory(dir_.file("cwd"));
    std::filesystem::current_path(dir_.file("cwd"));
    set_home_folder(dir_.file("home").string());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    set_home_folder("");
  }
  std::filesystem::path home(const char* name) { return dir_.file("home") / name; }
  testing::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(MainIni, ReadsHomeFileAfterDefaultsAndItsIncludes) {
  // The upper-case name shows that the lookup ignores case. The one bad line expected below is
  // "Bogus" in the included file, so counts from includes reach the result.
  testing::write_file(home("TAVIX.INI"), "*Hardware: Buffer\r\n*Boards: 4\r\n*include extra.ini\r\n");
  testing::write_file(home("extra.ini"), "*SoftAxes: 9\n*Bogus: 1\n");
  // A stale value that neither file names; it must be gone after the read.
  main_settings().RobotInterface = 3;
  EXPECT_EQ(read_main_ini(), 1);
  EXPECT_EQ(main_settings().Hardware, 2);
  EXPECT_EQ(main_settings().SoftAxes, 9);
  EXPECT_EQ(main_settings().RobotInterface, 1);  // defaults applied first
}

TEST_F(MainIni, FallsBackToOlderNamesThenFails) {
  EXPECT_EQ(read_main_ini(), -1);
  testing::write_file(dir_.file("cwd") / "TavixNT.ini", "*SoftAxes: 2\n");
  EXPECT_EQ(read_main_ini(), 0);
  EXPECT_EQ(main_settings().SoftAxes, 2);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("cwd") / "Tavix.ini"));
  // The current folder now holds a Tavix.ini from the step before, yet the older name in the home
  // folder wins because home is searched first.
  testing::write_file(home("Tavix5.ini"), "*SoftAxes: 5\n");
  EXPECT_EQ(read_main_ini(), 0);
  EXPECT_EQ(main_settings().SoftAxes, 5);
  EXPECT_EQ(testing::read_file(home("Tavix.ini")), "*SoftAxes: 5\n");
}

TEST_F(MainIni, SavingKeepsCommentsAndAddsChangedSettings) {
  testing::write_file(home("Tavix.ini"),
                      "# rig A\n*Hardware: None ; none here\n*include extra.ini\n*Stray: 4\n*SoftAxes: 8\n");
  ASSERT_EQ(read_main_ini(), 1);
  main_settings().Hardware = 4;
  main_settings().ScreenWidth = 1920;
  main_settings().DefaultFps = 25.0f;
  ASSERT_TRUE(save_main_ini());
  // Hardware keeps its comment behind the new value, and the include and the unbound key stay as
  // they were. The two settings not named in the file follow at the end.
  EXPECT_EQ(testing::read_file(home("Tavix.ini")),
            "# rig A\n*Hardware:\t\tIntime ; none here\n*include extra.ini\n*Stray: 4\n*SoftAxes:\t\t8\n"
            "*ScreenWidth:\t\t1920\n*DefaultFps:\t\t 25.000000\n");
  ASSERT_EQ(read_main_ini(), 1);
  EXPECT_EQ(main_settings().Hardware, 4);
  EXPECT_FLOAT_EQ(main_settings().DefaultFps, 25.0f);
}

TEST_F(MainIni, SavingAddsOnlySettingsWhoseTextIsNotTheDefaults) {
  testing::write_file(home("Tavix.ini"), "*Boards: 4\n");
  ASSERT_EQ(read_main_ini(), 0);
  MainSettings& m = main_settings();
  // Both numbers print as 0.750000, so no line may be added for this setting.
  m.PrePostRollWarning = std::nextafter(0.75f, 1.0f);  // another value, but the default's text
  m.Developer = true;
  m.JobsDir = "rig jobs\\";
  m.Hardware = 0;  // the default again
  const MainSettings before = m;
  ASSERT_TRUE(save_main_ini());
  // Boards is written because the file names it; the others are added because their text differs
  // from the default's. Hardware is back at its default and so gets no line.
  EXPECT_EQ(testing::read_file(home("Tavix.ini")), "*Boards:\t\t4\n*Developer:\t\tTRUE\n*JobsDir:\t\trig jobs\\\n");
  // Comparing with the defaults leaves every setting as it was.
  EXPECT_EQ(m.PrePostRollWarning, before.PrePostRollWarning);
  EXPECT_EQ(m.Developer, before.Developer);
  EXPECT_EQ(m.JobsDir, before.JobsDir);
  EXPECT_EQ(m.Boards, 4);
}

TEST_F(MainIni, CarriageReturnAloneEndsALine) {
  // Saved by an editor that ends lines with CR only: every key counts.
  testing::write_file(home("Tavix.ini"), "# rig B\r*Boards: 4\r*SoftAxes: 9\r");
  ASSERT_EQ(read_main_ini(), 0);
  EXPECT_EQ(main_settings().Boards, 4);
  EXPECT_EQ(main_settings().SoftAxes, 9);
  main_settings().SoftAxes = 7;
  ASSERT_TRUE(save_main_ini());
  // The saved file must use CR too, for the added tabs and new values as well as for the kept
  // comment line.
  EXPECT_EQ(testing::read_file(home("Tavix.ini")), "# rig B\r*Boards:\t\t4\r*SoftAxes:\t\t7\r");
}

}  // namespace
}  // namespace tavix::storage
