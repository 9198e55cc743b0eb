// Repainting the targets window: the four views of a three-waypoint tracking
// move (camera, target and up paths shown, Plot Segs 500) drawn from the move
// engine into their bitmaps (offscreen, 1280 x 960). Goal: the repaint of
// all four views inside one 60 Hz frame (16 ms). Also reported: one drag
// step of a target point edit (edit, recalculation, repaint).
// Exits 1 when the goal is missed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/goals.h"
#include "operator/editing/graphs/targets_window.h"
#include "operator/editing/move_access.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/shell/child_windows.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "root/curves/kinematics.h"

namespace {

using namespace tavix;

constexpr int kAxes = 4;

// A flat rig: axes 0 and 1 carry the camera at height 1, the target 2 m ahead.
int flat_forward(std::span<const float> axes, float td, float roll, root::CartPose& out, Rigdata&, const Lensdata&) {
  out.fill(0.0f);
  out[0] = axes[0];
  out[1] = axes[1];
  out[2] = 1.0f;
  out[3] = axes[0] + td;
  out[4] = axes[1];
  out[5] = 1.0f;
  out[8] = roll;
  out[9] = axes[0];
  out[10] = axes[1];
  out[11] = 2.0f;
  return 0;
}
int flat_inverse(const root::CartPose& wanted, root::HeadDistances& td, std::span<float> axes, float, Rigdata&,
                 const Lensdata&, const root::InverseInputs&) {
  axes[0] = wanted[0];
  axes[1] = wanted[1];
  td[0] = wanted[3] - wanted[0];
  return 0;
}

struct RollUpHost final : engine::JobHost {
  std::uint16_t ctl_get_flag(int flag, std::int16_t* out) override {
    *out = flag == 10 ? 3 : 0;  // Roll Up: the up path is drawn too
    return 0;
  }
};

struct Targets {
  engine::TestHost host{kAxes};
  RollUpHost job_host;
  ui::Window top;
  shell::CTavixWnd wnd;

  Targets() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::ensure_application();
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    engine::reset_job_state();
    engine::set_job_host(&job_host);
    root::reset_kinematic_models();
    root::set_kinematic_model(3, {flat_forward, flat_inverse});
    host.rig.set_i32(rig::kModel, 3);
    host.axes[0].type = 4;
    host.axes[1].type = 4;
    for (int a = 2; a < kAxes; ++a) host.axes[static_cast<std::size_t>(a)].type = 0;
    const float xs[3] = {0.0f, 2.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
      editing::tio_add_waypoint_v();
      editing::tio_set_position_time_v(0, static_cast<float>(i * 50));
    }
    int i = 0;
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next, ++i) {
      w->pos[0] = xs[i];
      w->pos[1] = static_cast<float>(i);
      w->target = 2.0f;
    }
    (void)link::tio_set_flag(0, 1);
    engine::move_state().jobflags[13] = 1;
    engine::move_state().recalc.needmove = 1;
    if (link::tio_precalc() != 0) std::fprintf(stderr, "The bench move did not work out\n");
    widgets::WindowMetrics& m = widgets::window_metrics();
    m.screen_width = 1280;
    m.screen_height = 1024;
    m.row_height = 24;
    graphs::reset_targets_state();
    top.create(nullptr, ui::Rect{0, 0, 1280, 960}, 0, "Bench", ui::WindowKind::TopLevel);
    wnd.Create("Targets Window", &top, ui::Rect{0, 0, 1280, 960}, 0);
    graphs::create_targets_window(wnd, graphs::targets_state().graphs, 1280, 960, false);
    wnd.show();
    top.show();
    graphs::show_target_views();
    ui::process_events();
  }
  ~Targets() {
    graphs::reset_targets_state();
    wnd.destroy();
    top.destroy();
    root::reset_kinematic_models();
    engine::reset_job_state();
    engine::reset_move_state();
  }
  void repaint() { graphs::repaint_target_views(); }
};

void BM_TargetsRepaint(benchmark::State& state) {
  Targets t;
  for (auto _ : state) t.repaint();
}

// One step of a point drag in the PLAN view: the camera point of the middle
// waypoint edited, the move worked out again, the views drawn again.
void BM_TargetDragStep(benchmark::State& state) {
  Targets t;
  int round = 0;
  for (auto _ : state) {
    (void)editing::tio_get_point_v(1);
    (void)link::tio_edit_tt_point(0, 2.0f + static_cast<float>(round++ % 20) * 0.01f);
    (void)link::tio_precalc();
    t.repaint();
  }
}

BENCHMARK(BM_TargetsRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargetDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("repaint of the 4 target views, 3 paths, Plot Segs 500", "BM_TargetsRepaint", "time", 16.0, "ms");
  return goals.run(argc, argv);
}
