// The go-to extent pages and the real-time scaling page in the real operator
// program on either road, opened from their menus with real keys: with the
// demo job read at start, "Goto > Preroll Extent" and "Postroll Extent"
// work the extents out of the move (the run prepared, the controller back to
// idle) and show their lists; "SFX > Real Time Scaling Setup..." opens its
// page once.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowGotoExtents : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*RTScaling: TRUE\n", true)); }

  // Goto > the `ups`-th item from the bottom; the new window titled `title`.
  std::string open_goto(int ups, const std::string& title, seconds limit) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    x_.key("alt+g");
    for (int i = 0; i < ups; ++i) x_.key("Up");
    x_.key("Return");
    return x_.window(title, open, limit);
  }
};

TEST_P(WindowGotoExtents, TheExtentPagesAndTheRealTimeScalingPageOpenFromTheirMenus) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  // From the bottom: Transport, Backlash, Postroll, Preroll.
  ASSERT_FALSE(open_goto(4, "^Goto Preroll Extent$", seconds(30)).empty()) << context();
  ASSERT_FALSE(open_goto(3, "^Goto Postroll Extent$", seconds(30)).empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  // The list page is one window: the second replaced the first.
  EXPECT_TRUE(x_.windows("^Goto Preroll Extent$").empty()) << context();

  // SFX: its last item.
  const std::vector<std::string> open = x_.windows("^Real Time Scale Setup$");
  x_.focus(main_);
  x_.key("alt+x");
  x_.key("Up");
  x_.key("Return");
  ASSERT_FALSE(x_.window("^Real Time Scale Setup$", open, seconds(30)).empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowGotoExtents, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
