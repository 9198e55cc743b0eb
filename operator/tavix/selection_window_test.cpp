// The axis and cart selection windows with real clicks on their check boxes:
// re-opening for another purpose re-titles the one window and keeps the
// ticks; "Select" runs the purpose's action on the ticked axes; the
// redistribution treats the first ticked axis only.

#include "operator/setup/common/selection_lists.h"
#include "operator/shell/command_map.h"
#include "operator/tavix/main_commands.h"
#include "testing/temp_dir.h"
#include "operator/tavix/setup_window_test_support.h"

namespace tavix {
namespace {

using tavix::testing::kAxes;

class SelectionWindow : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    auto& names = shell::axis_tables().names;
    names.clear();
    for (int a = 0; a < kAxes; ++a) names.push_back("Axis" + std::to_string(a + 1));
    setup::SelectionActions& s = setup::selection_actions();
    s.zero_selected = [this] { done.push_back("zero " + ticked()); };
    s.home_selected = [this] { done.push_back("home " + ticked()); };
    s.redistribute = [this](int axis) {
      done.push_back("redistribute " + std::to_string(axis));
      return 0;
    };
    s.mimic_convert_carts = [this] { done.push_back("carts"); };
  }
  void close_windows() override {
    setup::close_axis_selection();
    setup::close_cart_selection();
    setup::reset_selection_actions();
    shell::axis_tables().names.clear();
  }
  static std::string ticked() {
    std::string t;
    for (std::size_t a = 0; a < setup::axis_selected().size(); ++a) {
      if (setup::axis_selected()[a] != 0) t += std::to_string(a);
    }
    return t;
  }
  std::vector<std::string> done;
};

TEST_F(SelectionWindow, ReopeningRetitlesTheOneWindowKeepsTheTicksAndSelectRunsTheNewPurpose) {
  setup::show_axis_selection(setup::kSelectZero, 1);
  widgets::CDialogWindow* d = setup::axis_selection_window();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Axis Selection");
  EXPECT_EQ(setup::axis_selection_title(), "Select Axes to Zero");
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_selection_box(2)));
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_selection_box(5)));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  setup::show_axis_selection(setup::kSelectHome, 1);
  EXPECT_EQ(setup::axis_selection_window(), d);
  EXPECT_EQ(setup::axis_selection_title(), "Select Axes to Home");
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_selection_box(5)));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(done, (std::vector<std::string>{"zero 25", "home 2"}));
  // Zeroing and homing leave the window open.
  EXPECT_EQ(setup::axis_selection_window(), d);
}

// Export Text Config > Select Axes: the list opens for printing and
// "Select" appends the ticked axes' sections to the export file.
TEST_F(SelectionWindow, SelectAxesPrintsTheTickedAxesIntoTheExportFile) {
  tavix::testing::TempDir out;
  const auto file = out.path() / "export.txt";
  app::install_main_commands();
  app::set_export_file_path(file.string());
  storage::main_settings().SoftAxes = kAxes;
  auto sections = [&] {
    const std::string text = std::filesystem::exists(file) ? tavix::testing::read_file(file) : std::string();
    int n = 0;
    for (auto at = text.find("# Axis Configuration  - "); at != std::string::npos;
         at = text.find("# Axis Configuration  - ", at + 1)) {
      ++n;
    }
    return n;
  };
  ASSERT_TRUE(shell::main_commands().run(1825));
  ASSERT_NE(setup::axis_selection_window(), nullptr);
  EXPECT_EQ(setup::axis_selection_title(), "Select Axes to Print");
  EXPECT_EQ(sections(), 0);
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_selection_box(1)));
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_selection_box(3)));
  ASSERT_NO_FATAL_FAILURE(press(setup::axis_selection_window(), widgets::kCmdApply));
  EXPECT_EQ(sections(), 2);
  app::uninstall_main_commands();
}

TEST_F(SelectionWindow, RedistributionTreatsTheFirstTickedAxisAndNeedsOne) {
  setup::show_axis_selection(setup::kSelectRedistribute, 1);
  ASSERT_NE(setup::axis_selection_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(press(setup::axis_selection_window(), widgets::kCmdApply));
  EXPECT_EQ(error_text(), "No axis selected for redistribution");
  EXPECT_TRUE(done.empty());
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_selection_box(5)));
  ASSERT_NO_FATAL_FAILURE(click(setup::axis_selection_box(2)));
  ASSERT_NO_FATAL_FAILURE(press(setup::axis_selection_window(), widgets::kCmdApply));
  EXPECT_EQ(done, std::vector<std::string>{"redistribute 2"});
  EXPECT_EQ(setup::axis_selection_window(), nullptr);
}

TEST_F(SelectionWindow, TheCartListHasTheCartsInUseAndTheRestReadUnticked) {
  setup::cart_selected().fill(1);
  setup::show_cart_selection(setup::kSelectCartMimicConvert);
  widgets::CDialogWindow* d = setup::cart_selection_window();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "Carts Selection");
  EXPECT_EQ(setup::cart_selection_box(setup::kCartsInUse), nullptr);
  ASSERT_NE(setup::cart_selection_box(15), nullptr);
  ASSERT_NO_FATAL_FAILURE(click(setup::cart_selection_box(15)));
  ASSERT_NO_FATAL_FAILURE(press(d, widgets::kCmdApply));
  EXPECT_EQ(done, std::vector<std::string>{"carts"});
  std::array<int, kCartCount> expected{};
  expected[15] = 1;
  EXPECT_EQ(setup::cart_selected(), expected);
}

}  // namespace
}  // namespace tavix
