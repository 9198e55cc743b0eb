// One undo snapshot (save_undo) of a large job: 1,000 waypoints on 32 axes
// with a mimic curve on every axis, against encoding the same job file in
// memory in the same run. Target: under 20 ms, within 1.5 times the encoding.

#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace {

using namespace tavix;

constexpr int kWaypoints = 1000;
constexpr int kAxes = 32;

void make_job() {
  engine::reset_move_state(kAxes);
  jobs::reset_job_state();
  jobs::reset_undo_state();
  storage::main_settings().SoftAxes = kAxes;
  storage::main_settings().TableFocus = true;
  engine::MoveState& m = engine::move_state();
  for (int i = 0; i < kWaypoints; ++i) {
    (void)engine::addwayp();
    engine::wayp* w = m.lastwayp;
    w->time = static_cast<float>(i * 10);
    for (int a = 0; a < kAxes; ++a) w->pos[a] = static_cast<float>(i + a) * 0.25f;
  }
  // A recorded move on every axis: a segment every three frames.
  jobs::job_state().mimic_flags.assign(kAxes, 3);
  const int segments = kWaypoints * 10 / 3;
  for (int a = 0; a < kAxes; ++a) {
    root::CsegChain chain;
    for (int s = 0; s < segments; ++s) {
      const float t0 = static_cast<float>(s) / static_cast<float>(segments);
      chain.append(root::cseg_new(t0, 1.0f / static_cast<float>(segments), static_cast<float>(a), 1.0f, 0.0f, 0.0f));
    }
    m.curves.mimic[static_cast<std::size_t>(a)] = std::move(chain);
  }
}

void BM_SaveUndo(benchmark::State& state) {
  make_job();
  for (auto _ : state) {
    jobs::save_undo(8);
    state.PauseTiming();
    jobs::undo_state().undo.clear();
    state.ResumeTiming();
  }
}

void BM_EncodeJob(benchmark::State& state) {
  make_job();
  for (auto _ : state) {
    auto bytes = jobs::encode_job(jobs::gather_job_image(false), jobs::kFormat541, "Sat Jan  1 00:00:00 2000\n");
    benchmark::DoNotOptimize(bytes.data());
  }
}

BENCHMARK(BM_SaveUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJob)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("undo snapshot, 1,000 waypoints on 32 axes", "BM_SaveUndo", "time", 20.0, "ms");
  goals.ratio_at_most("undo snapshot against encoding the job", "BM_SaveUndo", "time", "BM_EncodeJob", "time", 1.5);
  return goals.run(argc, argv);
}
