// Test Move over a 10,000-frame time-lapse on the controller core built into
// the program: every frame's positions read from the move and the go-to
// between them planned by the controller, as the run bar's Test does it
// (the waypoints keep the axes where they stand: the cost is the reads and
// the controller's planning of each frame, which every frame pays).
// Goals: under 1 ms a frame, and every frame's go-to planned; exits 1 when
// missed.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/builtin_rig.h"
#include "bench/goals.h"
#include "common/log.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/move_state.h"
#include "operator/tavix/runcontrol_wiring.h"
#include "operator/tavix/timelapse_wiring.h"
#include "operator/tools/timelapse/timelapse.h"

namespace {

using namespace tavix;

constexpr int kAxes = 8;
constexpr float kFrames = 10000.0f;

class QuietLog : public LogSink {
 public:
  void write(LogClass, std::string_view) override {}
};

// The core on fresh settings, a move of three waypoints over 10,000 frames,
// and the program's run control and time-lapse wiring.
struct MoveAxes {
  MoveAxes() { engine::reset_move_state(kAxes); }
};
struct Rig : MoveAxes {
  Rig() : core("timelapse_test_move_bench", kAxes) {
    previous = set_log_sink(&quiet);
    app::install_run_control();
    app::install_timelapse();
    // Waypoints at 0, 5,000 and 10,000 frames.
    for (const float t : {0.0f, kFrames / 2.0f, kFrames}) {
      core.ok = core.ok && link::tio_add_waypoint_v() == 0 && link::tio_set_position_time_v(0, t) == 0;
    }
    link::set_job_move_start(0.0f);
    link::set_job_move_end(kFrames);
    link::set_job_step_frames(1);
  }
  ~Rig() {
    app::uninstall_timelapse();
    app::uninstall_run_control();
    set_log_sink(previous);
  }
  bench::BuiltinRig core;
  QuietLog quiet;
  LogSink* previous = nullptr;
};

void BM_TestMove10000Frames(benchmark::State& state) {
  Rig rig;
  if (!rig.core.ok) {
    state.SkipWithError("no controller core or no move");
    return;
  }
  int frames = 0;
  int planned = 0;
  auto& s = tools::timelapse_services();
  const auto plan = s.plan_goto;
  s.plan_goto = [&](const std::vector<float>& from, const std::vector<float>& to, float* secs) {
    const bool ok = plan(from, to, secs);
    planned += ok ? 1 : 0;
    return ok;
  };
  for (auto _ : state) {
    const std::optional<tools::SlowestFrame> slowest = tools::measure_slowest_frame();
    if (!slowest) {
      state.SkipWithError("the move's positions or the go-to planning did not answer");
      return;
    }
    benchmark::DoNotOptimize(slowest->secs);
    frames += static_cast<int>(kFrames);
  }
  s.plan_goto = plan;
  // Milliseconds a frame, and the frames whose go-to the controller did not
  // plan (none, or the figure means nothing).
  state.counters["ms_per_frame"] = benchmark::Counter(static_cast<double>(frames) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["unplanned"] = static_cast<double>(frames - planned);
}
BENCHMARK(BM_TestMove10000Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("Test Move, 10,000 frames on the built-in core, a frame", "BM_TestMove10000Frames/real_time", "ms_per_frame",
                1.0, "ms");
  goals.at_most("Test Move: frames whose go-to the controller did not plan", "BM_TestMove10000Frames/real_time", "unplanned",
                0.0);
  return goals.run(argc, argv);
}
