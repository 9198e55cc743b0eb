// The Positions print-out (File > Config Data > Export Text Config) of a
// 10,000-frame move of 32 axes, appended to an export file, against
// sampling the same frames' positions from the move engine alone. Goals:
// the print-out under 1 s and within 3 times the sampling; exits 1 when
// either is missed.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>

#include "bench/goals.h"
#include "operator/jobs/job_record.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/run_positions.h"
#include "operator/moveengine/test_host.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/command_map.h"
#include "operator/storage/config_keys.h"
#include "operator/tavix/main_commands.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

// Times the Positions print-out command on a long 32-axis move and, as a yardstick, the bare
// sampling of the same frames. Each benchmark builds a Move, which fills the shared engine, link,
// settings and run-control state, calculates the curves and installs the commands, and whose
// destructor takes the hooks away again. Since that state is global, only one Move may exist at a
// time. The application object is made in main before either benchmark runs.
constexpr int kAxes = 32;
constexpr float kFrames = 10000.0f;
constexpr int kPositionsPrintout = 1804;

// Four waypoints over 10,000 frames, every axis moving.
struct Move {
  engine::TestHost host{kAxes};
  // The process id keeps two runs at the same time from writing to one file.
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("printout_bench_" + std::to_string(::getpid()) + ".txt");
  Move() {
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    link::link_state().settings.configured_axes = kAxes;
    storage::main_settings().SoftAxes = kAxes;
    for (int l = 0; l < 4; ++l) {
      (void)engine::addwayp();
      // The four times are 0, about 3,333, about 6,667 and 10,000 frames.
      engine::move_state().cwayp->time = kFrames * static_cast<float>(l) / 3.0f;
      for (int a = 0; a < kAxes; ++a) {
        (void)engine::axis_get(static_cast<std::int16_t>(a));
        // Odd waypoints lie 100 above even ones, so no segment stands still: axis 5 goes 5.25,
        // 105.25, 5.25, 105.25.
        const float v = static_cast<float>((l % 2) * 100 + a) + 0.25f;
        (void)engine::setposition(&v);
      }
    }
    (void)link::tio_precalc();
    link::set_job_f32(jobs::jobf::kMoveSpeed, 25);
    link::set_job_f32(jobs::jobf::kMoveLength, kFrames);
    link::set_job_f32(jobs::jobf::kMoveStart, 0);
    runcontrol::run_calls().prepjob = [](int) { return link::tio_precalc(); };
    app::install_main_commands();
    app::set_export_file_path(file.string());
  }
  // The engine holds a pointer to the host member, so it is detached here before the member goes.
  // Removing the file is harmless when the sampling benchmark never wrote one.
  ~Move() {
    app::uninstall_main_commands();
    runcontrol::run_calls().prepjob = nullptr;
    std::filesystem::remove(file);
    engine::set_engine_host(nullptr);
    engine::reset_move_state();
  }
};

void BM_PositionsPrintout(benchmark::State& state) {
  Move m;
  for (auto _ : state) {
    state.PauseTiming();
    // The print-out appends, so the last pass's file has to go or it would keep growing; the clock
    // is stopped meanwhile.
    std::filesystem::remove(m.file);
    state.ResumeTiming();
    (void)shell::main_commands().run(kPositionsPrintout);
  }
  // Asks for at least 12 bytes per value, 10,000 x 32 x 12 = 3,840,000 in all, so a command that
  // wrote little cannot pass as a fast one.
  if (std::filesystem::file_size(m.file) < static_cast<std::uintmax_t>(kFrames) * kAxes * 12) {
    state.SkipWithError("the print-out is short");
  }
}

void BM_SampleTheSameFrames(benchmark::State& state) {
  Move m;
  std::array<float, kAxes> v{};
  float sum = 0.0f;
  for (auto _ : state) {
    // Both ends count, giving 10,001 samples. The engine takes the place as a fraction of the
    // move, so frame 2,500 is 0.25.
    for (int f = 0; static_cast<float>(f) <= kFrames; ++f) {
      (void)engine::getrunposns(static_cast<float>(f) / kFrames, v);
      sum += v[0];
    }
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_PositionsPrintout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleTheSameFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt chooses its platform when the application is created, so the variable has to be set before
  // this call; a value already in the environment is kept.
  tavix::ui::ensure_application();
  tavix::bench::Goals goals;
  goals.at_most("Positions print-out, 10,000 frames x 32 axes", "BM_PositionsPrintout", "time", 1.0, "s");
  goals.ratio_at_most("the print-out against sampling the same frames alone", "BM_PositionsPrintout", "time",
                      "BM_SampleTheSameFrames", "time", 3.0);
  return goals.run(argc, argv);
}
