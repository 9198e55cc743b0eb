#include "operator/widgets/file_ex_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "operator/widgets/widget_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/dialog_glue.h"

namespace tavix::widgets {
namespace {

constexpr const char* kZipFilter = "Zip Files (*.zip)|*.zip||";

class FileExDialogTest : public WidgetTest {
 protected:
  void TearDown() override {
    ui::show_file_dialogs_without_screen(false);
    WidgetTest::TearDown();
  }
  void write(const std::string& name) { std::ofstream(dir.path() / name) << "x"; }
  tavix::testing::TempDir dir;
};

// A save dialog started on "*.zip": the pattern filters the list and never
// becomes the chosen file; a name typed without extension gets "zip".
TEST_F(FileExDialogTest, APatternForANameOnlyFiltersAndATypedNameGetsTheDefaultExtension) {
  CFileExDialog d(false, "zip", "*.zip", kFileOverwritePrompt | kFileHideReadOnly, kZipFilter, &dialog);
  d.folder = dir.path().string();
  auto seen = tavix::testing::answer_file_dialog("backup");
  ASSERT_TRUE(d.DoModal());
  EXPECT_TRUE(seen->shown);
  EXPECT_TRUE(seen->save);
  EXPECT_TRUE(seen->details_view);
  EXPECT_EQ(seen->title, "Save As");
  EXPECT_EQ(seen->file_name, "");
  EXPECT_EQ(seen->filters, std::vector<std::string>{"Zip Files (*.zip)"});
  EXPECT_EQ(std::filesystem::path(seen->folder), dir.path());
  EXPECT_EQ(d.GetPathName(), (dir.path() / "backup.zip").string());
  EXPECT_EQ(d.filter_index(), 1);

  // Escape chooses nothing.
  CFileExDialog again(true, "zip", "*.zip", kFileMustExist, kZipFilter, &dialog);
  again.folder = dir.path().string();
  seen = tavix::testing::answer_file_dialog("", false);
  EXPECT_FALSE(again.DoModal());
  EXPECT_TRUE(seen->shown);
  EXPECT_EQ(seen->file_name, "");
}

TEST_F(FileExDialogTest, OpensOnTheStartNameAndFilterAndKeepsAnExtensionTyped) {
  write("take.job");
  write("notes.txt");
  CFileExDialog d(true, "Job", "take.job", kFileMustExist, "Job Files (*.job)|*.job|All Files (*.*)|*.*||", &dialog);
  d.folder = dir.path().string();
  auto seen = tavix::testing::answer_file_dialog("notes.txt");
  ASSERT_TRUE(d.DoModal());
  EXPECT_EQ(seen->title, "Open");
  EXPECT_EQ(seen->file_name, "take.job");
  EXPECT_EQ(seen->filters, (std::vector<std::string>{"Job Files (*.job)", "All Files (*.*)"}));
  EXPECT_EQ(seen->current_filter, "Job Files (*.job)");
  EXPECT_EQ(d.GetPathName(), (dir.path() / "notes.txt").string());
}

// Replacing a file that exists is asked only where the picker flags it.
TEST_F(FileExDialogTest, OverwriteIsAskedOnlyWhereFlagged) {
  write("old.zip");
  CFileExDialog asking(false, "zip", "*.zip", kFileOverwritePrompt, kZipFilter, &dialog);
  asking.folder = dir.path().string();
  auto seen = tavix::testing::answer_file_dialog("old", true, "Yes");
  ASSERT_TRUE(asking.DoModal());
  EXPECT_NE(seen->question.find("old.zip already exists"), std::string::npos) << seen->question;
  EXPECT_EQ(asking.GetPathName(), (dir.path() / "old.zip").string());

  CFileExDialog silent(false, "zip", "*.zip", 0, kZipFilter, &dialog);
  silent.folder = dir.path().string();
  seen = tavix::testing::answer_file_dialog("old");
  ASSERT_TRUE(silent.DoModal());
  EXPECT_EQ(seen->question, "");
  EXPECT_EQ(silent.GetPathName(), (dir.path() / "old.zip").string());
}

}  // namespace
}  // namespace tavix::widgets
