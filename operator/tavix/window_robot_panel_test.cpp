// The robot panels in the real operator program on either road, opened with
// Ctrl+R (the main menu's robot command): the kind `RemoteRobot` names, one
// panel however often it is asked for, and a closed panel opened again.
// (A controller without a robot link refuses the robot device at the
// hardware start and says so in an error window; the panels open all the
// same and show the last block read.)

#include <gtest/gtest.h>

#include <chrono>

#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;
using tavix::testing::wait_until;

class WindowRobotPanel : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("")); }
  // Ctrl+R on the main window; the new window titled `title`, if one came.
  std::string ctrl_r(const std::string& title, seconds limit = seconds(30)) {
    const std::vector<std::string> open = x_.windows(title);
    x_.focus(main_);
    x_.key("ctrl+r");
    return x_.window(title, open, limit);
  }
};

TEST_P(WindowRobotPanel, CtrlROpensTheKukaPanelOnceAndAgainAfterItsClose) {
  add_settings("*RemoteRobot: KUKA\n");
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  const std::string panel = ctrl_r("^Kuka Robot Control$");
  ASSERT_FALSE(panel.empty()) << context();
  EXPECT_TRUE(ctrl_r("^Kuka Robot Control$", seconds(3)).empty());
  // (A second Ctrl+R brings the open panel forward; the window manager may
  // show it again a moment later.)
  EXPECT_TRUE(wait_until([&] { return x_.windows("^Kuka Robot Control$").size() == 1u; }, seconds(10))) << context();
  ASSERT_TRUE(x_.close_window(panel));
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Kuka Robot Control$").empty(); }, seconds(30))) << context();
  EXPECT_FALSE(ctrl_r("^Kuka Robot Control$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Staubli Robot Control$").empty()) << context();
}

TEST_P(WindowRobotPanel, AStaubliRobotIsPreparedAtStartAndCtrlROpensItsPanel) {
  add_settings("*RemoteRobot: STAUBLI\n*Debug: 10\n");
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  EXPECT_EQ(log().find("the robot link is not part of this build"), std::string::npos) << log();
  ASSERT_FALSE(ctrl_r("^Staubli Robot Control$").empty()) << context();
  EXPECT_TRUE(x_.windows("^Kuka Robot Control$").empty()) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowRobotPanel, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
