// The real-time scaling page's 250 ms refresh on a link to the built-in
// controller core (offscreen, real windows): the run state, the move time,
// flag 21, the three Cartesian sets, and the preview rolled through the
// controller's own transform, every field repainted.
// Goal: one refresh inside 10 ms; exits 1 when missed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench/builtin_rig.h"
#include "bench/goals.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/scaling/realtime_scaling.h"
#include "operator/setup/scaling/scaling_sets.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

constexpr int kAxes = 8;

// The built-in core on fresh settings and the link open, then this page's set-up.
struct Rig {
  Rig() : core("realtime_scaling_bench", kAxes) {
    setup::create_scaling_page_fields(6);
  }
  ~Rig() {
    setup::close_real_time_scale_setup();
    ui::process_events();
  }
  bench::BuiltinRig core;
  bool& ok = core.ok;
};

void BM_RealTimeScalingRefresh(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("no controller core");
    return;
  }
  setup::show_real_time_scale_setup();
  // A rolled stream: the preview goes through the roll transform too.
  setup::realtime_scale_state().rt_mode = 1;
  ui::process_events();
  for (auto _ : state) {
    setup::rt_refresh();
    ui::process_events();
  }
}
BENCHMARK(BM_RealTimeScalingRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("Real-time scaling refresh on the built-in core", "BM_RealTimeScalingRefresh", "time", 10.0, "ms");
  return goals.run(argc, argv);
}
