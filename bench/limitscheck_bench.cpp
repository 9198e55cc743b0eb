// The limit check of a whole move: 32 independent axes over 1,000 waypoints,
// every axis sampled, differenced and compared with its limits. Goal: under
// 20 ms for one check of 1,000 waypoints; exits 1 when missed.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/goals.h"
#include "bench/engine_bench_host.h"
#include "common/blank.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/limit_check.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/precalc.h"

namespace {

using namespace tavix::engine;

constexpr int kAxes = kBenchAxes;

// A fitted move of `waypoints` waypoints 1 to 3 frames apart with random
// positions on every axis.
bool build_move(int waypoints, BenchHost& host) {
  reset_move_state(kAxes);
  reset_job_state();
  set_engine_host(&host);
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<float> step(1.0f, 3.0f), pos(-300.0f, 300.0f);
  MoveState& m = move_state();
  m.jobflags[13] = 1;  // fairings in percent
  float frame = 0.0f;
  for (int i = 0; i < waypoints; ++i) {
    if (addwayp() != 0) return false;
    wayp& w = *m.cwayp;
    w.time = frame;
    frame += static_cast<float>(static_cast<int>(step(rng)));
    for (int a = 0; a < kAxes; ++a) {
      w.pos[a] = pos(rng);
      w.upfair[a] = w.downfair[a] = 0.0f;
      w.fairflag[a] = 0;
    }
  }
  m.movedur = frame / 25.0f;
  m.recalc.needmove = 1;
  return precalc() == 0;
}

void limitscheck_move(benchmark::State& state) {
  BenchHost host;
  for (tavix::Axisdata& ax : host.axes) {
    ax.max_limit = 400.0f;
    ax.min_limit = -400.0f;
    ax.max_velocity = 1e6f;
    ax.max_acceleration = 1e7f;
    ax.run_factor = 1.0f;
  }
  if (!build_move(static_cast<int>(state.range(0)), host)) {
    state.SkipWithError("the move could not be fitted");
    return;
  }
  if (move_state().curves.fitted[kAxes - 1].empty()) {
    state.SkipWithError("no fitted curves to check");
    return;
  }
  for (auto _ : state) {
    freechecked();
    benchmark::DoNotOptimize(limitscheck(0));
  }
  state.SetLabel(std::to_string(kAxes) + " axes");
  reset_move_state();
}
BENCHMARK(limitscheck_move)->Arg(1000)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("check of 32 axes over 1,000 waypoints", "limitscheck_move/1000", "time", 20.0, "ms");
  return goals.run(argc, argv);
}
