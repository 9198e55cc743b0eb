// The speed profile editor on real windows under the offscreen platform,
// editing the velocity paths of a tracking move of the real move engine
// with real mouse events.

#include "operator/editing/graphs/speed_profile_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "operator/editing/editor_test_support.h"
#include "operator/editing/graphs/targets_window.h"
#include "operator/editing/graphs/tracking_test_move.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/bezier_edit.h"
#include "testing/ui/input_glue.h"

namespace tavix::graphs {
namespace {

namespace tui = tavix::testing;

constexpr double kPi = 3.14159265358979;
constexpr double kRad = kPi / 180;

class SpeedProfileTest : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    engine::reset_job_state();
    reset_graph_state();
    reset_speed_profile_state();
    graph_services().save_undo = [this](int a) { undo_steps.push_back(a); };
    engine::set_job_host(&job_host);
    make_tracking_move(host);
    make_move({0, 50, 100});
    place_tracking_points();
    ASSERT_EQ(link::tio_precalc(), 0);
    window.create(nullptr, ui::Rect{0, 0, 900, 700}, 0, "Main", ui::WindowKind::TopLevel);
    wnd.Create("Speed Profiling Window", &window, ui::Rect{0, 0, 900, 700}, 0);
    create_speed_profile_window(wnd, speed_profile_state().graphs, 900, 700, false);
    wnd.show();
    window.show();
    show_speed_profiles();
    ui::process_events();
  }
  void TearDown() override {
    reset_speed_profile_state();
    reset_graph_state();
    graph_services() = GraphServices{};
    if (wnd.created()) wnd.destroy();
    if (window.created()) window.destroy();
    root::reset_kinematic_models();
    engine::reset_job_state();
    EditorTest::TearDown();
  }
  SpeedProfilePlot& plot(int i) { return *speed_profile_state().plots[static_cast<std::size_t>(i)]; }
  // The move time at which the camera first reaches X = 2 (its middle waypoint).
  double passes_middle() {
    float prev = 0;
    for (int k = 1; k <= 1000; ++k) {
      const float t = static_cast<float>(k) / 1000.0f;
      float x = 0;
      EXPECT_EQ(link::tio_get_tt_run_position(kCamX, t, &x), 0);
      if (x >= 2.0f) return t - (x - 2.0f) / std::max(x - prev, 1e-6f) / 1000.0f;
      prev = x;
    }
    return 2.0;
  }
  void drag(SpeedProfilePlot& p, ui::Point from, ui::Point to, unsigned mods = 0) {
    tui::mouse_press(p, ui::MouseButton::Left, from, mods);
    tui::mouse_drag(p, ui::MouseButton::Left, ui::Point{(from.x + to.x) / 2, (from.y + to.y) / 2}, mods);
    tui::mouse_drag(p, ui::MouseButton::Left, to, mods);
    tui::mouse_release(p, ui::MouseButton::Left, to, mods);
    ui::process_events();
  }

  RollModeHost job_host;
  ui::Window window;
  shell::CTavixWnd wnd;
};

TEST_F(SpeedProfileTest, KnotDragChangesWhenTheCameraPassesItsMiddleWaypoint) {
  SpeedProfilePlot& cam = plot(0);
  const int n = cam.KnotCount();
  ASSERT_GE(n, 2);
  // The drawn knots sit on the engine's.
  double t = 0, p = 0;
  ASSERT_TRUE(cam.Knot(0, t, p));
  EXPECT_EQ(t, 0.0);
  graph_state().graph_mode = kModeEdit;
  const double before = passes_middle();
  int middle = n / 2;
  if (n == 2) {
    // Two knots: a right press adds one half way along, on the line.
    tui::mouse_press(cam, ui::MouseButton::Right, ui::Point{cam.t_to_x(0.5), cam.p_to_y(0.5)});
    ui::process_events();
    ASSERT_EQ(cam.KnotCount(), 3);
    middle = 1;
    ASSERT_EQ(link::tio_precalc(), 0);
  }
  ASSERT_TRUE(cam.Knot(middle, t, p));
  const double base = passes_middle();
  // The middle knot dragged later in time with the same progress: the camera
  // gets there later.
  const ui::Point from{cam.t_to_x(t), cam.p_to_y(p)};
  drag(cam, from, ui::Point{from.x + 60, from.y});
  double t2 = 0, p2 = 0;
  ASSERT_TRUE(cam.Knot(middle, t2, p2));
  EXPECT_GT(t2, t + 0.05);
  EXPECT_NEAR(p2, p, 2.0 / (cam.p_to_y(0) - cam.p_to_y(1)));
  EXPECT_NE(passes_middle(), base) << before;
  // The ends keep their times whatever the mouse does.
  ASSERT_TRUE(cam.Knot(0, t, p));
  drag(cam, ui::Point{cam.t_to_x(0), cam.p_to_y(p)}, ui::Point{cam.t_to_x(0) + 50, cam.p_to_y(p) - 300});
  ASSERT_TRUE(cam.Knot(0, t, p));
  EXPECT_EQ(t, 0.0);
  EXPECT_LE(p, 1.0);
  // A middle press on an end deletes nothing.
  const int count = cam.KnotCount();
  tui::mouse_press(cam, ui::MouseButton::Middle, ui::Point{cam.t_to_x(0), cam.p_to_y(p)});
  ui::process_events();
  EXPECT_EQ(cam.KnotCount(), count);
  EXPECT_GE(log.count_with("Not deleting the waypoint as the it was first/last"), 1);
}

TEST_F(SpeedProfileTest, TimelockAndCopyFollowTheProfileSettings) {
  // In the fairings form Timelock only informs.
  engine::move_state().jobflags[kFlagProfileType] = 2;
  on_timelock();
  EXPECT_GE(log.count_with("Timelock is currently non-operative"), 1);
  // Locked profiles: the copy is refused with the engine's 12, the target
  // path's reset is refused with its message.
  engine::move_state().jobflags[kFlagProfilesLocked] = 1;
  engine::move_state().recalc.needmove = 1;
  ASSERT_EQ(link::tio_precalc(), 0);
  EXPECT_EQ(link::tio_velcopy(), kProfilesLocked);
  graph_state().graph_mode = kModeSlope;
  tui::mouse_press(plot(1), ui::MouseButton::Right, ui::Point{50, 50});
  ui::process_events();
  EXPECT_GE(log.count_with("Can't reset the locked path"), 1);
  // Timelock in a bezier form asks the engine to rebuild the profiles: on a
  // move that is not faired the engine itself refuses (36), and the locked
  // target profile stays the camera's.
  engine::move_state().jobflags[kFlagProfileType] = 0;
  const int unbuilt = log.count_with("is not part of this build");
  on_timelock();
  EXPECT_GE(log.count_with("Time lock failed code 36"), 1);
  EXPECT_EQ(log.count_with("is not part of this build"), unbuilt);
  EXPECT_EQ(engine::move_state().trgvelpath, engine::move_state().camvelpath);
}

// Tangent handles ("Edit Control") on the camera profile's middle knot.
class HandleDragTest : public SpeedProfileTest {
 protected:
  void SetUp() override {
    SpeedProfileTest::SetUp();
    if (form != 0) {
      ASSERT_EQ(link::tio_set_flag(kFlagProfileType, form), 0);
    }
    SpeedProfilePlot& cam = plot(0);
    if (cam.KnotCount() == 2) {
      // A knot half way along, on the line, to turn the handles of.
      graph_state().graph_mode = kModeEdit;
      tui::mouse_press(cam, ui::MouseButton::Right, ui::Point{cam.t_to_x(0.5), cam.p_to_y(0.5)});
      ui::process_events();
      ASSERT_EQ(link::tio_precalc(), 0);
      undo_steps.clear();
    }
    ASSERT_GE(cam.KnotCount(), 3);
    graph_state().graph_mode = kModeSlope;
  }
  ui::Point screen(int c) {
    double t = 0, p = 0;
    EXPECT_TRUE(plot(0).Control(1, c, t, p));
    return ui::Point{plot(0).t_to_x(t), plot(0).p_to_y(p)};
  }
  float magnitude() {
    float m = 0;
    EXPECT_EQ(link::tio_select_bezier_path(kVelocityPathKind, 0), 0);
    EXPECT_EQ(link::tio_select_bezier_point(1), 0);
    EXPECT_EQ(engine::getbezmag(&m), 0);
    return m;
  }
  static double angle_of(ui::Point from, ui::Point to) { return std::atan2(from.y - to.y, to.x - from.x); }
  // The point `length` pixels from k at `angle` (up positive).
  static ui::Point at(ui::Point k, double angle, double length) {
    return ui::Point{k.x + static_cast<int>(std::lround(length * std::cos(angle))),
                     k.y - static_cast<int>(std::lround(length * std::sin(angle)))};
  }
  int form = 0;
};

TEST_F(HandleDragTest, BezierFormTakesTheTurnAndTheLength) {
  SpeedProfilePlot& cam = plot(0);
  const ui::Point k = screen(1);
  ui::Point h = screen(2);
  const double len = std::hypot(h.x - k.x, h.y - k.y);
  ASSERT_GT(len, 12.0) << "a handle long enough to aim";
  const double before = passes_middle();
  // Turned 20 degrees up and made half as long again.
  const ui::Point to = at(k, angle_of(k, h) + 20 * kRad, 1.5 * len);
  drag(cam, h, to);
  const ui::Point now = screen(2);
  EXPECT_NEAR(angle_of(k, now), angle_of(k, to), 0.06);
  EXPECT_NEAR(std::hypot(now.x - k.x, now.y - k.y), 1.5 * len, 0.15 * len);
  // The incoming handle stays opposite.
  EXPECT_NEAR(std::fabs(std::remainder(angle_of(k, screen(0)) - angle_of(k, now), 2 * kPi)), kPi, 0.06);
  EXPECT_NE(passes_middle(), before);
  EXPECT_EQ(undo_steps, std::vector<int>{22});

  // A drag of 2 pixels and a Shift drag change nothing, on the engine or on
  // the screen (the rubber band is erased exactly).
  const float m = magnitude();
  h = screen(2);
  drag(cam, h, ui::Point{h.x + 2, h.y - 2});
  cam.Repaint();
  const ui::Image shown = cam.image();
  drag(cam, h, ui::Point{h.x + 10, h.y - 30}, ui::kModShift);
  EXPECT_EQ(screen(2), h);
  EXPECT_FLOAT_EQ(magnitude(), m);
  int differ = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) differ += shown.pixel(x, y) != cam.image().pixel(x, y) ? 1 : 0;
  EXPECT_EQ(differ, 0);
}

class CubicHandleDragTest : public HandleDragTest {
 protected:
  void SetUp() override {
    form = 1;
    HandleDragTest::SetUp();
  }
  void TearDown() override {
    (void)link::tio_set_flag(kFlagProfileType, 0);
    HandleDragTest::TearDown();
  }
};

TEST_F(CubicHandleDragTest, CubicFormTurnsTheTangentAndKeepsTheLength) {
  SpeedProfilePlot& cam = plot(0);
  const float m = magnitude();
  const ui::Point k = screen(1);
  ui::Point h = screen(2);
  const double len = std::hypot(h.x - k.x, h.y - k.y);
  const double a = angle_of(k, h) - 15 * kRad;
  drag(cam, h, at(k, a, 2 * len));
  EXPECT_NEAR(angle_of(k, screen(2)), a, 0.06);
  EXPECT_FLOAT_EQ(magnitude(), m);
  EXPECT_EQ(log.count_with("Turning Bezier Control point too much !"), 0);

  // Turned past the cosine limit: logged, and the drag still applies.
  h = screen(2);
  const ui::Point far = at(k, angle_of(k, h) + 50 * kRad, len);
  drag(cam, h, far);
  EXPECT_GE(log.count_with("Turning Bezier Control point too much !"), 1);
  EXPECT_NEAR(angle_of(k, screen(2)), angle_of(k, far), 0.06);
}

}  // namespace
}  // namespace tavix::graphs
