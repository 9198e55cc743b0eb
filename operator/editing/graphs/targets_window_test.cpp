// The targets window on real windows under the offscreen platform, drawing a
// tracking move of the real move engine (a flat rig: axes 0 and 1 carry the
// camera along X and Y at height 1, the target 2 m ahead) and driven by real
// mouse events.

#include "operator/editing/graphs/targets_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "operator/editing/editor_test_support.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/graphs/targets_dialog.h"
#include "operator/editing/side_menu.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/numeric_view.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/child_windows.h"
#include "operator/editing/graphs/tracking_test_move.h"
#include "testing/ui/input_glue.h"

namespace tavix::graphs {
namespace {

namespace tui = tavix::testing;

class TargetsTest : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    if (axes != kAxes) {
      host = engine::TestHost(axes);
      engine::reset_move_state(axes);
      engine::set_engine_host(&host);
    }
    engine::reset_job_state();
    reset_graph_state();
    reset_targets_state();
    graph_services().save_undo = [this](int a) { undo_steps.push_back(a); };
    engine::set_job_host(&job_host);
    make_tracking_move(host);
    make_move({0, 50, 100});
    place_tracking_points();
    ASSERT_EQ(link::tio_precalc(), 0);
    window.create(nullptr, ui::Rect{0, 0, 900, 700}, 0, "Main", ui::WindowKind::TopLevel);
    wnd.Create("Targets Window", &window, ui::Rect{0, 0, 900, 700}, 0);
    create_targets_window(wnd, targets_state().graphs, 900, 700, false);
    wnd.show();
    window.show();
    show_target_views();
    ui::process_events();
  }
  void TearDown() override {
    reset_targets_state();
    reset_graph_state();
    graph_services() = GraphServices{};
    if (wnd.created()) wnd.destroy();
    if (window.created()) window.destroy();
    root::reset_kinematic_models();
    engine::reset_job_state();
    EditorTest::TearDown();
  }
  TargetPlot& view(int v) { return *targets_state().plots[static_cast<std::size_t>(v)]; }
  float run(int id, float t) {
    float v = -999;
    EXPECT_EQ(link::tio_get_tt_run_position(id, t, &v), 0);
    return v;
  }
  ui::Point plan_point(float x, float y) { return ui::Point{view(1).h_to_x(x), view(1).v_to_y(y)}; }
  void drag(TargetPlot& p, ui::Point from, ui::Point to, unsigned mods = 0) {
    tui::mouse_press(p, ui::MouseButton::Left, from, mods);
    tui::mouse_drag(p, ui::MouseButton::Left, ui::Point{(from.x + to.x) / 2, (from.y + to.y) / 2}, mods);
    tui::mouse_drag(p, ui::MouseButton::Left, to, mods);
    tui::mouse_release(p, ui::MouseButton::Left, to, mods);
    ui::process_events();
  }
  bool colour_near(const ui::Image& img, ui::Point at, ui::Colour c) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (img.pixel(at.x + dx, at.y + dy) == c) return true;
    return false;
  }

  int axes = kAxes;  // the move's axis count
  RollModeHost job_host;
  ui::Window window;
  shell::CTavixWnd wnd;
};

// The whole-move transform writes the adjustment's scale entries (columns 7
// to 9 of the engine's settings vector), and the engine takes a column only
// up to the move's axis count: the transform runs on a rig of ten axes here,
// as on a full rig; on four it would never move anything.
class TargetsTransformTest : public TargetsTest {
 protected:
  void SetUp() override {
    axes = 10;
    TargetsTest::SetUp();
  }
};

TEST_F(TargetsTest, ViewsTraceThePathsAndTheFloorGridWhereTheProjectionPutsThem) {
  ASSERT_EQ(targets_state().graphs.plots, 4);
  for (int v = 0; v < kTargetViews; ++v) EXPECT_TRUE(view(v).IsShown()) << v;
  // Equal scales in the flat views: a metre is as wide as high.
  for (int v = 1; v < kTargetViews; ++v) EXPECT_FLOAT_EQ(view(v).paths[0].xscale, view(v).paths[0].yscale) << v;
  // The camera (blue) and target (red) paths of the PLAN view pass within a
  // pixel of the engine's run positions.
  const ui::Image& plan = view(1).image();
  int checked = 0;
  for (float t = 0.05f; t < 1.0f; t += 0.1f) {
    EXPECT_TRUE(colour_near(plan, plan_point(run(kCamX, t), run(kCamY, t)), ui::rgb(0, 0, 255))) << t;
    EXPECT_TRUE(colour_near(plan, plan_point(run(kTargX, t), run(kTargY, t)), ui::rgb(255, 0, 0))) << t;
    ++checked;
  }
  EXPECT_GE(checked, 9);
  // The 3D view: the floor grid's dotted grey lines and the camera path lie
  // within a pixel of the pure projection.
  TargetPlot& p3 = view(0);
  const ui::Image& img = p3.image();
  const Projection pr = set_view_projection(targets_state().view);
  const auto screen = [&](Vec3 q) {
    double u = 0, w = 0;
    EXPECT_TRUE(project_point(pr, targets_state().view.focal, q, u, w));
    return ui::Point{p3.h_to_x(u), p3.v_to_y(w)};
  };
  int grey = 0, samples = 0;
  for (int k = -2; k <= 2; ++k) {
    for (double s = -1.9; s < 2.0; s += 0.2) {
      grey += colour_near(img, screen(Vec3{double(k), s, 0}), ui::rgb(110, 110, 110)) ? 1 : 0;
      grey += colour_near(img, screen(Vec3{s, double(k), 0}), ui::rgb(110, 110, 110)) ? 1 : 0;
      samples += 2;
    }
  }
  // The lines are dotted: most samples, not all, land on a dot.
  EXPECT_GT(grey, samples / 2) << grey << " of " << samples;
  int inside = 0;
  for (float t = 0.02f; t < 1.0f; t += 0.04f) {
    const ui::Point at = screen(Vec3{run(kCamX, t), run(kCamY, t), run(kCamZ, t)});
    if (at.x < 2 || at.y < 2 || at.x >= img.width() - 2 || at.y >= img.height() - 2) continue;
    EXPECT_TRUE(colour_near(img, at, ui::rgb(0, 0, 255))) << t;
    ++inside;
  }
  EXPECT_GE(inside, 5);
}

TEST_F(TargetsTest, EditPointDragMovesTheCameraWaypointAndTheRunPassesThere) {
  graph_state().graph_mode = kModeEdit;
  TargetPlot& plan = view(1);
  const ui::Point from = plan_point(2.0f, 1.0f);
  const ui::Point to{from.x + 30, from.y - 20};
  const double metres_per_pixel = 1.0 / plan.paths[0].xscale;
  const double want_x = plan.x_to_h(to.x), want_y = plan.y_to_v(to.y);
  drag(plan, from, to);
  EXPECT_EQ(undo_steps, std::vector<int>{20});
  ASSERT_EQ(link::tio_get_point_v(1), 0);
  float x = 0, y = 0;
  ASSERT_EQ(link::tio_get_tt_position(kCamX, &x), 0);
  ASSERT_EQ(link::tio_get_tt_position(kCamY, &y), 0);
  EXPECT_NEAR(x, 2.0 + 30 * metres_per_pixel, metres_per_pixel);
  EXPECT_NEAR(y, 1.0 + 20 * metres_per_pixel, metres_per_pixel);
  EXPECT_NEAR(x, want_x, 1e-4);
  EXPECT_NEAR(y, want_y, 1e-4);
  // The recalculated move passes the new point at the waypoint's time.
  EXPECT_NEAR(run(kCamX, 0.5f), x, 1e-3);
  EXPECT_NEAR(run(kCamY, 0.5f), y, 1e-3);
  // The ends of the move stay.
  EXPECT_NEAR(run(kCamX, 0.0f), 0.0, 1e-4);
  EXPECT_NEAR(run(kCamX, 1.0f), 3.0, 1e-4);

  // With Shift held only a marker follows: nothing changes.
  const ui::Point again = plan_point(x, y);
  drag(plan, again, ui::Point{again.x - 40, again.y}, ui::kModShift);
  ASSERT_EQ(link::tio_get_point_v(1), 0);
  float x2 = 0;
  ASSERT_EQ(link::tio_get_tt_position(kCamX, &x2), 0);
  EXPECT_EQ(x2, x);
}

TEST_F(TargetsTest, MiddlePressBlanksAnInnerWaypointsPointButNeverTheMovesEnds) {
  graph_state().graph_mode = kModeEdit;
  TargetPlot& plan = view(1);
  tui::mouse_press(plan, ui::MouseButton::Middle, plan_point(0.0f, 0.0f));
  tui::mouse_release(plan, ui::MouseButton::Middle, plan_point(0.0f, 0.0f));
  ui::process_events();
  EXPECT_GE(log.count_with("Not deleting the waypoint as the it was first/last"), 1);
  ASSERT_EQ(link::tio_get_point_v(0), 0);
  float v = 0;
  ASSERT_EQ(link::tio_get_tt_position(kCamX, &v), 0);
  EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(undo_steps, std::vector<int>{18});
  // A right press in Edit Point only tells the operator.
  tui::mouse_press(plan, ui::MouseButton::Right, plan_point(2.0f, 1.0f));
  ui::process_events();
  EXPECT_GE(log.count_with("Function is as yet un-implemented."), 1);
}

TEST_F(TargetsTest, TransformDragNearTheCentreOffsetsTheWholeMove) {
  graph_state().graph_mode = kModeTransform;
  TargetPlot& plan = view(1);
  // The first press starts the preview: the transform switch turns flag 19
  // on with the offsets at 0 and the scale at 1.
  tui::mouse_click(plan, ui::MouseButton::Left, ui::Point{plan.client_size().width / 2, plan.client_size().height / 2});
  ui::process_events();
  ASSERT_TRUE(plan.preview);
  int adjust = 0;
  ASSERT_EQ(link::tio_get_flag(kFlagAdjust, &adjust), 0);
  EXPECT_EQ(adjust, 1);
  // A drag from the centre carries the offsets (and the centre) along.
  const Vec3 c = plan.centre;
  const ui::Point from = plan_point(static_cast<float>(c.x), static_cast<float>(c.y));
  const ui::Point to{from.x + 40, from.y + 25};
  drag(plan, from, to);
  float ox = 0, oy = 0, az = 0;
  ASSERT_EQ(link::tio_select_scaling_set(kAdjustSet), 0);
  ASSERT_EQ(link::tio_get_scaling_vector(0, &ox), 0);
  ASSERT_EQ(link::tio_get_scaling_vector(1, &oy), 0);
  ASSERT_EQ(link::tio_get_scaling_vector(3, &az), 0);
  EXPECT_NEAR(ox, plan.x_to_h(to.x) - plan.x_to_h(from.x), 1e-4);
  EXPECT_NEAR(oy, plan.y_to_v(to.y) - plan.y_to_v(from.y), 1e-4);
  EXPECT_GT(ox, 0.0f);
  EXPECT_LT(oy, 0.0f);
  EXPECT_EQ(az, 0.0f);
  EXPECT_NEAR(plan.centre.x, c.x + ox, 1e-4);
  // Away from the centre a drag turns the move about it.
  const ui::Point far{from.x + 40 + 100, from.y + 25};
  drag(plan, far, ui::Point{far.x, far.y - 100});
  ASSERT_EQ(link::tio_select_scaling_set(kAdjustSet), 0);
  ASSERT_EQ(link::tio_get_scaling_vector(3, &az), 0);
  EXPECT_NEAR(az, 45.0f, 1.0f);
  // A middle press leaves the transform.
  tui::mouse_press(plan, ui::MouseButton::Middle, from);
  ui::process_events();
  EXPECT_FALSE(plan.preview);
  ASSERT_EQ(link::tio_get_flag(kFlagAdjust, &adjust), 0);
  EXPECT_EQ(adjust, 0);
}

// The zoom box, the 3D view's orbit and wheel, and its double-click reset.
TEST_F(TargetsTest, ZoomBoxOrbitAndWheel) {
  graph_state().graph_mode = kModeZoom;
  TargetPlot& plan = view(1);
  const float xmin = plan.paths[0].xmin;
  // Under 11 pixels: nothing.
  drag(plan, ui::Point{100, 100}, ui::Point{108, 104});
  EXPECT_EQ(plan.paths[0].xmin, xmin);
  EXPECT_FALSE(plan.zoomed);
  // A real box: the view takes its range.
  const double want_min = plan.x_to_h(100), want_max = plan.x_to_h(200);
  drag(plan, ui::Point{100, 100}, ui::Point{200, 100});
  ASSERT_TRUE(plan.zoomed);
  EXPECT_NEAR(plan.paths[0].xmin, want_min, 1e-4);
  EXPECT_NEAR(plan.paths[0].xmax, want_max, 1e-4);
  // The 3D view orbits with a left drag and zooms with the wheel.
  TargetPlot& v3 = view(0);
  const view_record before = targets_state().view;
  drag(v3, ui::Point{200, 200}, ui::Point{260, 200});
  EXPECT_NE(targets_state().view.eye.x, before.eye.x);
  EXPECT_DOUBLE_EQ(targets_state().view.eye.z, before.eye.z);
  tui::wheel(v3, -120, ui::Point{200, 200});
  ui::process_events();
  EXPECT_EQ(targets_state().view.focal, 1.0);
  // A double click puts the 3D view's camera back where it started, and the
  // paths are drawn from there again.
  tui::mouse_double_click(v3, ui::MouseButton::Left, ui::Point{200, 200});
  ui::process_events();
  const view_record start{};
  EXPECT_EQ(targets_state().view.eye.x, start.eye.x);
  EXPECT_EQ(targets_state().view.eye.y, start.eye.y);
  EXPECT_EQ(targets_state().view.eye.z, start.eye.z);
  EXPECT_EQ(targets_state().view.focal, start.focal);
  const Projection fresh = set_view_projection(start);
  double u = 0, w = 0, u0 = 0, w0 = 0;
  ASSERT_TRUE(project_point(targets_state().projection, start.focal, Vec3{1, 2, 0.5}, u, w));
  ASSERT_TRUE(project_point(fresh, start.focal, Vec3{1, 2, 0.5}, u0, w0));
  EXPECT_EQ(u, u0);
  EXPECT_EQ(w, w0);
}

TEST_F(TargetsTest, SetupDialogChoosesTheViewsShown) {
  show_targets_graphing_setup();
  ui::process_events();
  TargetsDialog* d = targets_dialog();
  ASSERT_NE(d, nullptr);
  // A second "Select Graph" raises the same dialog.
  show_targets_graphing_setup();
  EXPECT_EQ(targets_dialog(), d);
  targets_state().selection[1] = 0;  // PLAN: No
  apply_targets_selection();
  ui::process_events();
  EXPECT_EQ(targets_dialog(), nullptr);
  EXPECT_EQ(targets_state().graphs.plots, 3);
  EXPECT_FALSE(view(1).IsShown());
  EXPECT_FALSE(static_cast<ui::Window&>(view(1)).shown());
  // The UP path follows the roll mode when the dialog opens.
  job_host.roll_mode = 3;
  show_targets_graphing_setup();
  EXPECT_EQ(view(0).paths[2].shown, 1);
  close_targets_dialog();
}

// " Beziers ": "Edit Control" turns and stretches a camera tangent in PLAN;
// a Shift release changes nothing.
TEST_F(TargetsTest, EditControlTurnsACameraTangentOfTheBezierPath) {
  ASSERT_EQ(link::tio_set_flag(engine::kFlagCurveType, 1), 0);
  engine::move_state().recalc.needmove = 1;
  ASSERT_EQ(link::tio_precalc(), 0);
  TargetPlot& plan = view(1);
  plan.Repaint();
  graph_state().graph_mode = kModeSlope;
  double kh = 0, kv = 0, hh = 0, hv = 0;
  ASSERT_TRUE(plan.BezierControl(0, 1, 1, kh, kv));
  ASSERT_TRUE(plan.BezierControl(0, 1, 2, hh, hv));
  const ui::Point k{plan.h_to_x(kh), plan.v_to_y(kv)}, h{plan.h_to_x(hh), plan.v_to_y(hv)};
  const double len = std::hypot(h.x - k.x, h.y - k.y);
  ASSERT_GT(len, 8.0) << "a handle long enough to aim";
  // The knots and handles are drawn in the path's colour.
  EXPECT_TRUE(colour_near(plan.image(), ui::Point{h.x + 2, h.y}, ui::rgb(0, 0, 255)));
  const float before = run(kCamY, 0.6f);

  // Shift: nothing changes.
  drag(plan, h, ui::Point{h.x, h.y - 20}, ui::kModShift);
  double sh = 0, sv = 0;
  ASSERT_TRUE(plan.BezierControl(0, 1, 2, sh, sv));
  EXPECT_DOUBLE_EQ(sh, hh);
  EXPECT_DOUBLE_EQ(sv, hv);

  // Turned 25 degrees (anticlockwise on the plan) and made half as long again.
  const double a = std::atan2(hv - kv, hh - kh) + 25 * std::numbers::pi / 180;
  const double r = std::hypot(hh - kh, hv - kv) * 1.5;
  const ui::Point to{plan.h_to_x(kh + r * std::cos(a)), plan.v_to_y(kv + r * std::sin(a))};
  drag(plan, h, to);
  double nh = 0, nv = 0;
  ASSERT_TRUE(plan.BezierControl(0, 1, 2, nh, nv));
  EXPECT_NEAR(std::atan2(nv - kv, nh - kh), a, 0.05);
  EXPECT_NEAR(std::hypot(nh - kh, nv - kv), r, 0.1 * r);
  EXPECT_NE(run(kCamY, 0.6f), before);
  EXPECT_EQ(undo_steps, (std::vector<int>{22, 22}));
}

// Scaling in force gives way to the transform with a notice (once); the
// transform starts from no change with the default scale, the program's
// flag, its working copy, the engine's and the side menu's toggle agree.
// A double click on a flat view in Transform takes the offsets and the
// azimuth back to 0 and leaves the transform on.
TEST_F(TargetsTest, TransformSwitchTakesOverFromScalingAndADoubleClickResetsIt) {
  auto& flags = storage::settings_state().config.jobflags.flags;
  struct Restore {
    std::array<std::int32_t, JobFlags::kCount>& f;
    ~Restore() {
      f[kFlagAdjust] = 0;
      link::job_flags_working()[kFlagAdjust] = 0;
      editing::side_menu_states().scaling = 0;
    }
  } restore{flags};
  editing::side_menu_states().scaling = 0;
  flags[kFlagAdjust] = 2;
  ASSERT_EQ(link::tio_set_flag(kFlagAdjust, 2), 0);
  ASSERT_EQ(link::tio_select_scaling_set(kAdjustSet), 0);
  ASSERT_EQ(link::tio_set_scaling_vector(0, 0.7f), 0);  // left over from before

  graph_state().graph_mode = kModeTransform;
  TargetPlot& plan = view(1);
  const ui::Point mid{plan.client_size().width / 2, plan.client_size().height / 2};
  tui::mouse_click(plan, ui::MouseButton::Left, mid);
  ui::process_events();
  ASSERT_TRUE(plan.preview);
  const std::string notice = "Transform mode has turned off scaling as it is required to adjust the move";
  EXPECT_EQ(log.count_with(notice), 1);
  int engine_flag = 0;
  ASSERT_EQ(link::tio_get_flag(kFlagAdjust, &engine_flag), 0);
  EXPECT_EQ(engine_flag, 1);
  EXPECT_EQ(flags[kFlagAdjust], 1);
  EXPECT_EQ(link::job_flags_working()[kFlagAdjust], 1);
  EXPECT_EQ(editing::side_menu_states().scaling, 1);
  const auto entry = [](int k) {
    float v = -1;
    EXPECT_EQ(link::tio_select_scaling_set(kAdjustSet), 0);
    EXPECT_EQ(link::tio_get_scaling_vector(k, &v), 0);
    return v;
  };
  EXPECT_EQ(entry(0), 0.0f);

  // The move carried along, then a right press: the transform is on, no
  // second notice, the offsets stay.
  const ui::Point from = plan_point(static_cast<float>(plan.centre.x), static_cast<float>(plan.centre.y));
  drag(plan, from, ui::Point{from.x + 40, from.y + 25});
  ASSERT_GT(entry(0), 0.0f);
  tui::mouse_press(plan, ui::MouseButton::Right, mid);
  tui::mouse_release(plan, ui::MouseButton::Right, mid);
  ui::process_events();
  EXPECT_EQ(log.count_with(notice), 1);
  EXPECT_GT(entry(0), 0.0f);

  tui::mouse_double_click(plan, ui::MouseButton::Left, mid);
  ui::process_events();
  EXPECT_FALSE(plan.preview);
  EXPECT_EQ(entry(0), 0.0f);
  EXPECT_EQ(entry(1), 0.0f);
  EXPECT_EQ(entry(3), 0.0f);
  ASSERT_EQ(link::tio_get_flag(kFlagAdjust, &engine_flag), 0);
  EXPECT_EQ(engine_flag, 1);

  // A middle press leaves it: every copy of the flag off.
  tui::mouse_press(plan, ui::MouseButton::Middle, mid);
  ui::process_events();
  ASSERT_EQ(link::tio_get_flag(kFlagAdjust, &engine_flag), 0);
  EXPECT_EQ(engine_flag, 0);
  EXPECT_EQ(flags[kFlagAdjust], 0);
  EXPECT_EQ(link::job_flags_working()[kFlagAdjust], 0);
  EXPECT_EQ(editing::side_menu_states().scaling, 0);
}

// After a double-click reset every view shows the move where it was before
// the transform, not only the view clicked: the side and front views as
// they were drawn before it, the plan's paths through the run again.
TEST_F(TargetsTransformTest, ADoubleClickResetRedrawsEveryView) {
  struct Restore {
    ~Restore() {
      storage::settings_state().config.jobflags.flags[kFlagAdjust] = 0;
      link::job_flags_working()[kFlagAdjust] = 0;
      editing::side_menu_states().scaling = 0;
    }
  } restore;
  graph_state().graph_mode = kModeTransform;
  TargetPlot& plan = view(1);
  const ui::Point mid{plan.client_size().width / 2, plan.client_size().height / 2};
  tui::mouse_click(plan, ui::MouseButton::Left, mid);
  ui::process_events();
  ASSERT_TRUE(plan.preview);
  const ui::Image side = view(2).image(), front = view(3).image();
  const auto differing = [](const ui::Image& a, const ui::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
  };
  // Carried along and turned: the side and front views follow.
  const ui::Point from = plan_point(static_cast<float>(plan.centre.x), static_cast<float>(plan.centre.y));
  drag(plan, from, ui::Point{from.x + 40, from.y + 25});
  drag(plan, ui::Point{from.x + 140, from.y + 25}, ui::Point{from.x + 140, from.y - 75});
  ASSERT_GT(differing(view(2).image(), side), 0);
  ASSERT_GT(differing(view(3).image(), front), 0);

  tui::mouse_double_click(plan, ui::MouseButton::Left, mid);
  ui::process_events();
  EXPECT_EQ(differing(view(2).image(), side), 0);
  EXPECT_EQ(differing(view(3).image(), front), 0);
  for (float t = 0.05f; t < 1.0f; t += 0.1f) {
    EXPECT_TRUE(colour_near(plan.image(), plan_point(run(kCamX, t), run(kCamY, t)), ui::rgb(0, 0, 255))) << t;
    EXPECT_TRUE(colour_near(plan.image(), plan_point(run(kTargX, t), run(kTargY, t)), ui::rgb(255, 0, 0))) << t;
  }
}

// The mode keys on the targets display: E "Edit Point", C "Edit Control",
// Z "Zoom"; S and the other keys do nothing there, nor anything with Ctrl.
TEST_F(TargetsTest, ModeKeysPickTheTargetsModes) {
  widgets::numeric_view().display_type = 2;
  const auto key = [](char k, unsigned mods = 0) {
    ui::KeyEvent e;
    e.down = false;
    e.key = k;
    e.modifiers = mods;
    graph_mode_key(e);
    return graph_state().graph_mode;
  };
  const struct {
    char key;
    unsigned mods;
    int mode;
  } cases[] = {{'e', 0, kModeEdit},      {'S', 0, kModeEdit},       {'C', 0, kModeSlope},
               {'P', 0, kModeSlope},     {'M', 0, kModeSlope},      {'Z', 0, kModeZoom},
               {'E', ui::kModControl, kModeZoom}, {'T', 0, kModeZoom}};
  for (const auto& c : cases) EXPECT_EQ(key(c.key, c.mods), c.mode) << c.key << " " << c.mods;
  // The mode box took the click: the Mouse Help follows it.
  key('E');
  EXPECT_STREQ(targets_help_text(0), "L - Move Waypoint");
  widgets::numeric_view().display_type = 0;
}

// A straight-track rig: rails, rail ends and sleepers under the plan and the
// track's side under the side view, from the track axis's limits; "Show
// Track?" off leaves them out.
TEST_F(TargetsTest, StraightTrackIsDrawnUnderTheFlatViews) {
  auto& recs = shell::axis_tables().records;
  const auto saved = recs;
  const Rigdata saved_rig = engine::move_state().runprep.rig;
  struct Restore {
    std::vector<Axisdata>& r;
    const std::vector<Axisdata>& s;
    const Rigdata& rig;
    ~Restore() {
      r = s;
      engine::move_state().runprep.rig = rig;
      targets_state().show_track = 1;
    }
  } restore{recs, saved, saved_rig};
  if (recs.size() < 2) recs.resize(2);
  recs[1].min_limit = -150;  // centimetres: the track runs from -1.5 m to 2.5 m
  recs[1].max_limit = 250;
  engine::move_state().runprep.rig.set_i32(rig::kModel, 1);
  engine::move_state().runprep.rig.set_i32(rig::kAxisTrack, 1);
  const auto black_at = [&](int v, double h, double vv) {
    const ui::Point at{view(v).h_to_x(h), view(v).v_to_y(vv)};
    return colour_near(view(v).image(), at, ui::rgb(0, 0, 0));
  };
  for (int v = 1; v < kTargetViews; ++v) view(v).Repaint();
  EXPECT_TRUE(black_at(1, -1.0, 0.42));   // outer rail
  EXPECT_TRUE(black_at(1, 2.2, -0.3));    // inner rail
  EXPECT_TRUE(black_at(1, 0.9, 0.1));     // the sleeper at 0.9 m
  EXPECT_TRUE(black_at(1, -1.5, -0.36));  // the rail end at -1.5 m
  EXPECT_FALSE(black_at(1, 3.0, 0.42));   // no rail past the track's end
  EXPECT_TRUE(black_at(2, 1.0, 0.2));     // the side view's outline
  EXPECT_TRUE(black_at(3, -0.36, 0.0));   // a rail end-on in the front view

  targets_state().show_track = 0;
  view(1).Repaint();
  EXPECT_FALSE(black_at(1, -1.0, 0.42));
}

// A multi-head rig's course is traced under the plan only, from the course's
// two curves; without a course nothing is drawn.
TEST_F(TargetsTest, CourseIsDrawnUnderThePlan) {
  const Rigdata saved_rig = engine::move_state().runprep.rig;
  struct Restore {
    const Rigdata& rig;
    ~Restore() {
      engine::move_state().runprep.rig = rig;
      targets_state().course_point = nullptr;
    }
  } restore{saved_rig};
  engine::move_state().runprep.rig.set_i32(rig::kModel, 9);
  // An ellipse round (0.5, 0): 1 m along X, 0.4 m across.
  const auto course = [](double s, double& x, double& y) {
    x = 0.5 + std::cos(2 * std::numbers::pi * s);
    y = 0.4 * std::sin(2 * std::numbers::pi * s);
    return true;
  };
  const auto black_at = [&](int v, double h, double vv) {
    const ui::Point at{view(v).h_to_x(h), view(v).v_to_y(vv)};
    return colour_near(view(v).image(), at, ui::rgb(0, 0, 0));
  };
  for (int v = 1; v < kTargetViews; ++v) view(v).Repaint();
  EXPECT_FALSE(black_at(1, 1.5, 0.0)) << "no course yet";

  targets_state().course_point = course;
  for (int v = 1; v < kTargetViews; ++v) view(v).Repaint();
  for (const double s : {0.0, 0.13, 0.25, 0.5, 0.62, 0.75, 0.9}) {
    double x = 0, y = 0;
    course(s, x, y);
    EXPECT_TRUE(black_at(1, x, y)) << "s " << s;
  }
  // Nothing inside the course, and no straight track's rails on the others.
  EXPECT_FALSE(black_at(1, 0.5, 0.0));
  EXPECT_FALSE(black_at(2, 1.0, 0.2));
  EXPECT_FALSE(black_at(3, -0.36, 0.0));
}

}  // namespace
}  // namespace tavix::graphs
