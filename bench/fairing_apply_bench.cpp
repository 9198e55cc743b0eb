// The default fairings' Apply on a 1,000-waypoint move of 32 axes, on a link
// to the built-in controller core (offscreen, real windows): the tables sent
// as every axis's defaults and copied into every waypoint. Goal: inside
// 50 ms; exits 1 when missed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench/goals.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/engine_adapters.h"
#include "operator/setup/fairing_pages.h"
#include "operator/setup/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/link_wiring.h"
#include "platform/ui/app.h"
#include "root/builtin/builtin_core.h"
#include "root/builtin/controller_reset.h"
#include "root/hardware/board_host.h"

namespace {

using namespace tavix;

constexpr int kAxes = 32;
constexpr int kWaypoints = 1000;

// A configuration folder of 32 axes, the core started on it and the link open.
struct Rig {
  Rig() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::ensure_application();
    folder = std::filesystem::temp_directory_path() / ("fairing_apply_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    storage::main_settings().SoftAxes = kAxes;
    ok = storage::write_fresh_settings(folder, storage::FreshSettingsOptions{kAxes, 1, 2}).empty();
    storage::settings_state().config_dir = folder;
    shell::compile_goto_positions(kAxes);
    install_link(wiring);
    builtin::reset_controller_process();
    hw::install_builtin_boards();
    builtin::install_builtin_core(folder.string());
    link::set_builtin_started([] { builtin::builtin_core_started(); });
    link::LinkSettings s;
    s.controller_type = link::CT_NONE;
    s.configured_axes = kAxes;
    ok = ok && link::link_open(s) && link::ctl_start_system(0, kAxes) == 0;
    for (int n = 0; ok && n < kAxes; ++n) {
      Axisdata r{};
      ok = setup::read_axis_dbf(&r, n) == 1 && link::tio_set_axis_record(n, &r, 1) == 0;
    }
  }
  ~Rig() {
    setup::free_fairing_widgets();
    (void)link::ctl_stop();
    link::set_builtin_started({});
    builtin::stop_builtin_core();
    hw::install_board_set(nullptr);
    uninstall_link();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  LinkWiring wiring;
  bool ok = false;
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
