// The Axis Setup page on a link to the built-in controller core, 32 axes
// (offscreen, real windows): its first build, and one Next step (the next
// axis read from axis.dbf and the engine, every control repainted). Goals:
// the build inside 100 ms, a step inside one 60 Hz frame, 16 ms; exits 1
// when missed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench/builtin_rig.h"
#include "bench/goals.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

constexpr int kAxes = 32;

// The built-in core on fresh settings and the link open.
struct Rig {
  Rig() : core("axis_setup_bench", kAxes) {}
  ~Rig() {
    setup::close_axis_setup();
  }
  bench::BuiltinRig core;
  bool& ok = core.ok;
};

void BM_AxisSetupFirstBuild32Axes(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("no controller core");
    return;
  }
  for (auto _ : state) {
    setup::show_axis_setup(0);
    ui::process_events();
    state.PauseTiming();
    setup::close_axis_setup();
    ui::process_events();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AxisSetupFirstBuild32Axes)->Unit(benchmark::kMillisecond);

void BM_AxisSetupNext32Axes(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("no controller core");
    return;
  }
  setup::show_axis_setup(0);
  ui::process_events();
  for (auto _ : state) {
    setup::step_axis(1);
    ui::process_events();
  }
}
BENCHMARK(BM_AxisSetupNext32Axes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("Axis Setup first build, 32 axes", "BM_AxisSetupFirstBuild32Axes", "time", 100.0, "ms");
  goals.at_most("Axis Setup Next step, 32 axes", "BM_AxisSetupNext32Axes", "time", 16.0, "ms");
  return goals.run(argc, argv);
}
