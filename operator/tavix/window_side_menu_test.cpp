// The side menu in the real window of the operator program, driven from
// outside with real clicks: the "Editing Menu" button's right click opens
// "Customise Side Menu Controls"; a shown flag unticked there and saved is
// written to the configuration's "Layout.xml", and the next start reads it
// back (a save from the restarted program still has it unticked).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

using std::chrono::seconds;

// The "Editing Menu" button at the side window's top on the 1280 x 1024 screen.
constexpr int kEditingMenuX = 1199;
constexpr int kEditingMenuY = 36;
// Inside the dialog (row height 24, width 640): "Save" in the first of
// three columns of the top row; the "Show" box of entry 1, the first row
// under the headings.
constexpr int kSaveX = 106, kSaveY = 24;
constexpr int kShowBoxX = 572, kFirstRowY = 84;

class WindowSideMenu : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  std::filesystem::path layout_file() const { return home_ / "configs" / "Layout.xml"; }

  // Opens the dialog from the button's right click; its window id and top-left.
  std::string open_dialog(int& x, int& y) {
    x_.focus(main_);
    x_.click(kEditingMenuX, kEditingMenuY, 3);
    const std::string d = x_.window("^Customise Side Menu Controls$", {}, seconds(30));
    if (d.empty()) return d;
    const std::string shell = x_.xdo("getwindowgeometry --shell " + d);
    const auto at = [&](const char* key) {
      const std::size_t p = shell.find(key);
      return p == std::string::npos ? -1 : std::atoi(shell.c_str() + p + std::string(key).size());
    };
    x = at("X=");
    y = at("Y=");
    x_.focus(d);
    return d;
  }
  // "Save", then the information box it shows answered.
  void save(int x, int y) {
    x_.click(x + kSaveX, y + kSaveY);
    const std::string info = x_.window("^Information$", {}, seconds(30));
    ASSERT_FALSE(info.empty()) << context();
    x_.focus(info);
    x_.key("Return");
  }
};

TEST_F(WindowSideMenu, AHiddenEntrySavedInTheDialogIsReadBackAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  int x = 0, y = 0;
  ASSERT_FALSE(open_dialog(x, y).empty()) << context();
  ASSERT_GE(x, 0);
  x_.click(x + kShowBoxX, y + kFirstRowY);
  ASSERT_NO_FATAL_FAILURE(save(x, y));
  const std::string saved = tavix::testing::read_file(layout_file());
  EXPECT_NE(saved.find("<AddDeleteInsertLine Show=\"False\" />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<StopMotionControls Show=\"True\" />"), std::string::npos) << saved;

  // A new start: the file is read after the side menu is set up, so the
  // flag stands as saved and a second save keeps it.
  x_.stop_program();
  std::filesystem::remove(home_ / "TavixOut.txt");
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  std::filesystem::remove(layout_file());
  ASSERT_FALSE(open_dialog(x, y).empty()) << context();
  ASSERT_NO_FATAL_FAILURE(save(x, y));
  const std::string again = tavix::testing::read_file(layout_file());
  EXPECT_NE(again.find("<AddDeleteInsertLine Show=\"False\" />"), std::string::npos) << again;
}

}  // namespace
