// One controller tick's position evaluation: every one of 32 axes asked for
// its demand through the evaluator its move bound it to, as the tick's
// evaluation step does it (ring rotation, the tick's context, one evaluator
// call per axis). Target: under 1 microsecond a tick.

#include <benchmark/benchmark.h>

#include <random>

#include "root/core/plan/axis_evaluators.h"
#include "root/core/tick/tick_eval.h"

namespace {

using namespace tavix::root;

constexpr int kAxes = 32;

CsegChain move_curve(std::mt19937_64& rng, int segments) {
  std::uniform_real_distribution<float> val(-1000.0f, 1000.0f);
  const float dt = 1.0f / static_cast<float>(segments);
  float p = val(rng);
  CsegChain chain;
  cseg* tail = nullptr;
  for (int i = 0; i < segments; ++i) {
    const float p1 = val(rng);
    const float t0 = dt * static_cast<float>(i);
    if (!tail) {
      chain = cseg_append(t0, t0 + dt, p, 0.0f, 0.0f, p1, 0.0f, 0.0f);
      tail = chain.get();
    } else {
      tail = cseg_append(t0, t0 + dt, p, 0.0f, 0.0f, p1, 0.0f, 0.0f, tail);
    }
    p = p1;
  }
  return chain;
}

// A 32-axis rig whose axes are bound round the evaluators in `bindings`.
struct Rig {
  CoreState s;
  explicit Rig(std::initializer_list<MoveEvaluator> bindings) {
    s.reset();
    s.start_system(kAxes, 8);
    std::mt19937_64 rng(42);
    tavix::Rigdata& rig = s.rec.rig;
    rig.words.fill(static_cast<std::uint32_t>(-1));
    rig.set_i32(tavix::rig::kAxisLift, 1);
    rig.set_i32(tavix::rig::kAxisPan, 3);
    rig.set_i32(tavix::rig::kAxisTilt, 4);
    rig.set_i32(tavix::rig::kAxisTrack, 6);
    rig.set_i32(tavix::rig::kLiftType, 3);
    s.rec.focus_axis[0] = 7;
    MoveRecord& m = s.rec.move;
    m.set_f32(84, 100.0f);
    m.set_f32(88, 4.0f);
    m.set_f32(92, 180.0f);
    m.set_f32(96, 25.0f);
    m.set_i32(144, 1);  // focus along a track computes its positions
    m.set_i32(152, 1);  // keep head level
    m.set_i32(156, 1);  // level horizon
    m.set_i32(188, 1);  // focus from the measured distance
    m.set_i32(192, 2);  // zoom from a focal length
    m.set_i32(196, 1);  // iris from an f-stop
    m.set_i32(252, 6);  // camera: percentage speed
    for (int n : {0, 1, 2, 3, 8, 9}) s.eval.curves.notional[static_cast<std::size_t>(n)] = move_curve(rng, 16);
    s.rec.lens[0].data.focal_length_sq = 0.0025f;
    std::size_t k = 0;
    const std::vector<MoveEvaluator> list(bindings);
    for (int a = 0; a < kAxes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      s.plan.movecurve[i] = move_curve(rng, 256);
      s.eval.curves.recorded[i] = move_curve(rng, 256);
      s.plan.binding[i] = list[k++ % list.size()];
      s.axes.active_eval[i] = EvalKind::Move;
      s.axes.axis[i].type = 1;
    }
  }
};

void run_ticks(benchmark::State& state, Rig& rig) {
  CoreAxisEvaluators evals(rig.s);
  RunSeams seams;
  seams.evals = &evals;
  ResolvedSeams x(seams);
  // A 60-second move at 50 ticks a second: the move clock steps 1/3000.
  const double step = 1.0 / 3000.0;
  for (auto _ : state) {
    evaluate_axes(rig.s, x);
    benchmark::DoNotOptimize(rig.s.axes.cmd(kAxes - 1));
    ++rig.s.timing.total_ticks;
    rig.s.run.r_rtime += step;
    if (rig.s.run.r_rtime > 1.0) rig.s.run.r_rtime = 0.0;
  }
  state.SetLabel("32 axes per iteration");
}

void BM_TickCurveAxes(benchmark::State& state) {
  Rig rig{MoveEvaluator::Curve};
  run_ticks(state, rig);
}
BENCHMARK(BM_TickCurveAxes);

// Every evaluator of a move in turn over the 32 axes.
void BM_TickEveryEvaluator(benchmark::State& state) {
  Rig rig{MoveEvaluator::Curve,     MoveEvaluator::Copy,      MoveEvaluator::Camera,   MoveEvaluator::MimicMove,
          MoveEvaluator::Horizon,   MoveEvaluator::HeadLevel, MoveEvaluator::Interocular, MoveEvaluator::Tracking,
          MoveEvaluator::Autofocus, MoveEvaluator::Focus,     MoveEvaluator::Zoom,     MoveEvaluator::Iris,
          MoveEvaluator::Shutter,   MoveEvaluator::AuxScaled, MoveEvaluator::Mimic};
  run_ticks(state, rig);
}
BENCHMARK(BM_TickEveryEvaluator);

}  // namespace

BENCHMARK_MAIN();
