// The move data model at full size: 10,000 waypoints on 32 axes, built
// through the engine entries and read back field by field. Items are
// waypoints, so the reported rate is waypoints per second.

#include <benchmark/benchmark.h>

#include <vector>

#include "operator/moveengine/cursors.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/notional_values.h"
#include "operator/moveengine/waypoint_fields.h"

namespace {

using namespace tavix;
using namespace tavix::engine;

// Times filling the move engine through its setter entries and walking the stored move through its
// getters. Both benchmarks go through build_move, which resets the state, installs a BenchHost and
// adds the waypoints; the build benchmark repeats that in its timed loop, while the read benchmark
// does it once beforehand. The field calls carry no waypoint number, so they depend on the
// engine's current waypoint, and each benchmark resets the engine state when it ends.
constexpr int kWaypoints = 10000;
constexpr int kAxes = 32;

class BenchHost final : public EngineHost {
 public:
  BenchHost() : axes(kAxes) {
    for (int a = 0; a < kAxes; ++a) {
      axes[a].type = 1;
      axes[a].display_scale = 0.5f;
      axes[a].internal_scale = 1.0f;
    }
  }
  void win_print_message(const char*) override {}
  std::uint16_t ctl_run_state(std::int16_t* s) override {
    *s = 1;
    return 0;
  }
  std::uint16_t ctl_set_camera_axis(std::int16_t) override { return 0; }
  // The pointer stays good while the host lives because the vector is sized once, in the
  // constructor; axis must be 0 to 31, as the index is not checked.
  const Axisdata* axis_record(int axis) const override { return &axes[static_cast<std::size_t>(axis)]; }
  const Rigdata* rig_record() const override { return &rig; }
  LensRole lens_role(int) const override { return {}; }
  std::int16_t axis_mimic_state(int) const override { return 0; }
  double camspeedratio(double, const Movedata&) override { return 0.0; }

  std::vector<Axisdata> axes;
  Rigdata rig;
};

void build_move(BenchHost& host) {
  // Starting from a reset keeps the move at 10,000 waypoints on each benchmark pass instead of
  // growing by that many.
  reset_move_state(kAxes);
  set_engine_host(&host);
  for (int i = 0; i < kWaypoints; ++i) {
    addwayp();
    const float t = static_cast<float>(i * 2);
    setwaytime(0, &t);
    for (std::int16_t a = 0; a < kAxes; ++a) {
      // setposition takes no axis, so the axis must be selected first; the tension and gradient
      // setters are given theirs.
      axis_get(a);
      const float p = t + a;
      setposition(&p);
      settension(a, &p);
      setgradient(a, &p);
    }
    for (std::int16_t n = 0; n < 24; ++n) {
      const float c = t * 0.5f + n;
      setwaycart(n, &c);
    }
    settarget(&t);
    setholdframes(&t);
    setmoveframes(&t);
    setfdxlen(&t);
    setnotval(0, &t);
    setnotval(2, &t);
    setnotval(4, &t);
  }
}

void BM_BuildMove(benchmark::State& state) {
  BenchHost host;
  for (auto _ : state) {
    build_move(host);
    benchmark::DoNotOptimize(move_state().nwayp);
  }
  state.SetItemsProcessed(state.iterations() * kWaypoints);
  reset_move_state();
}
BENCHMARK(BM_BuildMove)->Unit(benchmark::kMillisecond);

void BM_ReadEveryField(benchmark::State& state) {
  BenchHost host;
  build_move(host);
  for (auto _ : state) {
    float sum = 0.0f;
    float v = 0.0f;
    std::int16_t i16 = 0;
    for (std::uint16_t s = wayp_first(); s == 0; s = wayp_next()) {
      getwaytime(0, &v), sum += v;
      getwaytime(3, &v), sum += v;
      gettarget(&v), sum += v;
      getholdframes(&v), sum += v;
      getmoveframes(&v), sum += v;
      getfdxlen(&v), sum += v;
      getfdxtype(&i16), sum += i16;
      getposhold(&i16), sum += i16;
      for (std::int16_t a = 0; a < kAxes; ++a) {
        axis_get(a);
        getposition(&v), sum += v;
        getgradient(a, &v), sum += v;
      }
      for (std::int16_t n = 0; n < 24; ++n) getwaycart(n, &v), sum += v;
      // build_move sets kinds 0, 2 and 4 only, so 1, 6 and 7 are read without having been set
      // there.
      for (std::int16_t kind : {0, 1, 2, 4, 6, 7}) getnotval(kind, &v), sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWaypoints);
  reset_move_state();
}
BENCHMARK(BM_ReadEveryField)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
