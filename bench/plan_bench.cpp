// Planning a freshly downloaded move: the move record's download with its
// post-roll, pre-roll, camera and go-to planning for 32 axes whose move
// curves run through 1,000 waypoints. Runs on the host-link thread while the
// rig is idle; goal: under 2 ms (exits 1 when missed).

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "bench/goals.h"
#include "root/core/plan/planner.h"

namespace {

using namespace tavix;
using namespace tavix::root;

constexpr int kAxes = 32;
constexpr int kWaypoints = 1000;

// Plays each axis's move curve through its own segment cache, as the curve
// evaluator of a run does.
class CachedCurves final : public AxisEvaluators {
 public:
  explicit CachedCurves(CoreState& s) : s_(s) {}
  std::optional<std::int32_t> evaluate(EvalKind, int axis, double t, const AxisTables& axes) override {
    const auto i = static_cast<std::size_t>(axis);
    const cseg* c = cseg_find(s_.plan.movecurve[i].get(), &cache_[i], static_cast<float>(t));
    if (c == nullptr) return axes.cmd(axis, 1);
    return to_counts(cseg_eval(c, t), axes.cmd(axis, 1));
  }
  void clear_cache(int axis) override { cache_[static_cast<std::size_t>(axis)] = nullptr; }

 private:
  CoreState& s_;
  std::array<const cseg*, kAxes> cache_{};
};

CsegChain waypoint_curve(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> val(-100000.0f, 100000.0f);
  const float dt = 1.0f / kWaypoints;
  float p = val(rng), v = 0.0f;
  CsegChain chain;
  cseg* tail = nullptr;
  for (int i = 0; i < kWaypoints; ++i) {
    const float p1 = p + val(rng) * 0.01f, v1 = val(rng) * 2.0f;
    const float t0 = dt * static_cast<float>(i);
    if (tail == nullptr) {
      chain = cseg_append(t0, t0 + dt, p, v, 0.0f, p1, v1, 0.0f);
      tail = chain.get();
    } else {
      tail = cseg_append(t0, t0 + dt, p, v, 0.0f, p1, v1, 0.0f, tail);
    }
    p = p1;
    v = v1;
  }
  return chain;
}

void BM_SetMoveDataPlans32Axes(benchmark::State& state) {
  CoreState s;
  s.reset();
  s.start_system(kAxes, 8);
  std::mt19937_64 rng(42);
  for (int a = 0; a < kAxes; ++a) {
    Axisdata& ax = s.axes.axis[static_cast<std::size_t>(a)];
    ax.type = a == kAxes - 1 ? kTypeCamera : kTypeIndependent;
    ax.display_scale = ax.internal_scale = a == kAxes - 1 ? 0.01f : 0.0001f;
    ax.max_velocity = 10.0f;
    ax.max_acceleration = 20.0f;
    ax.goto_velocity = ax.goto_acceleration = ax.preroll_factor = ax.postroll_factor = 1.0f;
    ax.max_limit = ax.min_limit = std::bit_cast<float>(0x7F800000u);
    s.axes.state_word[static_cast<std::size_t>(a)] = 1;
    if (a != kAxes - 1) s.plan.movecurve[static_cast<std::size_t>(a)] = waypoint_curve(rng);
  }
  CachedCurves evals(s);
  Planner planner(s, evals, default_plan_services());
  Movedata m{};
  m.set_f32(0, 0.1f);
  m.set_f32(4, 0.9f);
  m.set_f32(8, 60.0f);
  m.set_f32(16, 25.0f);
  m.set_f32(20, 25.0f);
  m.set_f32(48, 1500.0f);
  m.set_i32(72, 1);  // the camera is an axis
  m.set_i32(556, 2);
  m.set_f32(472, 1.0f);
  for (auto _ : state) {
    Movedata work = m;
    const std::int16_t st = planner.setmovedata(work.b.data(), work.b.size());
    benchmark::DoNotOptimize(st);
    if (st != 0) {
      state.SkipWithError(("planning answered " + std::to_string(st)).c_str());
      break;
    }
  }
}
BENCHMARK(BM_SetMoveDataPlans32Axes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("planning 32 axes over 1,000 waypoints", "BM_SetMoveDataPlans32Axes", "time", 2.0, "ms");
  return goals.run(argc, argv);
}
