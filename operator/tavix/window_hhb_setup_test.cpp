// The hand-held box setup in the real operator program on either road:
// Setups > HHBox Setup... opens the page with the box switched off; its
// close box closes it and gives the box its mode back.

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::count_of;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;

class WindowHhbSetup : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n")); }
  std::string open_from_menu(const std::vector<std::string>& keys, const std::string& title) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    for (const std::string& k : keys) x_.key(k);
    return x_.window(title, open, seconds(30));
  }
};

TEST_P(WindowHhbSetup, TheMenuOpensThePageWithTheBoxOffAndItsCloseBoxGivesTheModeBack) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  // Setups: past "Axis Setup" and "Lens Setup" (the two lens tools are greyed).
  const std::string page = open_from_menu({"alt+s", "Down", "Down", "Return"}, "^Hand Held Box Setup$");
  ASSERT_FALSE(page.empty()) << context();
  EXPECT_TRUE(tavix::testing::wait_until([&] { return log().find("Hand held box mode 0\n") != std::string::npos; },
                                         seconds(10)))
      << context();
  EXPECT_TRUE(x_.windows("^Error$").empty()) << context();
  // The close box.
  ASSERT_TRUE(x_.close_window(page));
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Hand Held Box Setup$").empty(); }, seconds(20)))
      << context();
  // The start-up mode " HHB On " comes back.
  EXPECT_TRUE(tavix::testing::wait_until([&] { return log().find("Hand held box mode 1\n") != std::string::npos; },
                                         seconds(10)))
      << context();
  EXPECT_EQ(count_of(log(), "Hand held box mode 0\n"), 1u) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowHhbSetup, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
