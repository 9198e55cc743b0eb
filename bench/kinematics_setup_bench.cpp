// The Kinematics Setup page on a link to the built-in controller core
// (offscreen, real windows), for the multi-head model's 53 rows: its
// opening, and one Apply (validated, put in force and sent to the core).
// Goals: the opening inside 100 ms, Apply inside 20 ms; exits 1 when missed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench/builtin_rig.h"
#include "bench/goals.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/kinematics_page.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

constexpr int kAxes = 32;

// The built-in core on fresh settings and the link open, then this page's set-up.
struct Rig {
  Rig() : core("kinematics_setup_bench", kAxes) {
    storage::main_settings().KineModel = "MVIRUDAVA";
    storage::main_settings().TargetTracking = true;
    storage::main_settings().EasySelect = 1;
    setup::select_kinematics_model();
    setup::read_kinematics();
  }
  ~Rig() {
    setup::close_kinematics_setup();
    setup::reset_kinematics();
  }
  bench::BuiltinRig core;
  bool& ok = core.ok;
};

void BM_KinematicsSetupOpenMultiHead(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("no controller core");
    return;
  }
  for (auto _ : state) {
    setup::show_kinematics_setup();
    ui::process_events();
    state.PauseTiming();
    setup::close_kinematics_setup();
    ui::process_events();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KinematicsSetupOpenMultiHead)->Unit(benchmark::kMillisecond);

void BM_KinematicsApplyMultiHead(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("no controller core");
    return;
  }
  setup::show_kinematics_setup();
  ui::process_events();
  for (auto _ : state) {
    setup::apply_kinematics_setup();
    ui::process_events();
  }
}
BENCHMARK(BM_KinematicsApplyMultiHead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("Kinematics Setup opening, 53 rows", "BM_KinematicsSetupOpenMultiHead", "time", 100.0, "ms");
  goals.at_most("Kinematics Apply on the built-in core", "BM_KinematicsApplyMultiHead", "time", 20.0, "ms");
  return goals.run(argc, argv);
}
