// The reverse kinematics on a tracking move of 200 waypoints over 10,000
// frames and nine axes (a flat rig: axes 0 and 1 carry the camera, the rest
// independent), against sampling the same frames with tio_get_run_position
// alone (each frame once, every axis at the waypoints' frames). Goal: within 1.5 times the sampling; exits 1
// when missed.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "bench/goals.h"
#include "operator/editing/graphs/tracking_test_move.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_adapters.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

constexpr int kAxes = 9, kWaypoints = 200, kFrames = 10000;

struct Move {
  engine::TestHost host{kAxes};
  graphs::RollModeHost job_host;
  shell::HeadlessMessages messages;
  Move() {
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    engine::reset_job_state();
    engine::set_job_host(&job_host);
    storage::main_settings().SoftAxes = kAxes;
    graphs::make_tracking_move(host);
    for (int w = 0; w < kWaypoints; ++w) {
      (void)link::tio_add_waypoint_v();
      (void)link::tio_set_position_time_v(0, static_cast<float>(w * kFrames / (kWaypoints - 1)));
    }
    int i = 0;
    // Positions are written straight into the waypoint list. The first two axes repeat after 7 and
    // 5 waypoints, so their pair repeats only after 35; the others stay between 0 and 10, for
    // example waypoint 3 on axis 4 gives 12 % 11 = 1.
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next, ++i) {
      w->pos[0] = static_cast<float>(i % 7) * 0.5f;
      w->pos[1] = static_cast<float>(i % 5) * 0.25f;
      for (int a = 2; a < kAxes; ++a) w->pos[static_cast<std::size_t>(a)] = static_cast<float>((i * a) % 11);
      w->target = 2.0f;
      w->vupfair.fill(0.0f);
      w->vdownfair.fill(0.0f);
    }
    (void)link::tio_set_flag(engine::kFlagTargetTracking, 1);
    engine::move_state().jobflags[13] = 1;
    // The direct writes above went past the link calls, so the recalculation is requested by hand
    // before the precalc.
    engine::move_state().recalc.needmove = 1;
    (void)link::tio_precalc();
    storage::settings_state().config.jobflags.flags[0] = 1;
    link::axis_table_state().table[0].type = 2;
    link::axis_table_state().table[1].type = 2;
    jobs::JobRecord& job = jobs::job_state().job;
    // Start, end and length must agree with the waypoints, whose last time is 199 * 10,000 / 199 =
    // 10,000.
    job.set_f32(jobs::jobf::kMoveStart, 0.0f);
    job.set_f32(jobs::jobf::kMoveEnd, static_cast<float>(kFrames));
    job.set_f32(jobs::jobf::kMoveLength, static_cast<float>(kFrames));
    jobs::undo_state().enabled = false;  // the move's snapshot is not what is measured
    // These hooks do no work of their own, so job preparation and line display add nothing to the
    // measured time.
    setup::move_conversion_env().prepjob = [](int) { return 0; };
    setup::move_conversion_env().rig_active = [] { return setup::RigInForce{}; };
    setup::move_conversion_env().display_lines = [] {};
    shell::install_message_windows(&messages);
  }
  // The message window and both hosts are members of this object, so every pointer to them is
  // cleared before they are destroyed.
  ~Move() {
    shell::install_message_windows(nullptr);
    setup::move_conversion_env() = setup::MoveConversionEnv{};
    engine::set_job_host(nullptr);
    engine::set_engine_host(nullptr);
    engine::reset_move_state();
  }
};

void BM_ReverseKinematics(benchmark::State& state) {
  // Built once outside the timed loop; each pass works on the move as the pass before left it.
  Move m;
  for (auto _ : state) benchmark::DoNotOptimize(setup::reverse_kinematics_on_move());
}

void BM_SampleRunPositions(benchmark::State& state) {
  Move m;
  float sum = 0.0f;
  for (auto _ : state) {
    // Every frame once, as the rig follows the move; every axis at the
    // waypoints' frames.
    for (int f = 0; f <= kFrames; ++f) {
      const float t = static_cast<float>(f) / static_cast<float>(kFrames);
      // The integer division 10,000 / 199 gives 50, so every 50th frame counts as a waypoint's:
      // 201 of the 10,001 frames.
      const bool waypoint = f % (kFrames / (kWaypoints - 1)) == 0;
      // Nine axes on those 201 frames and axis 0 alone on the other 9,800 make 11,609 samples a
      // pass.
      for (int a = 0; a < (waypoint ? kAxes : 1); ++a) {
        float v = 0.0f;
        (void)link::tio_get_run_position(t, &v, a, waypoint ? 0 : 1);
        sum += v;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_ReverseKinematics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleRunPositions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavix::ui::ensure_application();
  tavix::bench::Goals goals;
  // With sampling at 20 ms, for instance, the reverse kinematics may take up to 30 ms.
  goals.ratio_at_most("reverse kinematics on 200 waypoints, 10,000 frames, 9 axes, against sampling the frames",
                      "BM_ReverseKinematics", "time", "BM_SampleRunPositions", "time", 1.5);
  return goals.run(argc, argv);
}
