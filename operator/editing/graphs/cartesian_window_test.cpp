// The Cartesian graphs on real windows under the offscreen platform: a
// tracking move of the real move engine (a flat rig: axes 0 and 1 carry the
// camera along X and Y), real mouse events on the plots and the setup dialog.

#include "operator/editing/graphs/cartesian_window.h"

#include <gtest/gtest.h>

#include "common/blank.h"
#include "operator/editing/editor_test_support.h"
#include "operator/editing/graphs/tracking_test_move.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/shell/messages.h"
#include "operator/storage/settings_state.h"
#include "testing/ui/input_glue.h"

namespace tavix::graphs {
namespace {

namespace tui = tavix::testing;

// Repeats the curve colour that cartesian_window.cpp keeps private; the two must change together,
// or the pixel search finds nothing.
constexpr ui::Colour kCartCurve = ui::rgb(0, 20, 200);

// Adds a tracking move and a Cartesian window to the editor fixture. It opens its own windows and
// does not call build(), so the numeric editor is absent from these tests.
class CartesianTest : public editing::EditorTest {
 protected:
  void SetUp() override {
    // Must come first: it resets the engine and the hooks that the steps below build on.
    EditorTest::SetUp();
    engine::reset_job_state();
    reset_graph_state();
    reset_cartesian_state();
    // Stores the number in this class's undo_steps, which hides the base member of the same name.
    // No snapshot is saved for graph edits here.
    graph_services().save_undo = [this](int a) { undo_steps.push_back(a); };
    engine::set_job_host(&job_host);
    make_tracking_move(host);
    // Three waypoints are needed before place_tracking_points can position them, and the run is
    // calculated after that.
    make_move({0, 50, 100});
    place_tracking_points();
    ASSERT_EQ(link::tio_precalc(), 0);
    window.create(nullptr, ui::Rect{0, 0, 900, 700}, 0, "Main", ui::WindowKind::TopLevel);
    wnd.Create("Cartesian Graphs", &window, ui::Rect{0, 0, 900, 700}, 0);
    create_cartesian_window(wnd, cartesian_state().graphs, 900, 700, false);
    wnd.show();
    window.show();
    // Applies the tracking and roll rules that creating the window leaves out.
    show_cartesian_graphs();
    ui::process_events();
  }
  void TearDown() override {
    // Plots and dialog go while the windows that hold them still exist.
    reset_cartesian_state();
    reset_graph_state();
    graph_services() = GraphServices{};
    // Blanking a cart turns this flag on in the working flags, so it is cleared here and in the
    // stored settings to keep it from reaching the next test.
    link::job_flags_working()[engine::kFlagHandleMode] = 0;
    storage::settings_state().config.jobflags.flags[engine::kFlagHandleMode] = 0;
    if (wnd.created()) wnd.destroy();
    if (window.created()) window.destroy();
    root::reset_kinematic_models();
    engine::reset_job_state();
    EditorTest::TearDown();
  }
  CPlot& plot(int cart) { return *cartesian_state().plots[static_cast<std::size_t>(cart)]; }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed read
  // gives -999.
  float cart_at(int waypoint, int cart) {
    float v = -999;
    EXPECT_EQ(editing::tio_get_point_v(waypoint), 0);
    EXPECT_EQ(link::tio_get_waypoint_cart(cart, &v), 0);
    return v;
  }
  // Works from the plot's mapping at the time of the call, so take the point after the layout and
  // before an edit.
  ui::Point mark_of(CPlot& p, int waypoint) {
    const PlotMapping m = p.mapping();
    return ui::Point{frame_to_x(m, frame(waypoint)), value_to_y(m, cart_at(waypoint, p.axis_index))};
  }
  // Lists carts in plot order, which is ascending, so tests can compare with a sorted list.
  std::vector<int> shown_carts() {
    std::vector<int> out;
    for (CPlot* p = cartesian_state().graphs.first_plot; p != nullptr; p = p->next)
      if (p->IsShown()) out.push_back(p->axis_index);
    return out;
  }

  RollModeHost job_host;
  ui::Window window;
  shell::CTavixWnd wnd;
  std::vector<int> undo_steps;
};

TEST_F(CartesianTest, PlotsTraceTheTrackingRunOfEachCart) {
  // Nine carts start shown; tracking mode 1 hides pan and tilt, a roll mode
  // other than Roll Up hides the up point's carts.
  for (int i = 0; i < kCartGraphs; ++i) EXPECT_EQ(cartesian_state().shown[static_cast<std::size_t>(i)], i < 9 ? 1 : 0) << i;
  // Nine flagged carts less 6 and 7 leave seven. The flags of 6 and 7 stay 1, as the loop above
  // checks; just the plots are hidden.
  EXPECT_EQ(shown_carts(), (std::vector<int>{0, 1, 2, 3, 4, 5, 8}));
  EXPECT_EQ(cartesian_state().graphs.plots, 7);
  EXPECT_FALSE(plot(6).ui::Window::shown());

  // In each sampled column the cart curve lies within a pixel of the run's value.
  for (int cart : {0, 1, 3}) {
    CPlot& p = plot(cart);
    const ui::Image& img = p.bitmap();
    const PlotMapping m = p.mapping();
    int checked = 0;
    // Samples every thirteenth column and stays three pixels clear of both sides.
    for (int x = p.left + 3; x < p.area.right - 3; x += 13, ++checked) {
      float v = 0;
      ASSERT_EQ(link::tio_get_tt_run_position(cart, static_cast<float>(x_to_time(m, x)), &v), 0);
      const int y = value_to_y(m, v);
      bool found = false;
      // The search covers a block of three by three pixels, which allows for rounding in the drawn
      // curve.
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) found = found || img.pixel(x + dx, y + dy) == kCartCurve;
      EXPECT_TRUE(found) << "cart " << cart << " column " << x << " row " << y;
    }
    // Guards against a narrow plot that would pass with hardly anything compared: more than 20
    // columns need at least 260 pixels.
    EXPECT_GT(checked, 20);
  }
}

TEST_F(CartesianTest, EditDragMovesTheCartAndTheRunPassesThere) {
  graph_state().graph_mode = kModeEdit;
  CPlot& p = plot(0);
  const ui::Point from = mark_of(p, 1);
  // Copied before the drag, so the expected value is worked out on the scale the mouse moved over,
  // even if the plot is rescaled later.
  const PlotMapping m = p.mapping();
  // Screen y grows downwards, so 30 pixels less means a larger value.
  const ui::Point to{from.x, from.y - 30};
  tui::mouse_press(p, ui::MouseButton::Left, from);
  tui::mouse_drag(p, ui::MouseButton::Left, ui::Point{from.x, from.y - 15});
  tui::mouse_drag(p, ui::MouseButton::Left, to);
  tui::mouse_release(p, ui::MouseButton::Left, to);
  ui::process_events();
  const double wanted = y_to_value(m, to.y);
  EXPECT_NEAR(cart_at(1, 0), wanted, 1.0 / m.ys);
  EXPECT_GT(cart_at(1, 0), 2.1f);
  // The tracking edit works the axes out: the recalculated run passes there.
  float run = 0;
  // 0.5 is where waypoint 1 lies, at frame 50 of a move from 0 to 100.
  ASSERT_EQ(link::tio_get_tt_run_position(0, 0.5f, &run), 0);
  EXPECT_NEAR(run, wanted, 1.0 / m.ys);
  // The neighbouring waypoints and the other camera cart must keep their values.
  EXPECT_FLOAT_EQ(cart_at(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(cart_at(2, 0), 3.0f);
  EXPECT_FLOAT_EQ(cart_at(1, 1), 1.0f);
  // Two drag steps and a release make a single undo step.
  EXPECT_EQ(undo_steps, std::vector<int>{20});
}

TEST_F(CartesianTest, BlankingACartFreesTheHandlesAndAnEndIsRefused) {
  graph_state().graph_mode = kModeEdit;
  CPlot& p = plot(1);
  // Waypoint 2 is the last of the move, and its cart value must survive the click.
  tui::mouse_click(p, ui::MouseButton::Middle, mark_of(p, 2));
  EXPECT_EQ(log.count_with("Not deleting the waypoint"), 1);
  EXPECT_FLOAT_EQ(cart_at(2, 1), 2.0f);
  tui::mouse_click(p, ui::MouseButton::Middle, mark_of(p, 1));
  EXPECT_TRUE(is_blank_value(cart_at(1, 1)));
  int handles = 0;
  ASSERT_EQ(link::tio_get_flag(engine::kFlagHandleMode, &handles), 0);
  EXPECT_EQ(handles, 1);
  EXPECT_EQ(link::job_flags_working()[engine::kFlagHandleMode], 1);
  // Both clicks record a step, the refused one included.
  EXPECT_EQ(undo_steps, (std::vector<int>{18, 18}));
}

TEST_F(CartesianTest, DisabledCartsFollowTheTrackingAndRollModes) {
  struct Case {
    int tracking, roll;
    std::vector<int> disabled;
  };
  // The last case combines both rules: tracking 1 bars 6 and 7, roll 3 bars 8 and frees 9 to 11.
  const Case cases[] = {
      {0, 0, {9, 10, 11}},       {1, 0, {6, 7, 9, 10, 11}}, {2, 0, {3, 4, 5, 9, 10, 11}},
      {0, 3, {8}},               {0, 1, {8, 9, 10, 11}},   {1, 3, {6, 7, 8}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    for (int i = 0; i < kCartGraphs; ++i)
      if (cart_disabled(i, c.tracking, c.roll)) got.push_back(i);
    EXPECT_EQ(got, c.disabled) << c.tracking << " " << c.roll;
  }
}

TEST_F(CartesianTest, SetupDialogChoosesTheCartsAndDisabledRowsReadNo) {
  // Changed after SetUp has shown the plots; the dialog reads the modes when it opens, so it sees
  // the new value.
  job_host.roll_mode = 3;  // Roll Up: the roll cart is off, the up point's on
  ui::Window* button = display_carts_button();
  ASSERT_NE(button, nullptr);
  tui::mouse_click(*button, ui::MouseButton::Left, tui::centre_of(*button));
  ui::process_events();
  CartGraphDialog* d = cartesian_dialog();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->rows.size(), static_cast<std::size_t>(kCartGraphs));
  // A second click raises the same dialog.
  tui::mouse_click(*button, ui::MouseButton::Left, tui::centre_of(*button));
  EXPECT_EQ(cartesian_dialog(), d);
  // Carts 6 and 7 are barred by tracking mode 1 and cart 8 by the roll mode. Button 0 is Yes and
  // button 1 is No.
  for (int off : {6, 7, 8}) {
    EXPECT_FALSE(d->rows[static_cast<std::size_t>(off)]->button(0).enabled()) << off;
    EXPECT_TRUE(d->rows[static_cast<std::size_t>(off)]->button(1).marked()) << off;
  }
  EXPECT_TRUE(d->rows[0]->button(0).marked());
  // Cart 9 may be chosen now, but it lies beyond the first nine and so starts at No.
  EXPECT_TRUE(d->rows[9]->button(1).marked());

  // X Up "Yes", X Camera "No", Apply: the dialog closes with those shown.
  tui::mouse_click(d->rows[9]->button(0), ui::MouseButton::Left, tui::centre_of(d->rows[9]->button(0)));
  tui::mouse_click(d->rows[0]->button(1), ui::MouseButton::Left, tui::centre_of(d->rows[0]->button(1)));
  EXPECT_TRUE(plot(0).IsShown());  // nothing changes before Apply
  tui::mouse_click(d->apply, ui::MouseButton::Left, tui::centre_of(d->apply));
  ui::process_events();
  EXPECT_EQ(cartesian_dialog(), nullptr);
  // Carts 0 to 5 were left after the barred ones; taking out 0 and adding 9 makes six.
  EXPECT_EQ(shown_carts(), (std::vector<int>{1, 2, 3, 4, 5, 9}));
  EXPECT_EQ(cartesian_state().graphs.plots, 6);
  EXPECT_TRUE(plot(9).ui::Window::shown());
  EXPECT_FALSE(plot(8).ui::Window::shown());
}

}  // namespace
}  // namespace tavix::graphs
