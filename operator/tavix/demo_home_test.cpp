#include "operator/tavix/demo_home.h"

#include <gtest/gtest.h>

#include "operator/storage/config_keys.h"
#include "operator/storage/ini_file.h"
#include "operator/storage/paths.h"
#include "testing/temp_dir.h"

namespace tavix::demo {
namespace {

TEST(DemoHome, WritesAConfigurationTheProgramAcceptsAndKeepsOperatorChanges) {
  testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(prepare_demo_home(home), "");
  EXPECT_TRUE(std::filesystem::exists(home / "configs" / "config.dbf"));
  EXPECT_TRUE(std::filesystem::exists(home / "configs" / "axis.dbf"));

  storage::set_home_folder(home.string() + "/");
  storage::main_settings().SoftAxes = -1;
  EXPECT_GE(storage::read_main_ini(), 0);  // read (the count of rejected lines is the reader's concern)
  EXPECT_EQ(storage::main_settings().SoftAxes, kDemoAxes);
  EXPECT_EQ(storage::main_settings().TimelapseDisplay, 1);  // a default

  std::string changed = testing::read_file(home / "Tavix.ini") + "*Debug: 3\n";
  testing::write_file(home / "Tavix.ini", changed);
  ASSERT_EQ(prepare_demo_home(home), "");
  EXPECT_EQ(testing::read_file(home / "Tavix.ini"), changed);
  storage::set_home_folder("");
}

TEST(DemoHome, ReportsAFolderThatCannotBeMade) {
  testing::TempDir dir;
  testing::write_file(dir.file("plain"), "x");
  EXPECT_NE(prepare_demo_home(dir.file("plain") / "home"), "");
}

}  // namespace
}  // namespace tavix::demo
