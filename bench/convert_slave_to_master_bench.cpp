// "Convert to Master" on a 1,000-waypoint slave tracking move of 16 axes in
// the host move engine, against sampling the same run positions and
// tracking values alone (the same preparation first). Goal: the conversion
// inside twice the sampling; exits 1 when missed.

#include <benchmark/benchmark.h>

#include <array>
#include <span>

#include "bench/engine_bench_host.h"
#include "bench/goals.h"
#include "common/log.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/scaling/scaling_actions.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "root/curves/kinematics.h"

namespace {

using namespace tavix;

constexpr int kAxes = 16;
constexpr int kWaypoints = 1000;
constexpr int kFlatRig = 3;
constexpr int kCartChannels = 16;

// A flat rig: axes 0 and 1 carry the camera along X and Y at height 1, the
// target 2 m ahead along X.
int flat_forward(std::span<const float> axes, float td, float roll, root::CartPose& out, Rigdata&, const Lensdata&) {
  out.fill(0.0f);
  out[0] = axes[0];
  out[1] = axes[1];
  out[2] = 1.0f;
  out[3] = axes[0] + td;
  out[4] = axes[1];
  out[5] = 1.0f;
  out[8] = roll;
  return 0;
}
int flat_inverse(const root::CartPose& wanted, root::HeadDistances& td, std::span<float> axes, float, Rigdata&,
                 const Lensdata&, const root::InverseInputs&) {
  axes[0] = wanted[0];
  axes[1] = wanted[1];
  td[0] = wanted[3] - wanted[0];
  return 0;
}

struct SilentLog : LogSink {
  void write(LogClass, std::string_view) override {}
};
struct AcceptingJobHost : engine::JobHost {
  std::uint16_t ctl_set_flag(int, std::int16_t) override { return 0; }
};

// The slave move: waypoints a frame apart, every axis moving.
struct SlaveMove {
  SlaveMove() {
    previous_sink = set_log_sink(&silent);
    for (int a = 0; a < kAxes; ++a) host.axes[a].type = a < 2 ? 4 : 1;
    host.rig.set_i32(rig::kModel, kFlatRig);
    root::reset_kinematic_models();
    root::set_kinematic_model(kFlatRig, {flat_forward, flat_inverse});
    engine::reset_move_state(kAxes);
    engine::reset_job_state();
    engine::set_engine_host(&host);
    engine::set_job_host(&job_host);
    storage::reset_settings_state();
    storage::main_settings().SoftAxes = kAxes;
    shell::install_message_windows(&messages);
    for (int i = 0; ok && i < kWaypoints; ++i) {
      ok = engine::addwayp() == 0;
      engine::wayp* w = engine::move_state().cwayp;
      w->time = static_cast<float>(i);
      for (int a = 0; a < kAxes; ++a) w->pos[static_cast<std::size_t>(a)] = 0.01f * static_cast<float>(i * (a + 1));
      w->target = 2.0f;
      w->vupfair.fill(0.0f);
      w->vdownfair.fill(0.0f);
    }
    ok = ok && link::tio_set_flag(engine::kFlagTargetTracking, 1) == 0;
    engine::move_state().jobflags[13] = 1;
    engine::move_state().recalc.needmove = 1;
    ok = ok && link::tio_precalc() == 0;
    runcontrol::run_calls().prepjob = [](int) {
      engine::move_state().recalc.needmove = 1;
      return static_cast<int>(link::tio_precalc());
    };
    runcontrol::set_job_f(runcontrol::jobf::kMoveLength, static_cast<float>(kWaypoints - 1));
    link::set_job_move_start(0.0f);
  }
  ~SlaveMove() {
    runcontrol::reset_run_calls();
    shell::install_message_windows(nullptr);
    engine::set_job_host(nullptr);
    engine::reset_move_state();
    engine::reset_job_state();
    root::reset_kinematic_models();
    set_log_sink(previous_sink);
  }
  static void make_slave() {
    auto& flags = storage::settings_state().config.jobflags.flags;
    flags[0] = 1;
    flags[setup::kSlaveFlag] = 1;
  }
  SilentLog silent;
  LogSink* previous_sink = nullptr;
  engine::BenchHost host;
  AcceptingJobHost job_host;
  shell::HeadlessMessages messages;
  bool ok = true;
};

void BM_ConvertSlaveToMaster1000Waypoints16Axes(benchmark::State& state) {
  SlaveMove move;
  if (!move.ok) {
    state.SkipWithError("no move");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    SlaveMove::make_slave();
    state.ResumeTiming();
    if (setup::convert_slave_to_master() != 0) {
      state.SkipWithError("the conversion failed");
      return;
    }
  }
}
BENCHMARK(BM_ConvertSlaveToMaster1000Waypoints16Axes)->Unit(benchmark::kMillisecond);

// The same preparation and the same samples, nothing stored.
void BM_SampleRunAndTracking1000Waypoints16Axes(benchmark::State& state) {
  SlaveMove move;
  if (!move.ok) {
    state.SkipWithError("no move");
    return;
  }
  for (auto _ : state) {
    (void)runcontrol::call_prepjob(0);
    float sum = 0;
    for (bool more = link::tio_first_point(0) == 0; more; more = link::tio_next_point(0) == 0) {
      float frame = 0;
      (void)link::tio_get_position_time(0, &frame);
      const float t = frame / static_cast<float>(kWaypoints - 1);
      for (int a = 0; a < kAxes; ++a) {
        float v = 0;
        if (link::tio_get_run_position(t, &v, a, 0) != 0) break;
        sum += v;
      }
      for (int ch = 0; ch < kCartChannels; ++ch) {
        float v = 0;
        (void)link::tio_get_tt_run_position(ch, t, &v);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SampleRunAndTracking1000Waypoints16Axes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.ratio_at_most("Convert to Master against sampling alone, 1,000 waypoints, 16 axes",
                      "BM_ConvertSlaveToMaster1000Waypoints16Axes", "time", "BM_SampleRunAndTracking1000Waypoints16Axes",
                      "time", 2.0);
  return goals.run(argc, argv);
}
