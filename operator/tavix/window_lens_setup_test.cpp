// The lens setup page in the real operator program, opened from the lens
// menu with real keys on either road: the job's lens and lens 1 open their
// page, once.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowLensSetup : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }

  // Setups > Lens Setup > the entry `down` steps below the first; the new
  // window titled `title`, if one came.
  std::string open_lens(int down, const std::string& title, seconds limit) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    x_.key("alt+s");
    x_.key("l");
    for (int i = 0; i < down; ++i) x_.key("Down");
    x_.key("Return");
    return x_.window(title, open, limit);
  }
};

TEST_P(WindowLensSetup, TheLensMenuOpensTheLensPage) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_FALSE(open_lens(0, "^LENS #  ?0 SETUP$", seconds(30)).empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  // Lens 1 takes over the same page.
  ASSERT_FALSE(open_lens(1, "^LENS #  ?1 SETUP$", seconds(30)).empty()) << context();
  EXPECT_TRUE(x_.windows("^LENS #  ?0 SETUP$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowLensSetup, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
