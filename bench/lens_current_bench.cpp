// Set Lens Current on a configuration of 32 axes, eight heads with a focus,
// zoom and iris axis each, and 100 lenses in lens.dbf, on a link to the
// built-in controller core: every lens axis in axis.dbf and the controller,
// and every lens of lens.dbf, rewritten. Its reference: one whole write of
// lens.dbf and of axis.dbf. Goal: Set Lens Current within 3 times the
// reference; exits 1 when missed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/setup/lens/lens_current.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/link_wiring.h"
#include "platform/ui/app.h"
#include "root/builtin/builtin_core.h"
#include "root/builtin/controller_reset.h"
#include "root/hardware/host/board_host.h"

namespace {

using namespace tavix;

constexpr int kAxes = 32;
constexpr int kHeads = 8;
constexpr int kLenses = 100;

// The configuration folder, the core started on it, the link open, and
// axes 0..23 the focus, zoom and iris axes of heads 0..7.
struct Rig {
  Rig() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::ensure_application();
    folder = std::filesystem::temp_directory_path() / ("lens_current_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    storage::main_settings().SoftAxes = kAxes;
    storage::main_settings().Lenses = kLenses;
    why = storage::write_fresh_settings(folder, storage::FreshSettingsOptions{kAxes, kLenses - 1, 2});
    ok = why.empty();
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
    if (!ok && why.empty()) why = "no controller core";
    // A multi-head rig (model 9): each lens axis belongs to the head its
    // record names.
    link::axis_table_state().env.rig_model = [] { return 9; };
    for (int n = 0; ok && n < kAxes; ++n) {
      Axisdata r{};
      ok = setup::read_axis_dbf(&r, n) == 1;
      if (n < 3 * kHeads) {
        r.type = 4 + n % 3;  // focus, zoom, iris
        r.control_index = n / 3;
        r.internal_scale = r.display_scale;
        ok = ok && setup::write_axis_dbf(&r, n) == 1;
      }
      ok = ok && link::tio_set_axis_record(n, &r, 1) == 0;
      if (!ok && why.empty()) why = "axis " + std::to_string(n) + " not set up";
    }
    int heads = 0;
    for (int h = 0; h < kHeads; ++h) heads += link::axis_table_state().zoom[static_cast<std::size_t>(h)] >= 0;
    if (ok && heads != kHeads) why = std::to_string(heads) + " heads with lens axes";
    ok = ok && heads == kHeads;
  }
  ~Rig() {
    link::axis_table_state().env.rig_model = nullptr;
    (void)link::ctl_stop();
    link::set_builtin_started({});
    builtin::stop_builtin_core();
    hw::install_board_set(nullptr);
    uninstall_link();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::vector<std::uint8_t> bytes(const char* name) const {
    std::vector<std::uint8_t> out;
    (void)storage::read_file_bytes(folder / name, out);
    return out;
  }
  std::filesystem::path folder;
  LinkWiring wiring;
  bool ok = false;
  std::string why;
};

void BM_SetLensCurrent100Lenses8Heads(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  float amps = 1.0f;
  for (auto _ : state) {
    amps = amps == 1.0f ? 1.5f : 1.0f;
    if (!setup::set_lens_axes_current(amps, amps, amps, amps)) state.SkipWithError("Set Lens Current failed");
  }
}
BENCHMARK(BM_SetLensCurrent100Lenses8Heads)->Unit(benchmark::kMillisecond);

void BM_WholeWriteOfLensAndAxisFiles(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  const std::vector<std::uint8_t> lens = rig.bytes("lens.dbf");
  const std::vector<std::uint8_t> axis = rig.bytes("axis.dbf");
  for (auto _ : state) {
    if (storage::write_file_atomic(rig.folder / "lens.dbf", lens) ||
        storage::write_file_atomic(rig.folder / "axis.dbf", axis)) {
      state.SkipWithError("write failed");
    }
  }
}
BENCHMARK(BM_WholeWriteOfLensAndAxisFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.ratio_at_most("Set Lens Current against one whole write of lens.dbf and axis.dbf",
                      "BM_SetLensCurrent100Lenses8Heads", "time", "BM_WholeWriteOfLensAndAxisFiles", "time", 3.0);
  return goals.run(argc, argv);
}
