// The variable camera speed window's commands on the speed points of a move
// in the real move engine.

#include "operator/editing/graphs/varicam_window.h"

#include <gtest/gtest.h>

#include "operator/editing/editor_test_support.h"
#include "operator/link/engine_api.h"
#include "testing/ui/input_glue.h"

namespace tavix::graphs {
namespace {

namespace tui = tavix::testing;

class VaricamTest : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    reset_graph_state();
    reset_varicam_state();
    make_move({0, 100});
  }
  void TearDown() override {
    reset_varicam_state();
    reset_graph_state();
    EditorTest::TearDown();
  }
  // Each speed point's frame and speed.
  std::vector<std::pair<float, float>> points() {
    std::vector<std::pair<float, float>> out;
    if (link::tio_first_point(kSpeedPoints) != 0) return out;
    do {
      float f = 0, s = 0;
      EXPECT_EQ(link::tio_get_position_time(1, &f), 0);  // a speed point's frame
      (void)link::tio_get_notval(3, &s);
      out.emplace_back(f, s);
    } while (link::tio_next_point(kSpeedPoints) == 0);
    return out;
  }
};

TEST_F(VaricamTest, AddPointTakesTheSnapsAndAddsNothingTwice) {
  // Without snaps: refused, with the operator told which.
  add_varicam_point();
  EXPECT_GE(log.count_with("Invalid frame snap value for adding a point"), 1);
  varicam_state().frames_snap = 10;
  add_varicam_point();
  EXPECT_GE(log.count_with("Invalid speed snap value for adding a point"), 1);
  const auto before = points();
  varicam_state().speed_snap = 12;
  add_varicam_point();
  const auto after = points();
  ASSERT_EQ(after.size(), before.size() + 1);
  bool found = false;
  for (const auto& [f, s] : after) found = found || (f == 10.0f && s == 12.0f);
  EXPECT_TRUE(found);
  // A point already at frame 10: nothing added.
  add_varicam_point();
  EXPECT_EQ(points().size(), after.size());
}

TEST_F(VaricamTest, TimingsStopShortOfTheirLimitAndResetEmptiesTheList) {
  varicam_state().speed_snap = 24;
  for (int f = 1; f < 100; f += 1) {
    varicam_state().frames_snap = static_cast<float>(f);
    add_varicam_point();
  }
  ASSERT_GT(points().size(), 40u);
  bool too_long = false;
  const std::string text = camera_speed_timings_text(&too_long);
  EXPECT_TRUE(too_long);
  EXPECT_LT(text.size(), kTimingsLimit);
  EXPECT_EQ(text.rfind("     Camera Speed Timings   ", 0), 0u);
  EXPECT_NE(text.find("\n Frame   1 Time "), std::string::npos) << text;
  // Reset in Slope mode: every point the engine lets go is gone.
  top.create(nullptr, ui::Rect{0, 0, 800, 600}, 0, "Main", ui::WindowKind::TopLevel);
  shell::CTavixWnd wnd;
  wnd.Create("Variable Camera Speed Window", &top, ui::Rect{0, 0, 800, 600}, 0);
  create_varicam_window(wnd, varicam_state().graphs, 800, 600, false);
  wnd.show();
  top.show();
  ui::process_events();
  graph_state().graph_mode = kModeVaricamSlope;
  tui::mouse_press(*varicam_state().plot, ui::MouseButton::Right, ui::Point{60, 60});
  ui::process_events();
  EXPECT_LE(points().size(), 1u);
  reset_varicam_state();
  wnd.destroy();
}

}  // namespace
}  // namespace tavix::graphs
