// The axis page's tools in the real operator program on its built-in core,
// by real clicks on its real window: "Calc Scale" on the Basic tab, "Manual
// Scaling", "Auto Scaling" (the demo rig has no mimic board: a warning) and
// "Lookup Table" on the Control tab each open their window, which closes
// again; the default fairings open from Setups > Fairings. The whole Basic
// tab fits the page, so its last button is where a user can click it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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
constexpr int kFairingsItemX = 195, kFairingsItemY = 168;   // Setups > Fairings
constexpr int kDefaultFairingsX = 425;                      // > Axis Default Fairings...

class WindowAxisTools : public ProgramWindowTest<> {
 protected:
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

TEST_F(WindowAxisTools, EachToolOpensFromTheAxisPageAndTheFairingsFromTheSetupsMenu) {
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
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

  x_.focus(main_);
  x_.key("alt+s");
  x_.click(kFairingsItemX, kFairingsItemY);
  x_.click(kDefaultFairingsX, kFairingsItemY);
  EXPECT_FALSE(x_.window("^Fairings Setup$", {}, seconds(20)).empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

}  // namespace
}  // namespace tavix
