// Job recalculation of a whole move: 32 independent axes with fairings, the
// time of one precalc at 1,000 waypoints, and how it grows from 100 to
// 10,000 waypoints (it should grow linearly).
#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include <random>

#include "bench/engine_bench_host.h"
#include "common/blank.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/precalc.h"

namespace {

using namespace tavix::engine;

constexpr int kAxes = kBenchAxes;

// A move of `waypoints` waypoints 1 to 3 frames apart, random positions and
// fairings on every axis.
void build_move(int waypoints) {
  reset_move_state(kAxes);
  reset_job_state();
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<float> step(1.0f, 3.0f), pos(-500.0f, 500.0f), fair(0.0f, 30.0f);
  MoveState& m = move_state();
  m.jobflags[13] = 1;  // fairings in percent
  float frame = 0.0f;
  for (int i = 0; i < waypoints; ++i) {
    if (addwayp() != 0) return;
    wayp& w = *m.cwayp;
    w.time = frame;
    frame += static_cast<float>(static_cast<int>(step(rng)));
    for (int a = 0; a < kAxes; ++a) {
      w.pos[a] = pos(rng);
      w.upfair[a] = fair(rng);
      w.downfair[a] = fair(rng);
      w.fairflag[a] = 0;
    }
  }
}

void run_precalc(benchmark::State& state) {
  BenchHost host;
  build_move(static_cast<int>(state.range(0)));
  set_engine_host(&host);
  // One untimed run first: later runs free the previous curves as they go,
  // and the allocator has its pages.
  move_state().recalc.needmove = 1;
  if (precalc() != 0) state.SkipWithError("precalc failed");
  for (auto _ : state) {
    move_state().recalc.needmove = 1;
    if (precalc() != 0) state.SkipWithError("precalc failed");
    benchmark::DoNotOptimize(move_state().curves.fitted[0].get());
  }
  state.SetComplexityN(state.range(0));
  state.SetLabel("32 axes");
  reset_move_state();
  reset_job_state();
}

void BM_Precalc1000(benchmark::State& state) { run_precalc(state); }
BENCHMARK(BM_Precalc1000)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PrecalcGrowth(benchmark::State& state) { run_precalc(state); }
BENCHMARK(BM_PrecalcGrowth)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("precalc, 32 axes, 1,000 waypoints", "BM_Precalc1000/1000", "time", 50.0, "ms");
  // Linear growth: ten times the waypoints, at most fifteen times the time.
  goals.ratio_at_most("precalc growth, 10,000 against 1,000 waypoints", "BM_PrecalcGrowth/10000", "time",
                      "BM_PrecalcGrowth/1000", "time", 15.0);
  return goals.run(argc, argv);
}
