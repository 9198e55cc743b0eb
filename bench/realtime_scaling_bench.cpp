// The real-time scaling page's 250 ms refresh on a link to the built-in
// controller core (offscreen, real windows): the run state, the move time,
// flag 21, the three Cartesian sets, and the preview rolled through the
// controller's own transform, every field repainted.
// Goal: one refresh inside 10 ms; exits 1 when missed.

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
#include "operator/setup/axis_setup_page.h"
#include "operator/setup/realtime_scaling.h"
#include "operator/setup/record_files.h"
#include "operator/setup/scaling_sets.h"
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

constexpr int kAxes = 8;

// A configuration folder of 32 axes, the core started on it and the link open.
struct Rig {
  Rig() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::ensure_application();
    folder = std::filesystem::temp_directory_path() / ("realtime_scaling_bench_" + std::to_string(::getpid()));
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
    ok = ok && link::link_open(s) && link::ctl_start_system(0, kAxes) == 0;
    for (int n = 0; ok && n < kAxes; ++n) {
      Axisdata r{};
      ok = setup::read_axis_dbf(&r, n) == 1 && link::tio_set_axis_record(n, &r, 1) == 0;
    }
    setup::create_scaling_page_fields(6);
  }
  ~Rig() {
    setup::close_real_time_scale_setup();
    ui::process_events();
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
