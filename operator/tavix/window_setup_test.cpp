// The setup windows in the real operator program, opened from the menus
// with real keys on either road: the Axis Setup page (opening it again makes
// no second window), the Cartesians Setup page and the axis selection list.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/kinematics_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowAxisSetup : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  // Setups > Axis Setup > the first axis; the new window, if one came.
  std::string open_first_axis(seconds limit) {
    const std::vector<std::string> open = x_.windows("^Axis Setup$");
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("a");
    x_.key("Return");
    return x_.window("^Axis Setup$", open, limit);
  }
  // Opens the menu `keys` leads to; the new window titled `title`, if one came.
  std::string open_from_menu(const std::vector<std::string>& keys, const std::string& title) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    for (const std::string& k : keys) x_.key(k);
    return x_.window(title, open, seconds(30));
  }
};

TEST_P(WindowAxisSetup, TheMenuOpensOnePage) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_FALSE(open_first_axis(seconds(30)).empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  EXPECT_TRUE(open_first_axis(seconds(3)).empty());
  EXPECT_EQ(x_.windows("^Axis Setup$").size(), 1u) << context();
}

TEST_P(WindowAxisSetup, TheCartSetupAndSelectAxesItemsOpenTheirWindows) {
  add_settings("*TargetTracking: TRUE\n" + tavix::testing::write_table_rig(home_));
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  // Setups > Cart Setup > the first cart.
  ASSERT_FALSE(open_from_menu({"alt+s", "c", "Return"}, "^Cartesians Setup$").empty()) << context();
  // Zero > Direct Zero Axis > Select Axes.
  ASSERT_FALSE(open_from_menu({"alt+z", "d", "Down", "Return"}, "^Axis Selection$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowAxisSetup, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
