// The stored positions in the real operator program on either road, by
// real keys and clicks on "Goto > Stored Positions" ("Goto Listed
// Positions"): positions typed into the second list and gone to move the
// demo rig's dummy axes there, its blank entries leaving their axes alone;
// "Store 1" keeps where the rig stands; after a go-to elsewhere "Goto 1"
// brings the rig back. Checked from outside: the rig's positions stored
// into a waypoint and saved.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
// After the project headers (Qt keywords).
#include "operator/tavix/screen_grab_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;
using namespace tavix::testing::run_state;

constexpr int kAxes = tavix::demo::kDemoAxes;

class WindowGotoList : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  // Run states are logged from Debug 8 on.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n")); }

  // Goto menu: Position, Frame, Closest, Home, Select to Home, Shuttle
  // Camera, Goto Data, Stored Positions.
  void open_page() {
    x_.focus(main_);
    x_.key("alt+g");
    for (int i = 0; i < 7; ++i) x_.key("Down");
    x_.key("Return");
    page_ = x_.window("^Goto Listed Positions$");
    ASSERT_FALSE(page_.empty()) << context();
    int wx = 0, wy = 0;
    ASSERT_EQ(std::sscanf(x_.xdo("getwindowgeometry --shell " + page_).c_str(),
                          "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &wx, &wy, &width_, &height_),
              4);
    // The page is as many rows high as the axes shown (at most 12) and 8 more.
    row_ = height_ / (kAxes + 8);
    ASSERT_GE(row_, 12) << height_;
  }
  // The centre of list `column`'s control in row `row` (0 Exit, 1 the
  // Gotos, 2 Browse To, 3 .. 3 + axes - 1 the axes' cells, then the Stores).
  std::array<int, 2> at(int column, int row) const {
    const int names = width_ / 5;
    const int col = (width_ - names - 8) / 4;
    return {names + 4 + column * col + col / 2, row * row_ + 4 + (row_ - 4) / 2};
  }
  void click(int column, int row) {
    const auto p = at(column, row);
    x_.click_in(page_, p[0], p[1]);
  }
  void type_cell(int column, int axis, const std::string& text) {
    click(column, 3 + axis);
    // Everything selected, then typed over (a minus only leads a fresh entry).
    x_.key("ctrl+a");
    x_.type(text);
    x_.key("Return");
  }
  // Clicks "Goto n" (n from 1): the go-to is planned and waits for the run
  // bar's GOTO; pressed, the rig goes and stops there.
  void go(int n) {
    const std::size_t from = states().size();
    click(n - 1, 1);
    ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kReadyToGoto, from))
        << tavix::testing::states_text(states()) << "\n" << context();
    x_.click(tavix::testing::screen::kRunButtonX, tavix::testing::screen::kRunButtonY);
    ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kGoingTo, from, true))
        << tavix::testing::states_text(states()) << "\n" << context();
  }
  std::vector<float> rig_positions(const std::string& name) {
    const auto lines =
        tavix::testing::save_with_rig_positions(x_, main_, home_, name, [this] { return context(); }).lines;
    return lines.empty() ? std::vector<float>{} : lines.front().pos;
  }

  std::string page_;
  int width_ = 0, height_ = 0, row_ = 0;
};

TEST_P(WindowGotoList, TypedPositionsAreGoneToStoredAndGoneBackTo) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  ASSERT_NO_FATAL_FAILURE(open_page());
  const std::size_t errors = x_.windows("^Error$").size();

  // List 2: axes 0..3 typed, the others blank.
  const std::array<float, 4> p{3.5f, -2.25f, 4.0f, 1.5f};
  const std::array<const char*, 4> p_text{"3.5", "-2.25", "4", "1.5"};
  for (int a = 0; a < 4; ++a) ASSERT_NO_FATAL_FAILURE(type_cell(1, a, p_text[static_cast<std::size_t>(a)]));
  tavix::testing::grab_for_review(x_.display(), "goto_listed.png");
  ASSERT_NO_FATAL_FAILURE(go(2));
  // "Store 1": where the rig stands now.
  click(0, 3 + kAxes);
  // List 3: axes 0 and 1 elsewhere.
  ASSERT_NO_FATAL_FAILURE(type_cell(2, 0, "-1.5"));
  ASSERT_NO_FATAL_FAILURE(type_cell(2, 1, "2.75"));
  ASSERT_NO_FATAL_FAILURE(go(3));
  const std::vector<float> moved = rig_positions("moved.job");
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(kAxes)) << context();
  EXPECT_NEAR(moved[0], -1.5f, 1e-3f);
  EXPECT_NEAR(moved[1], 2.75f, 1e-3f);
  // The blank entries left their axes where list 2 put them.
  EXPECT_NEAR(moved[2], p[2], 1e-3f);
  EXPECT_NEAR(moved[3], p[3], 1e-3f);
  for (int a = 4; a < kAxes; ++a) EXPECT_NEAR(moved[static_cast<std::size_t>(a)], 0.0f, 1e-3f) << a;

  // "Goto 1": back where "Store 1" was pressed. (The editor was saved and
  // reopened meanwhile: the page is still open, its lists the program's.)
  ASSERT_FALSE(x_.windows("^Goto Listed Positions$").empty()) << context();
  ASSERT_NO_FATAL_FAILURE(go(1));
  const std::vector<float> back = rig_positions("back.job");
  ASSERT_EQ(back.size(), static_cast<std::size_t>(kAxes)) << context();
  for (int a = 0; a < 4; ++a) EXPECT_NEAR(back[static_cast<std::size_t>(a)], p[static_cast<std::size_t>(a)], 1e-3f) << a;
  for (int a = 4; a < kAxes; ++a) EXPECT_NEAR(back[static_cast<std::size_t>(a)], 0.0f, 1e-3f) << a;
  EXPECT_EQ(x_.windows("^Error$").size(), errors) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowGotoList, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
