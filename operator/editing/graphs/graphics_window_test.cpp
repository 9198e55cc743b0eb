// The axis graphs on a real window under the offscreen platform, drawn from
// a move in the real move engine and driven by real mouse events.

#include "operator/editing/graphs/graphics_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>


#include "operator/editing/editor_test_support.h"
#include "operator/editing/graphs/cartesian_window.h"
#include "operator/editing/graphs/graph_axes_dialog.h"
#include "operator/editing/graphs/table_window.h"
#include "operator/editing/graphs/plot.h"
#include "operator/editing/graphs/tracking_test_move.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/mimic_moves.h"
#include "operator/moveengine/field_support.h"
#include "root/curves/cseg.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/shell/graph_windows.h"
#include "operator/storage/settings_state.h"
#include "testing/ui/input_glue.h"

namespace tavix::graphs {
namespace {

namespace tui = tavix::testing;

class GraphsTest : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    move_speed = link::job_f32(jobs::jobf::kMoveSpeed);
    engine::reset_job_state();
    engine::set_job_host(&job_host);
    reset_graph_state();
    graph_services().save_undo = [this](int a) { undo_steps.push_back(a); };
    graph_services().report_run_error = [this](int c) { run_errors.push_back(c); };
    graph_state().soft_axes = kAxes;
    graph_state().shown_axes = 3;
    make_move({0, 50, 100});
    const float values[3][2] = {{0, 10}, {20, -5}, {5, 3}};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(editing::tio_get_point_v(i), 0);
      ASSERT_EQ(editing::tio_set_position_v(0, values[i][0]), 0);
      ASSERT_EQ(editing::tio_set_position_v(1, values[i][1]), 0);
      ASSERT_EQ(editing::tio_set_position_v(2, 1.0f), 0);
      ASSERT_EQ(editing::tio_set_position_v(3, 2.0f), 0);
    }
    // Fairings of 0 % everywhere: the curves pass straight through.
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
      for (int a = 0; a < kAxes; ++a) {
        w->upfair[static_cast<std::size_t>(a)] = 0.0f;
        w->downfair[static_cast<std::size_t>(a)] = 0.0f;
        w->fairflag[static_cast<std::size_t>(a)] = 0;
      }
    }
    engine::move_state().jobflags[13] = 1;
    engine::move_state().recalc.needmove = 1;
    ASSERT_EQ(link::tio_precalc(), 0);
    window.create(nullptr, ui::Rect{0, 0, 900, 600}, 0, "Main", ui::WindowKind::TopLevel);
    graph_wnd.Create("Graphical Display", &window, ui::Rect{0, 0, 900, 600}, 0);
    create_graphics_window(graph_wnd, graph_state().axis_graphs, 900, 600, false);
    graph_wnd.show();
    window.show();
    ui::process_events();
  }
  void TearDown() override {
    reset_graph_state();
    graph_services() = GraphServices{};
    link::link_state().axis_mimic.fill(0);
    link::set_job_f32(jobs::jobf::kMoveSpeed, move_speed);
    if (graph_wnd.created()) graph_wnd.destroy();
    if (window.created()) window.destroy();
    engine::reset_job_state();
    root::reset_kinematic_models();
    EditorTest::TearDown();
  }
  CPlot& plot(int i) {
    CPlot* p = graph_state().axis_graphs.first_plot;
    while (i-- > 0) p = p->next;
    return *p;
  }
  ui::Point mark_of(CPlot& p, int line) {
    const PlotMapping m = p.mapping();
    return ui::Point{frame_to_x(m, frame(line)), value_to_y(m, position(line, p.axis_index))};
  }
  void drag(CPlot& p, ui::Point from, ui::Point to, unsigned mods = 0) {
    tui::mouse_press(p, ui::MouseButton::Left, from, mods);
    tui::mouse_drag(p, ui::MouseButton::Left, ui::Point{from.x, (from.y + to.y) / 2});
    tui::mouse_drag(p, ui::MouseButton::Left, to);
    tui::mouse_release(p, ui::MouseButton::Left, to, mods);
    ui::process_events();
  }

  engine::TestJobHost job_host;
  RollModeHost tracking_host;
  float move_speed = 0;
  ui::Window window;
  shell::CTavixWnd graph_wnd;
  std::vector<int> run_errors;
};

TEST_F(GraphsTest, PlotsAreLaidOutAndDrawTheEngineCurve) {
  // Three shown of four: two rows on the left, one on the right.
  EXPECT_EQ(graph_state().axis_graphs.plots, 3);
  EXPECT_TRUE(plot(0).IsShown() && plot(1).IsShown() && plot(2).IsShown());
  EXPECT_FALSE(plot(3).IsShown());
  EXPECT_EQ(plot(0).rect().left, plot(1).rect().left);
  EXPECT_GT(plot(2).rect().left, plot(0).rect().right);
  EXPECT_EQ(plot(0).rect().height(), plot(1).rect().height());

  // At each sampled column the blue curve passes within a pixel of the
  // engine's value there.
  CPlot& p = plot(0);
  const ui::Image& img = p.bitmap();
  const PlotMapping m = p.mapping();
  int checked = 0;
  for (int x = p.left + 3; x < p.area.right - 3; x += 17) {
    float v = 0;
    ASSERT_EQ(link::tio_get_run_position(static_cast<float>(x_to_time(m, x)), &v, 0, 1), 0);
    const int y = value_to_y(m, v);
    bool found = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) found = found || img.pixel(x + dx, y + dy) == kPositionColour;
    EXPECT_TRUE(found) << "column " << x << " row " << y;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// A tracking move: its tracking axes are solved, not curves of their own.
// Each curve still passes within a pixel of the run positions.
TEST_F(GraphsTest, ATrackingMovesCurvesFollowTheRunPositions) {
  // The fixture's move already has its waypoints at frames 0, 50 and 100.
  // The engine's own tracking stages solve it (the fixture's job host
  // answers them with fixed results).
  engine::set_job_host(&tracking_host);
  make_tracking_move(host);
  place_tracking_points();
  ASSERT_EQ(link::tio_precalc(), 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    CPlot& p = plot(i);
    p.Redraw();
    const ui::Image& img = p.bitmap();
    const PlotMapping m = p.mapping();
    int checked = 0;
    float lowest = 1e9f, highest = -1e9f;
    for (int x = p.left + 3; x < p.area.right - 3; x += 17) {
      float v = 0;
      ASSERT_EQ(link::tio_get_run_position(static_cast<float>(x_to_time(m, x)), &v, i, 1), 0);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
      const int y = value_to_y(m, v);
      bool found = false;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) found = found || img.pixel(x + dx, y + dy) == kPositionColour;
      EXPECT_TRUE(found) << "column " << x << " row " << y;
      ++checked;
    }
    EXPECT_GT(checked, 20);
    EXPECT_GT(highest - lowest, 1.0f) << "the tracking axis travels";
  }
}

TEST_F(GraphsTest, EditDragSetsTheValueUnderTheReleasePoint) {
  graph_state().graph_mode = kModeEdit;
  CPlot& p = plot(0);
  const ui::Point mark = mark_of(p, 1);
  const PlotMapping m = p.mapping();
  drag(p, mark, ui::Point{mark.x, mark.y - 40});
  EXPECT_NEAR(position(1, 0), y_to_value(m, mark.y - 40), 1.0 / m.ys);
  EXPECT_GT(position(1, 0), 20.0f);
  EXPECT_EQ(frame(1), 50);
  EXPECT_EQ(position(0, 0), 0);
  EXPECT_EQ(position(2, 0), 5);
  EXPECT_EQ(position(1, 1), -5);
  EXPECT_EQ(undo_steps, std::vector<int>{20});

  // With Shift the frame follows, one frame short of the neighbour.
  drag(p, mark_of(p, 1), ui::Point{p.area.right - 2, mark_of(p, 1).y}, ui::kModShift);
  EXPECT_EQ(frame(1), 99);
}

// A plot keeps what it read from an unchanged move between paints; an edit
// made behind its back (the numeric editor, a job read) must still show.
TEST_F(GraphsTest, AnEditAfterAKeptPaintShowsOnTheNextPaint) {
  CPlot& p = plot(0);
  auto mark_drawn = [&](ui::Point at) {
    for (int x = at.x - 2; x <= at.x + 2; ++x)
      if (p.bitmap().pixel(x, at.y - 2) != kPositionColour) return false;
    return true;
  };
  p.Redraw();
  p.Redraw();  // the second paint from what the first one kept
  const ui::Point before = mark_of(p, 1);
  ASSERT_TRUE(mark_drawn(before));

  struct Edit {
    const char* name;
    float value;
    bool direct;  // written into the record with a recalculation asked, as a job read does
  };
  for (const Edit e : {Edit{"through the engine", 10.0f, false}, Edit{"into the record", 15.0f, true}}) {
    SCOPED_TRACE(e.name);
    if (e.direct) {
      float scale = 1;
      (void)engine::axis_display_scale(0, &scale);
      engine::move_state().firstwayp->next->pos[0] = engine::to_internal(e.value, scale);
      engine::move_state().recalc.needmove = 1;
      p.Redraw();  // before the move is worked out again
      EXPECT_TRUE(mark_drawn(mark_of(p, 1)));
    } else {
      ASSERT_EQ(editing::tio_get_point_v(1), 0);
      ASSERT_EQ(editing::tio_set_position_v(0, e.value), 0);
    }
    ASSERT_EQ(link::tio_precalc(), 0);
    p.Redraw();
    const ui::Point after = mark_of(p, 1);
    ASSERT_EQ(position(1, 0), e.value);
    ASSERT_GT(std::abs(after.y - before.y), 10);
    EXPECT_TRUE(mark_drawn(after));
    EXPECT_FALSE(mark_drawn(before));
    // The curve passes through the new value at the waypoint's column.
    bool found = false;
    for (int dy = -1; dy <= 1; ++dy) found = found || p.bitmap().pixel(after.x, after.y + dy) == kPositionColour;
    EXPECT_TRUE(found);
  }
}

TEST_F(GraphsTest, InsertsBlanksAndTheirRefusals) {
  graph_state().graph_mode = kModeEdit;
  CPlot& p = plot(0);
  tui::mouse_click(p, ui::MouseButton::Right, mark_of(p, 1));
  EXPECT_EQ(log.count_with("WTFO\n"), 1);
  EXPECT_EQ(editing::tio_waypoint_count(), 3);
  tui::mouse_click(p, ui::MouseButton::Middle, mark_of(p, 2));  // an end waypoint stays
  EXPECT_EQ(position(2, 0), 5);
  EXPECT_EQ(log.count_with("Not deleting the waypoint"), 1);
  const PlotMapping m = p.mapping();
  tui::mouse_click(p, ui::MouseButton::Right, ui::Point{frame_to_x(m, 75.2), value_to_y(m, 2.0)});
  ASSERT_EQ(editing::tio_waypoint_count(), 4);
  EXPECT_EQ(frame(2), 75);
  EXPECT_NEAR(position(2, 0), 2.0, 1.0 / m.ys);
  tui::mouse_click(p, ui::MouseButton::Middle, mark_of(p, 2));
  EXPECT_TRUE(is_blank_value(position(2, 0)));
  EXPECT_EQ(undo_steps, (std::vector<int>{15, 18, 15, 18}));
}

TEST_F(GraphsTest, ZoomRemoveFlipAndRefit) {
  CPlot& p = plot(0);
  const float first = p.first_frame, last = p.last_frame;
  drag(p, ui::Point{p.left + 100, 20}, ui::Point{p.left + 200, 120});
  EXPECT_GT(p.first_frame, first);
  EXPECT_LT(p.last_frame, last);
  // The inner window's repaint refits the whole move (the zoom goes).
  fit_window(graph_state().axis_graphs);
  EXPECT_EQ(p.first_frame, first);
  EXPECT_EQ(p.last_frame, last);

  tui::mouse_click(plot(2), ui::MouseButton::Middle, ui::Point{60, 60});  // remove
  EXPECT_EQ(graph_state().axis_graphs.plots, 2);
  EXPECT_FALSE(plot(2).IsShown());
  tui::mouse_click(plot(1), ui::MouseButton::Right, ui::Point{60, 60});  // flip to one
  EXPECT_EQ(graph_state().axis_graphs.plots, 1);
  EXPECT_TRUE(plot(1).IsShown());
  EXPECT_FALSE(plot(0).IsShown());
  tui::mouse_click(plot(1), ui::MouseButton::Middle, ui::Point{60, 60});  // the last one stays
  EXPECT_EQ(graph_state().axis_graphs.plots, 1);
  tui::mouse_click(plot(1), ui::MouseButton::Right, ui::Point{60, 60});  // flip back: the selection
  EXPECT_EQ(graph_state().axis_graphs.plots, 2);
}

TEST_F(GraphsTest, ModeKeysAndMouseHelp) {
  widgets::numeric_view().display_type = 1;
  EXPECT_STREQ(mouse_help_text(0), "L - Zoom (All)");
  ui::KeyEvent e;
  e.down = false;
  e.key = 'E';
  graph_mode_key(e);
  EXPECT_EQ(graph_state().graph_mode, kModeEdit);
  EXPECT_STREQ(mouse_help_text(2), "R - Add Waypoint");
  e.key = 'Z';
  e.modifiers = ui::kModControl;
  graph_mode_key(e);  // nothing with Ctrl
  EXPECT_EQ(graph_state().graph_mode, kModeEdit);
}

TEST_F(GraphsTest, GraphAxesDialogChoosesTheShownGraphs) {
  ui::Window* button = display_axes_button();
  ASSERT_NE(button, nullptr);
  tui::mouse_click(*button, ui::MouseButton::Left, tui::centre_of(*button));
  ui::process_events();
  GraphAxesDialog* d = graph_axes_dialog();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->choices.size(), static_cast<std::size_t>(kAxes));
  // The choices start as the graphs shown: the fourth is "No".
  EXPECT_TRUE(d->choices[0]->button(0).marked());
  EXPECT_TRUE(d->choices[3]->button(1).marked());
  // A second click only brings the open dialog forward.
  tui::mouse_click(*button, ui::MouseButton::Left, tui::centre_of(*button));
  EXPECT_EQ(graph_axes_dialog(), d);

  // Axis 4 "Yes", axis 1 "No", then Apply: three graphs, the first hidden.
  tui::mouse_click(d->choices[3]->button(0), ui::MouseButton::Left, tui::centre_of(d->choices[3]->button(0)));
  tui::mouse_click(d->choices[0]->button(1), ui::MouseButton::Left, tui::centre_of(d->choices[0]->button(1)));
  EXPECT_EQ(graph_state().axis_graphs.plots, 3);  // nothing changes before Apply
  EXPECT_TRUE(plot(0).IsShown());
  tui::mouse_click(d->apply, ui::MouseButton::Left, tui::centre_of(d->apply));
  ui::process_events();
  EXPECT_EQ(graph_state().axis_graphs.plots, 3);
  EXPECT_FALSE(plot(0).IsShown());
  EXPECT_FALSE(plot(0).ui::Window::shown());
  EXPECT_TRUE(plot(3).IsShown());
  EXPECT_TRUE(plot(3).ui::Window::shown());
  EXPECT_EQ(graph_state().shown[3], 1);

  tui::mouse_click(d->exit, ui::MouseButton::Left, tui::centre_of(d->exit));
  ui::process_events();
  EXPECT_EQ(graph_axes_dialog(), nullptr);

  // An open dialog goes with the graphs' state, never left bound to it.
  tui::mouse_click(*button, ui::MouseButton::Left, tui::centre_of(*button));
  ASSERT_NE(graph_axes_dialog(), nullptr);
  reset_graph_state();
  ui::process_events();
  EXPECT_EQ(graph_axes_dialog(), nullptr);
}

TEST_F(GraphsTest, EditRangeTakesWholeFramesUpTo999) {
  ui::Window* f = edit_range_field();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(graph_state().edit_range, 10);
  ASSERT_TRUE(tui::give_focus(*f));
  tui::type_text(*f, "25");
  tui::key_click(*f, ui::kKeyReturn);
  EXPECT_EQ(graph_state().edit_range, 25);
  tui::type_text(*f, "1200");  // past the field's top: refused
  tui::key_click(*f, ui::kKeyReturn);
  EXPECT_LE(graph_state().edit_range, 999);
  EXPECT_NE(graph_state().edit_range, 1200);
}

// Moving over a plot shows the frame and value under the mouse, on the
// scale of the curve shown (position, else velocity).
TEST_F(GraphsTest, ReadoutShowsTheFrameAndValueUnderTheMouse) {
  CPlot& p = plot(0);
  const PlotMapping m = p.mapping();
  const ui::Point at{frame_to_x(m, 50.5), value_to_y(m, 7.5)};
  tui::mouse_drag(p, ui::MouseButton::None, at);
  ui::process_events();
  EXPECT_EQ(p.readout_text(0), "  Frame:   50");
  char want[30];
  std::snprintf(want, sizeof want, "  Pos: %4.2f", y_to_value(m, at.y));
  EXPECT_EQ(p.readout_text(1), want);
  int ink = 0;
  for (int y = p.frame_box.top; y < p.frame_box.bottom; ++y)
    for (int x = p.frame_box.left; x < p.value_box.right; ++x) ink += p.bitmap().pixel(x, y) != 0xFFFFFF;
  EXPECT_GT(ink, 20) << "no readout written";

  // Position hidden, velocity shown: the value is read on the velocity scale.
  graph_state().graph_mode = kModePosVel;
  tui::mouse_click(p, ui::MouseButton::Left, at);
  tui::mouse_click(p, ui::MouseButton::Middle, at);
  ui::process_events();
  tui::mouse_drag(p, ui::MouseButton::None, ui::Point{at.x, at.y + 10});
  ui::process_events();
  std::snprintf(want, sizeof want, "  Vel: %4.2f", y_to_value(p.mapping(p.path->velocity), at.y + 10));
  EXPECT_EQ(p.readout_text(1), want);
}

// A smooth curve type with slope handles: a drag on a handle sets the
// waypoint's tension and gradient; middle and right reset them.
TEST_F(GraphsTest, SlopeHandlesSetAndResetTensionAndGradient) {
  engine::move_state().jobflags[engine::kFlagCurveType] = 6;
  link::set_job_f32(jobs::jobf::kMoveSpeed, 25.0f);
  engine::move_state().recalc.needmove = 1;
  ASSERT_EQ(link::tio_precalc(), 0);
  graph_state().graph_mode = kModeSlope;
  CPlot& p = plot(0);
  fit_window(graph_state().axis_graphs);
  p.Redraw();
  const ui::Point wp = mark_of(p, 1);
  auto tension_gradient = [](int line) {
    float t = 0, g = 0;
    EXPECT_EQ(editing::tio_get_point_v(line), 0);
    EXPECT_EQ(link::tio_get_tension(0, &t), 0);
    EXPECT_EQ(link::tio_get_gradient(0, &g), 0);
    return std::pair{t, g};
  };
  // The engine reports a waypoint's slope as it works it out, so each
  // expectation is what it reports for the setting made directly.
  auto reported = [&](int line, float tension) {
    EXPECT_EQ(editing::tio_get_point_v(line), 0);
    EXPECT_EQ(link::tio_set_tension(0, tension), 0);
    EXPECT_EQ(link::tio_precalc(), 0);
    return tension_gradient(line).first;
  };
  const std::pair<float, float> automatic[3] = {tension_gradient(0), tension_gradient(1), tension_gradient(2)};
  float other = 0;
  ASSERT_EQ(editing::tio_get_point_v(0), 0);
  ASSERT_EQ(link::tio_get_tension(1, &other), 0);

  // Hardly moved: a click, nothing changes.
  drag(p, ui::Point{wp.x + 10, wp.y}, ui::Point{wp.x + 12, wp.y - 2});
  EXPECT_EQ(tension_gradient(1), automatic[1]);

  // A forward handle 30 pixels long (18 right, 24 up): gradient 2, and the
  // tension the handle's slope stands for.
  drag(p, ui::Point{wp.x + 5, wp.y}, ui::Point{wp.x + 18, wp.y - 24});
  const PlotMapping m = p.mapping();
  HandleSetting want;
  ASSERT_TRUE(handle_setting(-18, -24, link::job_f32(jobs::jobf::kMoveSpeed), m.xs, m.ys, want));
  EXPECT_GT(want.tension, 0.0f);
  const auto [t, g] = tension_gradient(1);
  EXPECT_FLOAT_EQ(g, 2.0f);
  EXPECT_FLOAT_EQ(t, reported(1, want.tension));
  float other_after = 0;
  ASSERT_EQ(editing::tio_get_point_v(0), 0);
  ASSERT_EQ(link::tio_get_tension(1, &other_after), 0);
  EXPECT_EQ(other_after, other) << "another axis' slope changed";

  tui::mouse_click(p, ui::MouseButton::Middle, wp);  // reset point: automatic again
  const auto [t2, g2] = tension_gradient(1);
  EXPECT_EQ(t2, automatic[1].first);
  EXPECT_EQ(g2, 2.0f);
  drag(p, ui::Point{wp.x + 5, wp.y}, ui::Point{wp.x + 18, wp.y - 24});
  EXPECT_NE(tension_gradient(1).first, automatic[1].first);
  tui::mouse_click(p, ui::MouseButton::Right, wp);  // reset path
  for (int line = 0; line < 3; ++line) EXPECT_EQ(tension_gradient(line).first, automatic[line].first) << line;
  EXPECT_EQ(undo_steps, (std::vector<int>{22, 22, 23, 22}));

  // Without slopes in the curve type the mode does nothing.
  engine::move_state().jobflags[engine::kFlagCurveType] = 1;
  drag(p, ui::Point{wp.x + 5, wp.y}, ui::Point{wp.x + 18, wp.y - 24});
  EXPECT_EQ(tension_gradient(1).first, automatic[1].first);
  EXPECT_EQ(undo_steps.size(), 4u);
}

TEST_F(GraphsTest, CurveModeAllowsAndStopsReversalAtTheNearestWaypoint) {
  graph_state().graph_mode = kModeCurve;
  CPlot& p = plot(0);
  auto flag = [](int line) {
    float v = -1;
    EXPECT_EQ(editing::tio_get_point_v(line), 0);
    EXPECT_EQ(link::tio_get_wp_fairing_flag(0, &v), 0);
    return v;
  };
  tui::mouse_click(p, ui::MouseButton::Middle, ui::Point{mark_of(p, 1).x + 3, 40});
  EXPECT_EQ(flag(1), 1.0f);
  EXPECT_EQ(flag(0), 0.0f);
  EXPECT_EQ(flag(2), 0.0f);
  tui::mouse_click(p, ui::MouseButton::Left, ui::Point{mark_of(p, 1).x - 3, 40});
  EXPECT_EQ(flag(1), 0.0f);
  EXPECT_EQ(undo_steps, (std::vector<int>{21, 21}));
}

// Alt with the middle button pans, Alt with the right button stretches;
// pressing beside a scale locks the drag to that scale's direction.
TEST_F(GraphsTest, PanAndStretchChangeOnlyTheView) {
  CPlot& p = plot(0);
  const float f0 = p.first_frame, f1 = p.last_frame, y0 = p.path->ymax, y1 = p.path->ymin;
  const float before = position(1, 0);
  struct Case {
    const char* what;
    ui::MouseButton button;
    ui::Point from, to;
    bool frames_move, values_move;
  };
  const int mid_y = p.bottom / 2;
  const Case cases[] = {
      {"pan", ui::MouseButton::Middle, {p.left + 100, mid_y}, {p.left + 60, mid_y + 30}, true, true},
      {"pan left of the value scale", ui::MouseButton::Middle, {p.left - 5, mid_y}, {p.left + 40, mid_y + 30}, false,
       true},
      {"pan below the frame scale", ui::MouseButton::Middle, {p.left + 100, p.bottom + 3}, {p.left + 60, p.bottom + 20},
       true, false},
      {"stretch", ui::MouseButton::Right, {p.left + 100, mid_y}, {p.left + 60, mid_y}, true, true},
  };
  for (const Case& c : cases) {
    fit_window(graph_state().axis_graphs);
    p.Redraw();
    tui::mouse_press(p, c.button, c.from, ui::kModAlt);
    tui::mouse_drag(p, c.button, c.to);
    tui::mouse_release(p, c.button, c.to, ui::kModAlt);
    ui::process_events();
    EXPECT_EQ(p.first_frame != f0 || p.last_frame != f1, c.frames_move) << c.what;
    EXPECT_EQ(p.path->ymax != y0 || p.path->ymin != y1, c.values_move) << c.what;
  }
  // The stretch narrowed the frames shown from both ends.
  EXPECT_GT(p.first_frame, f0);
  EXPECT_LT(p.last_frame, f1);
  EXPECT_EQ(position(1, 0), before);
  EXPECT_TRUE(undo_steps.empty());
}

// A recorded (mimic) axis: Edit spreads the change over the "Edit Range"
// of frames either side of the pressed one, in the recorded curve itself.
TEST_F(GraphsTest, RangeEditSpreadsOverTheEditRangeAndShiftAbandons) {
  ASSERT_EQ(link::tio_convert_to_mimic(0, 0.0f), 0);
  link::link_state().axis_mimic[0] = 1;
  fit_window(graph_state().axis_graphs);
  CPlot& p = plot(0);
  p.Redraw();
  ASSERT_NE(p.mimic, 0);
  graph_state().graph_mode = kModeEdit;
  graph_state().edit_range = 10;
  auto curve = [](float f) {
    const root::cseg* head = engine::move_state().curves.mimic[0].get();
    return engine::seg_value(root::cseg_find(head, nullptr, f / 100.0f), f / 100.0f);
  };
  const double mid = curve(30), inside = curve(35), outside = curve(45);
  float shown = 0;
  ASSERT_EQ(link::tio_get_run_position(0.3f, &shown, 0, 1), 0);
  const PlotMapping m = p.mapping();
  const ui::Point from{frame_to_x(m, 30.3), value_to_y(m, shown)};
  drag(p, from, ui::Point{from.x, from.y - 40}, ui::kModShift);  // abandoned
  EXPECT_EQ(curve(30), mid);
  drag(p, from, ui::Point{from.x, from.y - 40});
  EXPECT_NEAR(curve(30) - mid, y_to_value(m, from.y - 40) - shown, 1.0 / m.ys);
  EXPECT_GT(curve(35), inside);
  EXPECT_LT(curve(35) - inside, curve(30) - mid);
  EXPECT_NEAR(curve(45), outside, 1e-4);
  EXPECT_EQ(position(1, 0), 20.0f);  // the waypoints stay
  EXPECT_EQ(undo_steps, (std::vector<int>{20, 20}));
}

}  // namespace
}  // namespace tavix::graphs

namespace tavix::graphs {
namespace {

// The display switch over the shell's graph windows.
class DisplaySwitchTest : public GraphsTest {
 protected:
  void SetUp() override {
    GraphsTest::SetUp();
    shell::reset_graph_windows();
    shell::GraphWindowState& s = shell::graph_window_state();
    s.main_window = &window;
    s.area_width = 900;
    s.area_height = 600;
    s.init_module = [](shell::GraphWindow which, shell::CTavixWnd& w, int width, int height, bool relayout) {
      if (which == shell::GraphWindow::GraphicalDisplay)
        create_graphics_window(w, graph_state().axis_graphs, width, height, relayout);
    };
    reset_graph_state();
    graph_state().soft_axes = kAxes;
    graph_state().shown_axes = 3;
    graph_services().report_run_error = [this](int c) { run_errors.push_back(c); };
    graph_services().show_main_area = [this](int t) { areas.push_back(t); };
    shell::message_state().error_box_shown = 0;
  }
  void TearDown() override {
    reset_graph_state();
    shell::reset_graph_windows();
    link::set_job_status(0);
    GraphsTest::TearDown();
  }
  bool graphs_shown() { return shell::graph_window(shell::GraphWindow::GraphicalDisplay)->shown(); }
  std::vector<int> areas;
};

TEST_F(DisplaySwitchTest, GraphsShowUnlessTheMoveOrTheRunStateForbids) {
  EXPECT_EQ(switch_display(1), 1);
  EXPECT_EQ(display_type(), 1);
  EXPECT_TRUE(graphs_shown());
  EXPECT_EQ(graph_state().axis_graphs.plots, 3);
  EXPECT_EQ(switch_display(0), 0);
  EXPECT_FALSE(graphs_shown());
  EXPECT_EQ(areas.back(), 0);

  // During a run: the editor and the warning; the time-lapse panel is allowed.
  link::set_job_status(1);
  switch_display(1);
  EXPECT_FALSE(graphs_shown());
  EXPECT_EQ(display_type(), 0);
  EXPECT_EQ(log.count_with("You cannot switch to a graphics display at runtime"), 1);
  switch_display(11);
  EXPECT_EQ(display_type(), 11);
  link::set_job_status(0);

  // One waypoint: code 3, the editor stays and is the display recorded.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(editing::tio_get_point_v(0), 0);
    ASSERT_EQ(editing::tio_delete_waypoint_v(), 0);
  }
  switch_display(1);
  EXPECT_EQ(run_errors, std::vector<int>{3});
  EXPECT_FALSE(graphs_shown());
  EXPECT_EQ(display_type(), 0);
}

TEST_F(DisplaySwitchTest, ModeBoxesResetOnlyOnAChangeOfDisplay) {
  switch_display(1);
  graph_state().graph_mode = kModeEdit;
  switch_display(1);
  EXPECT_EQ(graph_state().graph_mode, kModeEdit);
  link::set_job_status(1);
  switch_display(4);  // refused during a run: the editor
  link::set_job_status(0);
  EXPECT_EQ(display_type(), 0);
  switch_display(1);
  EXPECT_EQ(graph_state().graph_mode, kModeEdit);  // a refused switch is no change of display
  switch_display(11);
  switch_display(1);
  EXPECT_EQ(graph_state().graph_mode, kModeZoom);
}

// The Cartesian graphs need a tracking job; the table graph needs no move.
TEST_F(DisplaySwitchTest, CartesianGraphsNeedTrackingAndTheTableGraphNoMove) {
  storage::main_settings().TargetTracking = true;
  storage::main_settings().Developer = true;
  shell::graph_window_state().init_module = [](shell::GraphWindow which, shell::CTavixWnd& w, int width, int height,
                                               bool relayout) {
    if (which == shell::GraphWindow::GraphicalDisplay)
      create_graphics_window(w, graph_state().axis_graphs, width, height, relayout);
    if (which == shell::GraphWindow::CartesianGraphs)
      create_cartesian_window(w, cartesian_state().graphs, width, height, relayout);
    if (which == shell::GraphWindow::TableGraph)
      create_table_graph_window(w, table_state().graphs, width, height, relayout);
  };
  struct Cleanup {
    ~Cleanup() {
      reset_cartesian_state();
      reset_table_state();
    }
  } cleanup;
  const auto shown = [](shell::GraphWindow w) { return shell::graph_window(w) != nullptr && shell::graph_window(w)->shown(); };

  switch_display(4);  // the job tracks no target
  EXPECT_EQ(run_errors, std::vector<int>{34});
  EXPECT_EQ(display_type(), 0);
  EXPECT_FALSE(shown(shell::GraphWindow::CartesianGraphs));
  EXPECT_GE(log.count_with("This Display is not available when"), 1);

  ASSERT_EQ(link::tio_set_flag(0, 1), 0);  // tracking mode 1: pan and tilt are the tracking's own
  EXPECT_EQ(switch_display(4), 4);
  EXPECT_EQ(display_type(), 4);
  EXPECT_TRUE(shown(shell::GraphWindow::CartesianGraphs));
  EXPECT_EQ(cartesian_state().graphs.plots, 7);
  EXPECT_EQ(graph_state().current_plot, cartesian_state().graphs.first_plot);
  (void)link::tio_set_flag(0, 0);

  // One waypoint: the table graph still shows.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(editing::tio_get_point_v(0), 0);
    ASSERT_EQ(editing::tio_delete_waypoint_v(), 0);
  }
  EXPECT_EQ(switch_display(9), 9);
  EXPECT_EQ(display_type(), 9);
  EXPECT_TRUE(shown(shell::GraphWindow::TableGraph));
  EXPECT_FALSE(shown(shell::GraphWindow::CartesianGraphs));
  EXPECT_EQ(run_errors, std::vector<int>{34});
}

}  // namespace
}  // namespace tavix::graphs
