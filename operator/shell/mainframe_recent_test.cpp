/*
 * Tests the recent-file list in memory, through a settings file on disk, and as menu text. The
 * paths are only strings to the list, so none of the files they name has to exist.
 */
#include "operator/shell/mainframe_recent.h"

#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

// Twenty adds leave shot19 down to shot4. Adding shot10 again moves it to the front without
// changing the count, so shot4 is still the last entry.
TEST(RecentFiles, NewestFirstWithoutDuplicatesAtMostSixteen) {
  RecentFileList list("Tavix5");
  for (int i = 0; i < 20; ++i) list.add("/jobs/shot" + std::to_string(i) + ".job");
  list.add("/jobs/shot10.job");
  ASSERT_EQ(list.entries().size(), 16u);
  EXPECT_EQ(list.entries()[0], "/jobs/shot10.job");
  EXPECT_EQ(list.entries()[1], "/jobs/shot19.job");
  EXPECT_EQ(std::count(list.entries().begin(), list.entries().end(), "/jobs/shot10.job"), 1);
  EXPECT_EQ(list.entries().back(), "/jobs/shot4.job");
  list.remove(99);  // out of range: nothing
  EXPECT_EQ(list.entries().size(), 16u);
}

TEST(RecentFiles, SavedPerSectionAndReadBack) {
  ui::ensure_application();
  testing::TempDir dir;
  const std::string file = dir.file("saved.ini").string();
  {
    ui::SavedSettings settings(file);
    RecentFileList jobs("Tavix5"), cgi("Tavix5_Cgi");
    jobs.add("/jobs/a.job");
    jobs.add("/jobs/b.job");
    cgi.add("/data/move.xyz");
    jobs.write(settings);
    cgi.write(settings);
    settings.sync();
  }
  // Opened on the same path after the first settings object is gone, so the values have to come
  // back through the file.
  ui::SavedSettings settings(file);
  EXPECT_EQ(settings.get("Tavix5", "file1"), "/jobs/b.job");
  EXPECT_EQ(settings.get("Tavix5", "file2"), "/jobs/a.job");
  EXPECT_EQ(settings.get("Tavix5_Cgi", "file1"), "/data/move.xyz");
  RecentFileList text("Tavix5_Txt");
  text.read(settings);
  // Nothing was written under this section, so reading it gives an empty list and no error.
  EXPECT_TRUE(text.entries().empty());
  RecentFileList jobs("Tavix5");
  jobs.read(settings);
  EXPECT_EQ(jobs.entries(), (std::vector<std::string>{"/jobs/b.job", "/jobs/a.job"}));
}

TEST(RecentFiles, MenuNamesAreShortAndOnlyTheFilledEntriesAppear) {
  RecentFileList list("Tavix5");
  list.add("/other/place/far/away/in/a/deep/folder/take.job");
  list.add("/home/op/jobs/crane/shot.job");
  // The folder is given here with its closing slash and below without; both forms must work.
  EXPECT_EQ(list.display_name(0, "/home/op/jobs/"), "crane/shot.job");
  std::string far = list.display_name(1, "/home/op/jobs");
  EXPECT_LE(far.size(), kRecentNameMax);
  // The path has 47 characters and lies outside the folder, so it is shortened from the front to
  // exactly 30 and the file name survives whole.
  EXPECT_EQ(far.substr(far.size() - 8), "take.job");
  std::vector<ui::MenuItem> items = recent_menu_items(list, kRecentJobsFirst, "/home/op/jobs");
  ASSERT_EQ(items.size(), 2u);
  // Ids run on from kRecentJobsFirst in list order, so the newest job has the first id.
  EXPECT_EQ(items[0].command, 1520);
  EXPECT_EQ(items[1].command, 1521);
  EXPECT_EQ(items[0].text, "crane/shot.job");
}

}  // namespace
}  // namespace tavix::shell
