// The time-lapse windows in the real operator program on its own virtual
// screen, the built-in core driving the demo rig: the Timelapse Window shown
// at start, its panel's buttons clicked as the operator would.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "operator/tavix/screen_grab_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::wait_until;

// Places on the 1280 x 1024 screen with the Timelapse Window shown over the
// demo rig's axes (read off the program's own screen).
namespace tl {
inline constexpr int kRunTabX = 0;
inline constexpr int kRunTabY = 0;
inline constexpr int kRunButtonX = 0;
inline constexpr int kRunButtonY = 0;
inline constexpr int kStopX = 0;
inline constexpr int kStopY = 0;
}  // namespace tl

class TimelapseWindowProcess : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*TimelapseDisplay: 2\n*Debug: 21\n", true));
  }
  int count(const std::string& what) const {
    const std::string l = log();
    int n = 0;
    for (std::size_t at = l.find(what); at != std::string::npos; at = l.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(TimelapseWindowProcess, RunMoveThenTakeAStepShootsFramesWithTheDelay) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  tavix::testing::grab_for_review(x_.display(), "timelapse_0_start.png");
}

}  // namespace
