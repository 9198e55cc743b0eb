// Homing and the part run from the real window of the operator program on both controller
// roads: the demo move run so the rig stands away from 0, one axis taken
// out of the move, the others engaged by their headings, then the Zero menu's "Home Axis", "All Axes". The
// controller homes every active axis in turn (the demo rig's dummy axes are
// zeroed where they stand) and the program follows it to idle. Checked from
// outside: the program's log and the rig's positions stored into a waypoint
// and saved.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::Road;
using tavix::testing::count_of;
using std::chrono::seconds;
using namespace tavix::testing::run_state;

int heading_y() { return screen::cell_y(0) - 28; }

class WindowZeroing : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  // Run states and zeroing's steps are logged from Debug 8 on.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n")); }

  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }
  bool logged(const std::string& text, std::size_t before = 0) const {
    return tavix::testing::wait_until([&] { return count_of(log(), text) > before; }, seconds(30));
  }
  std::vector<float> rig_positions(const std::string& name) {
    const auto lines =
        tavix::testing::save_with_rig_positions(x_, main_, home_, name, [this] { return context(); }).lines;
    return lines.empty() ? std::vector<float>{} : lines.front().pos;
  }
  // The demo move shot from its start (at 0, where the rig starts).
  void shoot_the_demo_move() {
    const std::size_t from = states().size();
    press_run();
    ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kReadyToShoot, from)) << context();
    press_run();
    ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kShooting, from, true)) << context();
  }
};

TEST_P(WindowZeroing, HomeAllAxesZeroesEveryActiveAxisInTurnAndSkipsAnInactiveOne) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  x_.focus(main_);
  ASSERT_NO_FATAL_FAILURE(shoot_the_demo_move());
  // A click on a heading engages its axis (the program starts with every
  // axis disengaged); a middle click on axis 2's takes it out of the move.
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) x_.click(screen::cell_x(a), heading_y());
  x_.click(screen::cell_x(1), heading_y(), 2);
  x_.focus(main_);
  x_.key("alt+z");
  x_.key("h");  // "&Home Axis"
  x_.key("a");  // "&All Axes"
  ASSERT_TRUE(logged("Zeroing ends:")) << context();
  const std::string out = log();
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    const std::string zeroed = "Axis " + std::to_string(a) + " zeroed successfully";
    EXPECT_EQ(count_of(out, zeroed), a == 1 ? 0u : 1u) << zeroed << "\n" << context();
  }
  EXPECT_NE(out.find(" Axis Zeroed "), std::string::npos) << context();
  const std::vector<float> at = rig_positions("homed.job");
  ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  // Every homed axis stands at its zero (the stored waypoint keeps no
  // position of the axis out of the move).
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    if (a != 1) {
      EXPECT_FLOAT_EQ(at[static_cast<std::size_t>(a)], 0.0f) << "axis " << a;
    }
  }
}

// F4 opens "Part Run"; 20 and 60 typed into its fields and its "Part Run"
// button run the move from frame 20 to frame 60: the rig goes to where the
// move is at 20, then is shot to where it is at 60, short of the move's end.
TEST_P(WindowZeroing, APartRunFromTheDialogRunsTheRangeTyped) {
  if (GetParam() != Road::BuiltInCore) GTEST_SKIP() << "one road is enough for the dialog";
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  x_.focus(main_);
  const std::size_t from = states().size();
  x_.key("F4");
  const std::string dialog = x_.window("^Part Run$");
  ASSERT_FALSE(dialog.empty()) << context();
  x_.focus(dialog);
  x_.type("20");  // the From field holds the keyboard, its number selected
  x_.key("Return");
  x_.click_in(dialog, 180, 48);  // the To field
  x_.key("ctrl+a");
  x_.type("60");
  x_.key("Return");
  x_.click_in(dialog, 63, 108);  // "Part Run"
  ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kReadyToGoto, from)) << context();
  x_.focus(main_);
  press_run();
  ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kReadyToShoot, from)) << context();
  press_run();
  ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kShooting, from, true)) << context();
  const std::vector<float> at = rig_positions("part.job");
  ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  // Frame 60 of the demo move lies between its swing (frame 50) and its
  // end (frame 100), where every axis is above its end position.
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    const float swing = 10.0f + 5.0f * static_cast<float>(a);
    EXPECT_GT(at[static_cast<std::size_t>(a)], swing * 0.5f + 0.01f) << "axis " << a << "\n" << context();
    EXPECT_LT(at[static_cast<std::size_t>(a)], swing + 0.5f) << "axis " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowZeroing, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
