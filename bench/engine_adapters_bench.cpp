// The numeric editor's read of a move, 30 lines of 32 axes: each line made
// current and every axis's position read, once through the engine API's
// by-value adapters (axis selection, notional routing, the last status) and
// once through the move engine's entries called directly. Goal: the
// adapters within 1.2 times the direct read; exits 1 when missed.

#include <benchmark/benchmark.h>

#include "bench/goals.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_entries.h"
#include "operator/link/link_state.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/moveengine/waypoint_fields.h"

namespace {

using namespace tavix;

constexpr int kAxes = 32, kLines = 30;

struct Move {
  engine::TestHost host{kAxes};
  Move() {
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    link::link_state().settings.configured_axes = kAxes;
    for (int l = 0; l < kLines; ++l) {
      (void)engine::addwayp();
      engine::move_state().cwayp->time = static_cast<float>(l * 25);
      for (int a = 0; a < kAxes; ++a) {
        (void)engine::axis_get(static_cast<std::int16_t>(a));
        const float v = static_cast<float>(l * 100 + a) + 0.25f;
        (void)engine::setposition(&v);
      }
    }
  }
  ~Move() {
    engine::set_engine_host(nullptr);
    engine::reset_move_state();
  }
};

void BM_ReadThroughAdapters(benchmark::State& state) {
  Move m;
  float sum = 0.0f;
  for (auto _ : state) {
    for (int l = 0; l < kLines; ++l) {
      (void)link::tio_get_point_v(l);
      for (int a = 0; a < kAxes; ++a) {
        float v = 0.0f;
        (void)link::tio_get_position_v(a, &v);
        sum += v;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
}

void BM_ReadEngineDirectly(benchmark::State& state) {
  Move m;
  float sum = 0.0f;
  for (auto _ : state) {
    for (int l = 0; l < kLines; ++l) {
      (void)engine::wayp_get(static_cast<std::int16_t>(l));
      for (int a = 0; a < kAxes; ++a) {
        float v = 0.0f;
        (void)engine::axis_get(static_cast<std::int16_t>(a));
        (void)engine::getposition(&v);
        sum += v;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_ReadThroughAdapters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadEngineDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.ratio_at_most("30 lines x 32 axes through the adapters, against the engine directly", "BM_ReadThroughAdapters",
                      "time", "BM_ReadEngineDirectly", "time", 1.2);
  return goals.run(argc, argv);
}
