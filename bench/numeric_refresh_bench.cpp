// A full refresh of the numeric move editor: 30 lines of 32 axes written
// from the move engine into real cells (offscreen). One frame at 60 Hz is
// 16 ms; goal: the refresh (and its repaint) inside one frame, 16 ms; exits 1
// when missed.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/goals.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/grid_link.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/editing/numeric_screen.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/shell/child_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

// repaint: also paint every cell that changed (the values alternate, so all do).
void run_refresh(benchmark::State& state, bool repaint) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::ensure_application();
  constexpr int kAxes = 32, kLines = 30;
  engine::TestHost host(kAxes);
  engine::reset_move_state(kAxes);
  engine::set_engine_host(&host);
  for (int l = 0; l < kLines; ++l) {
    editing::tio_add_waypoint_v();
    editing::tio_set_position_time_v(0, static_cast<float>(l * 25));
    for (int a = 0; a < kAxes; ++a) editing::tio_set_position_v(a, static_cast<float>(l * 100 + a) + 0.25f);
  }
  storage::MainSettings& ms = storage::main_settings();
  ms.SoftAxes = kAxes;
  ms.ShownAxes = kAxes;
  ms.ShownPos = kLines;
  widgets::WindowMetrics& m = widgets::window_metrics();
  m.screen_width = 1920;
  m.screen_height = 1080;
  m.row_height = 24;
  ui::Window top;
  top.create(nullptr, ui::Rect{0, 0, 1910, 1000}, 0, "Bench", ui::WindowKind::TopLevel);
  shell::CTavixWnd area;
  area.Create("Numeric Window", &top, ui::Rect{0, 0, 1910, 1000}, 0);
  top.show();
  area.show();
  editing::install_grid_link();
  editing::build_numeric_screen(area, 1910, 1000, false);
  int round = 0;
  for (auto _ : state) {
    if (repaint) {
      // New values in every cell, so every cell is written and painted.
      state.PauseTiming();
      for (int l = 0; l < kLines; ++l) {
        editing::tio_get_point_v(l);
        for (int a = 0; a < kAxes; ++a) editing::tio_set_position_v(a, static_cast<float>(l * 100 + a + (round & 1)));
      }
      ++round;
      state.ResumeTiming();
    }
    editing::display_lines(editing::kAllLines);
    if (repaint) ui::process_events();
  }
  editing::destroy_numeric_screen();
  area.destroy();
  top.destroy();
  engine::reset_move_state();
}
void BM_FullRefresh30x32(benchmark::State& state) { run_refresh(state, false); }
void BM_FullRefreshAndRepaint30x32(benchmark::State& state) { run_refresh(state, true); }
BENCHMARK(BM_FullRefresh30x32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRefreshAndRepaint30x32)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("refresh of 30 lines x 32 axes", "BM_FullRefresh30x32", "time", 16.0, "ms");
  goals.at_most("refresh and repaint of 30 lines x 32 axes", "BM_FullRefreshAndRepaint30x32", "time", 16.0, "ms");
  return goals.run(argc, argv);
}
