/*
 * Checks the path helpers against plain strings and against real files in temporary folders. The
 * two cases that touch the disk each build a folder of their own. The home folder is state shared
 * by the whole program, so the case that sets it leaves it empty again.
 */
#include "operator/storage/paths.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavix::storage {
namespace {

TEST(Paths, FindsFilesWithoutRegardToCase) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.file("Configs"));
  testing::write_file(dir.file("Configs") / "Config.dbf", "x");
  EXPECT_EQ(find_path_nocase(dir.path(), "configs\\config.dbf"), dir.file("Configs") / "Config.dbf");
  EXPECT_EQ(find_path_nocase(dir.path(), "CONFIGS/CONFIG.DBF"), dir.file("Configs") / "Config.dbf");
  // A missing part keeps its spelling, and so does everything below it.
  EXPECT_EQ(find_path_nocase(dir.path(), "configs/New/axis.dbf"), dir.file("Configs") / "New" / "axis.dbf");
  EXPECT_EQ(find_path_nocase(dir.path(), "absent.ini"), dir.file("absent.ini"));
  // The text itself: "." and empty parts dropped, one separator between parts.
  const std::string found = (dir.file("Configs") / "Config.dbf").native();
  EXPECT_EQ(find_path_nocase(dir.path(), ".\\configs//./config.dbf").native(), found);
  EXPECT_EQ(find_path_nocase(dir.path().native() + "/", "configs/config.dbf").native(), found);
  // The ".." stays as a part of its own and is not folded away, so CONFIGS is looked up again from
  // the folder above and takes the spelling found there, while x matches nothing and stays.
  EXPECT_EQ(find_path_nocase(dir.path(), "Configs/../CONFIGS/x").native(), dir.path().native() + "/Configs/../Configs/x");
}

TEST(Paths, ConfiguredValuesBecomeLocalPaths) {
  EXPECT_EQ(native_path("btls\\axis.btl"), "btls/axis.btl");
  // The home folder goes in front as it stands: no separator is added and the value's backslashes
  // stay.
  EXPECT_EQ(make_absolute_path("configs\\", "/home/rig/"), "/home/rig/configs\\");
  EXPECT_EQ(make_absolute_path("C:\\jobs\\", "/home/rig/"), "C:\\jobs\\");
  EXPECT_EQ(make_absolute_path("\\\\server\\x", "/home/rig/"), "\\\\server\\x");
  EXPECT_EQ(make_absolute_path("/srv/jobs/", "/home/rig/"), "/srv/jobs/");
  EXPECT_EQ(make_absolute_path("ab", "/home/rig/"), "/home/rig/ab");
  // The missing last separator is added here, which the plain joining above depends on.
  set_home_folder("C:\\rig");
  EXPECT_EQ(home_folder(), "C:/rig/");
  set_home_folder("");
  EXPECT_EQ(home_folder(), "");
}

TEST(Paths, AtomicWriteReplacesWholeOrNothing) {
  testing::TempDir dir;
  auto target = dir.file("Tavix.ini");
  testing::write_file(target, "old");
  ASSERT_TRUE(write_file_atomically(target, "new contents"));
  EXPECT_EQ(testing::read_file(target), "new contents");
  // A replaced file keeps the permissions its owner gave it.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(write_file_atomically(target, "third"));
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The parent folder does not exist, so there is nowhere to put the temporary file.
  EXPECT_FALSE(write_file_atomically(dir.file("missing") / "Tavix.ini", "x"));
  // A count of one means that neither the two successful writes nor the failed one left a
  // temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace tavix::storage
