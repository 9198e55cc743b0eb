// The targets window in the real operator program: with target tracking,
// the camera's own speed and the developer's displays configured, F12 builds
// the targets, speed profile, variable camera speed, Cartesian and table
// displays; a job that does not track a target is refused with the
// operator's message and the numeric editor stays.

#include <gtest/gtest.h>

#include <string>

#include "operator/tavix/kinematics_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using tavix::testing::read_file;
using tavix::testing::wait_until;

class WindowTargets : public tavix::testing::ProgramWindowTest<> {
 protected:
  std::string out_log() { return read_file(home_ / "TavixOut.txt"); }
  bool logged(const std::string& text) {
    return wait_until([&] { return out_log().find(text) != std::string::npos; }, std::chrono::seconds(20));
  }
};

TEST_F(WindowTargets, F12BuildsTheTargetsDisplayAndRefusesAJobWithoutTracking) {
  ASSERT_NO_FATAL_FAILURE(
      prepare_home("*Debug: 21\n*TargetTracking: TRUE\n*CamInternal: TRUE\n*Developer: TRUE\n", true));
  // Tracking needs a kinematic model to stay on.
  add_settings(tavix::testing::write_table_rig(home_));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  // The graph windows are made with the targets window in them.
  x_.focus(main_);
  x_.key("F12");
  EXPECT_TRUE(logged("Create and init the Target graphics display with menu bar etc")) << context();
  EXPECT_TRUE(logged("Building the Targets graphics window")) << context();
  EXPECT_TRUE(logged("Create and init the Speed Profiling graphics display with menu bar etc")) << context();
  EXPECT_TRUE(logged("Create and init the Variable Camera Speed graphics display with menu bar etc")) << context();
  // The Cartesian graphs (a plot per cart, nine shown) and the table graph.
  EXPECT_TRUE(logged("Create and init the Cartesian graphics display with menu bar etc")) << context();
  EXPECT_TRUE(logged("Initialized the virtpath->ptrs 16 9")) << context();
  EXPECT_TRUE(logged("Create and init the Table graphics display with menu bar etc")) << context();
  // The demo job tracks no target: the display is refused.
  EXPECT_TRUE(logged("This Display is not available when")) << context();
  const std::string log = out_log();
  EXPECT_EQ(log.find("Display 2 is not part of this build"), std::string::npos) << log;
}

}  // namespace
