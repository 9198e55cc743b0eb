#include "platform/devices/zip_archive.h"

#include <gtest/gtest.h>


#include "testing/temp_dir.h"

namespace tavix::devices {
namespace {

using tavix::testing::read_file;
using tavix::testing::write_file;

TEST(ZipNames, StoredLessDriveAndLeadingSeparatorAndCheckedBeforeWriting) {
  struct Case {
    const char* path;
    const char* stored;
  };
  for (const Case& c : {Case{"Tavix.ini", "Tavix.ini"}, Case{"/home/op/configs/Axis.dbf", "home/op/configs/Axis.dbf"},
                        Case{"C:\\Tavix\\configs\\Axis.dbf", "Tavix/configs/Axis.dbf"}, Case{"c:/x", "x"},
                        Case{"///", ""}}) {
    EXPECT_EQ(zip_entry_name(c.path), c.stored) << c.path;
  }
  for (const char* good : {"Tavix.ini", "home/op/configs/Axis.dbf", "a..b/c", "x/..y"}) {
    EXPECT_TRUE(zip_name_is_safe(good)) << good;
  }
  for (const char* bad : {"", "../x", "a/../../x", "/abs", "\\abs", "C:/x", "a\\..\\x", ".."}) {
    EXPECT_FALSE(zip_name_is_safe(bad)) << bad;
  }
}

TEST(ZipArchive, WritesReadsBackAndAFailedBuildKeepsTheOlderArchive) {
  tavix::testing::TempDir dir;
  write_file(dir.path() / "a.ini", "[a]\r\nx=1\r\n");
  std::string binary(70000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) % 251);
  write_file(dir.path() / "b.dbf", binary);
  const auto target = dir.path() / "backup.zip";
  {
    ZipWriter w;
    ASSERT_EQ(w.create(target), ZipError::None);
    EXPECT_TRUE(w.add_file(dir.path() / "a.ini", "a.ini"));
    EXPECT_FALSE(w.add_file(dir.path() / "missing.ini", "missing.ini"));
    EXPECT_FALSE(w.add_file(dir.path(), "folder"));  // only files
    EXPECT_TRUE(w.add_file(dir.path() / "b.dbf", (dir.path() / "b.dbf").string()));
    ASSERT_EQ(w.commit(), ZipError::None) << w.error_text();
  }
  ZipReader r;
  ASSERT_EQ(r.open(target), ZipError::None);
  ASSERT_EQ(r.count(), 2);
  EXPECT_EQ(r.entry(0).name, "a.ini");
  EXPECT_EQ(r.entry(1).name, zip_entry_name((dir.path() / "b.dbf").string()));
  EXPECT_EQ(r.read(0), "[a]\r\nx=1\r\n");
  EXPECT_EQ(r.read(1), binary);

  // A source that goes before the archive is written: the build fails and
  // the archive there stays whole; no temporary file is left.
  const std::string before = read_file(target);
  write_file(dir.path() / "gone.ini", "x");
  {
    ZipWriter w;
    ASSERT_EQ(w.create(target), ZipError::None);
    EXPECT_TRUE(w.add_file(dir.path() / "gone.ini", "gone.ini"));
    std::filesystem::remove(dir.path() / "gone.ini");
    EXPECT_NE(w.commit(), ZipError::None);
  }
  EXPECT_EQ(read_file(target), before);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3);

  // Not an archive.
  write_file(dir.path() / "junk.zip", "PK junk");
  ZipReader junk;
  EXPECT_NE(junk.open(dir.path() / "junk.zip"), ZipError::None);
  ZipReader none;
  EXPECT_EQ(none.open(dir.path() / "none.zip"), ZipError::File);
}

}  // namespace
}  // namespace tavix::devices
