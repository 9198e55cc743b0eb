// The Spin Rig Display in the real operator program on its own virtual
// screen, the built-in core driving the demo rig: the display shown from
// the keyboard, its spin column's ">" clicked as the operator would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "operator/tavix/x_session_test_support.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::wait_until;

// The spin column's ">" on the 1280 x 1024 screen with the display shown
// (read off the program's own screen).
inline constexpr int kSpinForwardX = 119;
inline constexpr int kSpinForwardY = 543;

class SpinRigProcess : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*SpinRig: 1\n*Debug: 21\n", true)); }
  bool logged(const std::string& what) const { return log().find(what) != std::string::npos; }
};

// Shift+F9 shows the display; its spin ">" moves the plan one step on and
// sends the rig there.
TEST_F(SpinRigProcess, TheSpinStepButtonGoesToTheNextStep) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  x_.focus(main_);
  x_.key("shift+F9");
  // The display shows once the key is served: a click before then meets
  // another display and does nothing.
  const bool stepped = wait_until(
      [&] {
        x_.click(kSpinForwardX, kSpinForwardY);
        return logged("Doing a Go To step Spin 1 Lift 0");
      },
      seconds(30));
  tavix::testing::grab_for_review(x_.display(), "spinrig_display.png");
  ASSERT_TRUE(stepped) << context();
  EXPECT_FALSE(logged("Goto spin rig position 1 failed")) << context();
  tavix::testing::grab_for_review(x_.display(), "spinrig_display_step.png");
}

}  // namespace
