// Loading five interleave jobs of 10,000 frames on 32 axes: every frame's
// positions computed once and kept. Goals: under 2 s, and within 1.5 x of
// evaluating the same positions alone (the tables cost little beside the
// evaluation).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "common/log.h"
#include "operator/link/run_job.h"
#include "operator/tools/timelapse/interleave.h"

namespace {

using tavix::tools::InterleaveServices;

// Both benchmarks work through the same stubbed services: one lets interleave_load_jobs fill its
// position tables, the other calls position_at itself and only sums the results. install sets up
// the shared state, the stubs and the job names, and has to run before either loop. As both pay
// for the same sines, the ratio main checks shows what the tables add.
constexpr int kJobs = 5;
constexpr float kFrames = 10000.0f;
constexpr int kAxes = 32;

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

// A stand-in for the engine's evaluation: a smooth curve per axis.
float position(int axis, float fraction) {
  // Each axis makes axis + 1 full waves over the move, 100 either side of its own number. Axis 3
  // gives 3 at fraction 0 and 103 at fraction 0.0625, a quarter of its first wave.
  return std::sin(fraction * 6.2831853f * static_cast<float>(axis + 1)) * 100.0f + static_cast<float>(axis);
}

void install() {
  // Both benchmarks call install in one process, so it clears what the one before left.
  tavix::tools::reset_interleave_state();
  tavix::tools::reset_interleave_services();
  tavix::link::set_job_step_frames(1);
  InterleaveServices& s = tavix::tools::interleave_services();
  // Reports success without opening a file, so the job names below need not exist on disk.
  s.read_job = [](const std::string&) { return true; };
  s.keep_job_request = [] {};
  s.restore_job_request = [] {};
  s.save_undo = [](int) {};
  s.prepjob = [](int) { return 0; };
  s.move_length = [] { return kFrames; };
  s.stereo_mode = [] { return 0; };
  s.run_start_frame = [] { return 0.0f; };
  s.axis_count = [] { return kAxes; };
  s.position_at = [](int axis, float fraction, float* p) {
    *p = position(axis, fraction);
    return true;
  };
  s.set_eye = [](int) {};
  s.interocular_axis = [] { return -1; };
  s.progress_open = [](const std::string&, int) {};
  s.progress_step = [](int) { return true; };
  s.progress_end = [] {};
  s.refresh_list = [] {};
  for (int i = 0; i < kJobs; ++i) tavix::tools::interleave_set_name(i, "job" + std::to_string(i) + ".job");
}

void BM_LoadFiveJobs(benchmark::State& state) {
  QuietLog quiet;
  tavix::set_log_sink(&quiet);
  install();
  for (auto _ : state) {
    if (tavix::tools::interleave_load_jobs() != 0) state.SkipWithError("load failed");
    // Index 4 is the last of the kJobs tables, written as a number, so it has to follow a change
    // of kJobs.
    benchmark::DoNotOptimize(tavix::tools::interleave_state().positions[4].values.data());
  }
  // The tables live in the shared state and would otherwise outlast the benchmark.
  tavix::tools::interleave_free_tables();
  tavix::tools::reset_interleave_services();
  tavix::set_log_sink(nullptr);
}
BENCHMARK(BM_LoadFiveJobs)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same positions evaluated through the same kind of call, kept nowhere.
void BM_EvaluateAlone(benchmark::State& state) {
  install();
  const InterleaveServices& s = tavix::tools::interleave_services();
  for (auto _ : state) {
    float sum = 0.0f;
    for (int j = 0; j < kJobs; ++j) {
      // Both ends count, so a job has 10,001 frames and a round makes 5 x 10,001 x 32 = 1,600,160
      // calls.
      for (int f = 0; f <= static_cast<int>(kFrames); ++f) {
        for (int a = 0; a < kAxes; ++a) {
          float p = 0.0f;
          (void)s.position_at(a, static_cast<float>(f) / kFrames, &p);
          sum += p;
        }
      }
    }
    // Using the sum keeps the compiler from dropping the evaluations.
    benchmark::DoNotOptimize(sum);
  }
  tavix::tools::reset_interleave_services();
}
BENCHMARK(BM_EvaluateAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("five 10,000-frame jobs of 32 axes loaded", "BM_LoadFiveJobs/iterations:5", "time", 2000.0, "ms");
  // The /iterations:5 endings come from the fixed counts at registration and must match them. If
  // evaluating takes 400 ms, loading may take 600 ms.
  goals.ratio_at_most("loading against evaluating the same positions alone", "BM_LoadFiveJobs/iterations:5", "time",
                      "BM_EvaluateAlone/iterations:5", "time", 1.5);
  return goals.run(argc, argv);
}
