// The axis page's tools in the real operator program on its built-in core,
// by real clicks on its real window: "Calc Scale" on the Basic tab, "Manual
// Scaling", "Auto Scaling" (the demo rig has no mimic board: a warning) and
// "Lookup Table" on the Control tab each open their window, which closes
// again; the default fairings open from Setups > Fairings, and a value typed
// there and saved is in config.dbf, read back by the test's own reader. The
// whole Basic tab fits the page, so its last button is where a user can
// click it. The same on both roads to the controller.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/config_records.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

// Places in the "Axis Setup" window (its own coordinates, 705 x 704 on the
// 1280 x 1024 screen) and on the screen.
constexpr int kControlTabX = 113, kTabY = 130;
constexpr int kBasicTabX = 39;
constexpr int kCalcScaleX = 527, kCalcScaleY = 653;
constexpr int kManualScalingX = 182, kAutoScalingX = 527, kScalingY = 533;
constexpr int kLookupTableX = 182, kLookupTableY = 573;

// Where the default fairings lie in config.dbf: table c of the five, entry
// n (the axis) in each, little-endian.
constexpr std::size_t kFairingsAt = 3133;
std::int32_t stored_fairing(const std::string& file, int table, int entry) {
  const std::size_t at =
      kFairingsAt + static_cast<std::size_t>(table) * FairingTable::kSize + static_cast<std::size_t>(entry) * 4;
  if (file.size() < at + 4) return -1;
  std::uint32_t v = 0;
  for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(b)]);
  return static_cast<std::int32_t>(v);
}

class WindowAxisTools : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  struct Geometry {
    int width = 0, height = 0;
  };
  Geometry geometry(const std::string& window) const {
    Geometry g;
    const std::string text = x_.xdo("getwindowgeometry --shell " + window);
    std::sscanf(text.c_str(), "WINDOW=%*d X=%*d Y=%*d WIDTH=%d HEIGHT=%d", &g.width, &g.height);
    return g;
  }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  // Clicks at (x, y) of window `id`; the new window titled `title`, closed
  // again by its close box.
  void opens_and_closes(const std::string& id, int x, int y, const std::string& title) {
    const std::vector<std::string> open = x_.windows(title);
    x_.click_in(id, x, y);
    const std::string w = x_.window(title, open, seconds(20));
    ASSERT_FALSE(w.empty()) << title << context();
    ASSERT_TRUE(x_.close_window(w));
    EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.windows(title).size() == open.size(); }, seconds(20)))
        << title << " stayed open" << context();
  }
};

TEST_P(WindowAxisTools, EachToolOpensFromTheAxisPageAndTheFairingsFromTheSetupsMenuAndSave) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  x_.focus(main_);
  x_.key("alt+s");
  x_.key("a");
  x_.key("Return");
  const std::string axis = x_.window("^Axis Setup$");
  ASSERT_FALSE(axis.empty()) << context();
  // The page is drawn once it shows; the clicks wait for the first tool.
  ASSERT_NO_FATAL_FAILURE(opens_and_closes(axis, kCalcScaleX, kCalcScaleY, "^Scaling Calculator$"));
  x_.click_in(axis, kControlTabX, kTabY);
  ASSERT_NO_FATAL_FAILURE(opens_and_closes(axis, kManualScalingX, kScalingY, "^Mimic Scaling Calculator$"));
  ASSERT_NO_FATAL_FAILURE(opens_and_closes(axis, kAutoScalingX, kScalingY, "^Warning$"));
  EXPECT_TRUE(x_.windows("^Auto Mimic Scaling Calculator$").empty()) << "no mimic board: no calculator";
  ASSERT_NO_FATAL_FAILURE(opens_and_closes(axis, kLookupTableX, kLookupTableY, "^Algorithmic Setup$"));
  x_.click_in(axis, kBasicTabX, kTabY);
  ASSERT_TRUE(x_.close_window(axis));
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Axis Setup$").empty(); }, seconds(20)));

  // Setups > Fairings > Axis Default Fairings..., reached from the menu's
  // foot: the items above it differ between the roads (the built-in core
  // has a timecode page), those below do not. Twelve items up from
  // "Default Setups", past "Serial Devices Setup..." (the seventh).
  x_.focus(main_);
  x_.key("alt+s");
  x_.key("d");
  x_.key("Left");
  for (int i = 0; i < 12; ++i) x_.key("Up");
  x_.key("Right");
  x_.key("Return");
  const std::string fairings = x_.window("^Fairings Setup$", {}, seconds(20));
  ASSERT_FALSE(fairings.empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();

  // The page's rows: the "Fairings as" list, the headings, the all-axes
  // row, its column buttons, one row an axis and four more; five columns
  // after the names, a fifth of the width.
  const Geometry g = geometry(fairings);
  const int step = g.height / (demo::kDemoAxes + 8);
  ASSERT_GT(step, 10) << g.height;
  const int name_w = g.width / 5;
  const int cell_w = (g.width - name_w - 20) / 5 - 6;
  // The third axis's first column ("Up") and the Save button.
  const int row = 2;
  const int field_x = 10 + name_w + cell_w / 2;
  const int field_y = 6 + (5 + row) * step + (step - 4) / 2;
  const std::string before = tavix::testing::read_file(home_ / "configs" / "config.dbf");
  ASSERT_NE(stored_fairing(before, 0, row), 37);
  x_.click_in(fairings, field_x, field_y);
  x_.click_in(fairings, field_x, field_y);
  x_.key("ctrl+a");
  x_.type("37");
  x_.key("Return");
  const int button_w = (g.width - 40) / 3;
  const int margin = (g.width - button_w * 3) / 6;
  x_.click_in(fairings, margin + button_w / 2, 6 + (step - 6) / 2);
  EXPECT_TRUE(tavix::testing::wait_until(
      [&] { return stored_fairing(tavix::testing::read_file(home_ / "configs" / "config.dbf"), 0, row) == 37; },
      seconds(20)))
      << context();
  const std::string after = tavix::testing::read_file(home_ / "configs" / "config.dbf");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(stored_fairing(after, 0, row + 1), stored_fairing(before, 0, row + 1)) << "the next axis keeps its value";
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowAxisTools, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
