// Fitting a whole move: 32 axes over 1,000 waypoints, once per curve type.
// Ramps take exactly four waypoints, so that type fits 32 four-waypoint axes.
// Goal: every type under 5 ms for the whole move; exits 1 when one misses.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <random>
#include <vector>

#include "bench/goals.h"
#include "common/blank.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/fit_axis.h"

namespace {

using namespace tavix::engine;

// Times fitaxis on a synthetic move, one benchmark run per curve type. make_move builds the inputs
// before timing starts, and each timed pass then fits the axes one after another with shared
// settings and one FitState kept across axes and passes. main registers a goal for each type under
// the name the benchmark library gives that run.
constexpr int kAxes = 32;
constexpr int kWaypoints = 1000;

struct AxisData {
  std::vector<float> t, p, tension, gradient, up, dn;
  std::vector<std::int32_t> flag;
};

std::vector<AxisData> make_move(int waypoints) {
  // The fixed seed repeats the same move on each run; the random values all come from this one
  // generator, so reordering the draws changes the data.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<float> step(0.5f, 1.5f), pos(-500.0f, 500.0f), fair(0.0f, 40.0f);
  std::uniform_int_distribution<int> flag(0, 1);
  std::vector<float> t(static_cast<std::size_t>(waypoints));
  float acc = 0.0f;
  for (float& v : t) {
    v = acc;
    acc += step(rng);
  }
  // The divisor is the last element, which is itself divided last, so it holds still for the
  // others: 0, 1, 2.5, 4 becomes 0, 0.25, 0.625, 1. At least two waypoints are needed, or the
  // divisor is 0.
  for (float& v : t) v /= t.back();
  t.back() = 1.0f;
  std::vector<AxisData> axes(kAxes);
  for (AxisData& a : axes) {
    a.t = t;
    a.p.resize(t.size());
    for (float& v : a.p) v = pos(rng);
    a.tension.assign(t.size(), tavix::blank_float());
    a.gradient.assign(t.size(), tavix::blank_float());
    a.up.resize(t.size());
    a.dn.resize(t.size());
    for (float& v : a.up) v = fair(rng);
    for (float& v : a.dn) v = fair(rng);
    a.flag.resize(t.size());
    for (auto& v : a.flag) v = flag(rng);
  }
  return axes;
}

void BM_FitMove(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  std::vector<AxisData> axes = make_move(type == kCurveRamps ? 4 : kWaypoints);
  std::array<float, kAxes> uptype{}, dntype{}, expup{}, expdn{};
  FitSettings s;
  s.curvetype = type;
  s.fair_percent = true;
  s.move_frames = 5000.0f;
  s.fairing = {uptype, dntype, expup, expdn};
  FitState st;
  for (auto _ : state) {
    for (int ax = 0; ax < kAxes; ++ax) {
      AxisData& a = axes[static_cast<std::size_t>(ax)];
      FitResult r = fitaxis(AxisInputs{a.t, a.p, a.tension, a.gradient, {}, a.up, a.dn, a.flag, ax}, s, st);
      // SkipWithError does not leave the function, so the remaining axes of this pass are still
      // fitted.
      if (r.status != tavix::E_OK) state.SkipWithError("fit failed");
      benchmark::DoNotOptimize(r.chain.get());
    }
  }
  state.SetLabel("32 axes");
}
BENCHMARK(BM_FitMove)->DenseRange(0, kCurveTypeCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  for (int type = 0; type < kCurveTypeCount; ++type) {
    goals.at_most("curve type " + std::to_string(type) + ", 32 axes", "BM_FitMove/" + std::to_string(type), "time", 5.0,
                  "ms");
  }
  return goals.run(argc, argv);
}
