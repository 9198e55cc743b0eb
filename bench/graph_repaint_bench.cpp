// Repainting the axis graphs: 32 plots of a 1,000-waypoint move drawn from
// the move engine into their bitmaps (offscreen, 1920 x 1080, limits valid).
// One frame at 60 Hz is 16 ms; goals: the repaint of the positions, and of
// the positions with every velocity and acceleration curve, inside one
// frame. The move changes on every axis before each repaint (outside the
// time), so no plot draws an unchanged move from what it kept. A drag step
// of a waypoint edit (the mouse moving with the button held on the plot:
// edit, recalculation, repaint of the plot that changed) under 10 ms.
// Exits 1 when a goal is missed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/goals.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/graphs/plot.h"
#include "operator/editing/move_access.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/shell/child_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace {

using namespace tavix;

constexpr int kAxes = 32, kWaypoints = 1000;

struct Graphs {
  engine::TestHost host{kAxes};
  engine::TestJobHost job_host;
  ui::Window top;
  shell::CTavixWnd wnd;

  Graphs() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::ensure_application();
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    engine::reset_job_state();
    engine::set_job_host(&job_host);
    link::link_state().settings.configured_axes = kAxes;
    for (int l = 0; l < kWaypoints; ++l) {
      editing::tio_add_waypoint_v();
      editing::tio_set_position_time_v(0, static_cast<float>(l * 10));
      for (int a = 0; a < kAxes; ++a)
        editing::tio_set_position_v(a, static_cast<float>(((l * 7 + a * 13) % 50) - 25));
    }
    engine::move_state().jobflags[13] = 1;
    engine::move_state().recalc.needmove = 1;
    if (link::tio_precalc() != 0) std::fprintf(stderr, "The bench move did not work out\n");
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().ShownAxes = kAxes;
    widgets::WindowMetrics& m = widgets::window_metrics();
    m.screen_width = 1920;
    m.screen_height = 1080;
    m.row_height = 24;
    graphs::reset_graph_state();
    graphs::graph_state().soft_axes = kAxes;
    graphs::graph_state().shown_axes = kAxes;
    graphs::graph_state().limits_valid = 1;
    top.create(nullptr, ui::Rect{0, 0, 1920, 1080}, 0, "Bench", ui::WindowKind::TopLevel);
    wnd.Create("Graphical Display", &top, ui::Rect{0, 0, 1920, 1080}, 0);
    graphs::create_graphics_window(wnd, graphs::graph_state().axis_graphs, 1920, 1080, false);
    wnd.show();
    top.show();
    ui::process_events();
  }
  ~Graphs() {
    graphs::reset_graph_state();
    wnd.destroy();
    top.destroy();
    engine::reset_job_state();
    engine::reset_move_state();
  }
  // A new value for one waypoint on every axis, the move worked out again:
  // every plot's curve differs from the one it drew last.
  void change(int round) {
    const int line = 1 + round % (kWaypoints - 2);
    (void)editing::tio_get_point_v(line);
    for (int a = 0; a < kAxes; ++a) (void)editing::tio_set_position_v(a, static_cast<float>((round + a) % 40 - 20));
    if (link::tio_precalc() != 0) std::fprintf(stderr, "The changed move did not work out\n");
  }
  void repaint() {
    graphs::fit_window(graphs::graph_state().axis_graphs);
    for (graphs::CPlot* p = graphs::graph_state().axis_graphs.first_plot; p != nullptr; p = p->next) p->Redraw();
  }
};

// The sum of an axis' waypoint values: it moves when a drag edits one.
double axis_sum(int axis) {
  double sum = 0;
  for (int l = 0; l < kWaypoints; ++l) {
    float v = 0;
    (void)editing::tio_get_point_v(l);
    (void)editing::tio_get_position_v(axis, &v);
    sum += v;
  }
  return sum;
}

void repaint_changed(benchmark::State& state, Graphs& g) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g.change(round++);
    state.ResumeTiming();
    g.repaint();
  }
}

void BM_AxisGraphsRepaint(benchmark::State& state) {
  Graphs g;
  repaint_changed(state, g);
}

void BM_AxisGraphsRepaintWithRates(benchmark::State& state) {
  Graphs g;
  for (auto& path : graphs::graph_state().paths) path->shown = 1;
  repaint_changed(state, g);
}

// One step of a waypoint drag on the first plot, with its velocity and
// acceleration shown: the pointer moves with the left button held in edit
// mode, and the plot sets the value, works the move out again and draws
// itself again (the other plots' axes did not change).
void BM_EditDragStep(benchmark::State& state) {
  namespace tui = tavix::testing;
  Graphs g;
  for (auto& path : graphs::graph_state().paths) path->shown = 1;
  graphs::graph_state().graph_mode = graphs::kModeEdit;
  graphs::CPlot& p = *graphs::graph_state().axis_graphs.first_plot;
  g.repaint();
  const graphs::PlotMapping m = p.mapping();
  const float frame = static_cast<float>(kWaypoints / 2 * 10);
  float value = 0;
  (void)editing::tio_get_point_v(kWaypoints / 2);
  (void)editing::tio_get_position_v(0, &value);
  const ui::Point mark{graphs::frame_to_x(m, frame), graphs::value_to_y(m, value)};
  const double before = axis_sum(0);
  tui::mouse_press(p, ui::MouseButton::Left, mark);
  int round = 0;
  for (auto _ : state) {
    tui::mouse_drag(p, ui::MouseButton::Left, ui::Point{mark.x, p.bottom / 8 + (round++ % 20) * p.bottom / 32});
  }
  tui::mouse_release(p, ui::MouseButton::Left, ui::Point{mark.x, p.bottom / 2});
  // The drag must have edited the move (the waypoint nearest the press).
  if (axis_sum(0) == before) state.SkipWithError("the drag did not edit the move");
}

BENCHMARK(BM_AxisGraphsRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisGraphsRepaintWithRates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("repaint of 32 axis graphs, 1,000 waypoints", "BM_AxisGraphsRepaint", "time", 16.0, "ms");
  goals.at_most("the same with velocity and acceleration", "BM_AxisGraphsRepaintWithRates", "time", 16.0, "ms");
  goals.at_most("one drag step: edit, recalculation, repaint", "BM_EditDragStep", "time", 10.0, "ms");
  return goals.run(argc, argv);
}
