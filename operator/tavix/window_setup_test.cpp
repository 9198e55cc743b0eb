// The Axis Setup window in the real operator program, opened from the
// Setups menu with real keys on either road; opening it again makes no
// second window.

#include <gtest/gtest.h>

#include <chrono>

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
};

TEST_P(WindowAxisSetup, TheMenuOpensOnePage) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_FALSE(open_first_axis(seconds(30)).empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  EXPECT_TRUE(open_first_axis(seconds(3)).empty());
  EXPECT_EQ(x_.windows("^Axis Setup$").size(), 1u) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowAxisSetup, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
