// The default fairings' Apply on a 1,000-waypoint move of 32 axes, on a link
// to the built-in controller core (offscreen, real windows): the tables sent
// as every axis's defaults and copied into every waypoint. Goal: inside
// 50 ms; exits 1 when missed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench/builtin_rig.h"
#include "bench/goals.h"
#include "operator/link/engine_adapters.h"
#include "operator/setup/axis/fairing_pages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

constexpr int kAxes = 32;
constexpr int kWaypoints = 1000;

// The built-in core on fresh settings and the link open.
struct Rig {
  Rig() : core("fairing_apply_bench", kAxes, true) {}
  ~Rig() {
    setup::free_fairing_widgets();
  }
  bench::BuiltinRig core;
  bool& ok = core.ok;
};

void BM_DefaultFairingsApply1000Waypoints32Axes(benchmark::State& state) {
  Rig rig;
  for (int i = 0; rig.ok && i < kWaypoints; ++i) rig.ok = link::tio_add_waypoint_v() == 0;
  if (!rig.ok) {
    state.SkipWithError("no controller core or no move");
    return;
  }
  setup::create_fairing_widgets(kAxes);
  setup::show_fairings_setup(1);
  ui::process_events();
  for (auto _ : state) setup::apply_fairings();
}
BENCHMARK(BM_DefaultFairingsApply1000Waypoints32Axes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("Default fairings Apply, 1,000 waypoints, 32 axes", "BM_DefaultFairingsApply1000Waypoints32Axes",
                "time", 50.0, "ms");
  return goals.run(argc, argv);
}
