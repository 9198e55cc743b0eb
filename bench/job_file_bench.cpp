// Storing and reading a large job (10,000 waypoints on 32 axes) against
// writing and reading the same number of bytes raw, in the same run.

#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "operator/jobs/job_file.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace tavix;

// Each job benchmark has a raw partner that moves as many bytes through the storage functions, so
// the ratios in main show what the job format costs beyond the file access. make_move fills the
// global move that write_job stores, and job_bytes stores it once to learn the size for the raw
// buffers. The files share one folder, which main removes after the run.
constexpr int kWaypoints = 10000;
constexpr int kAxes = 32;

// The first call creates the folder and later calls return the same path. The process id in the
// name keeps two runs at once apart.
fs::path bench_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tavix_job_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void make_move() {
  // Starts from an empty move, so a repeated call gives 10,000 waypoints again instead of adding
  // to the last ones.
  engine::reset_move_state(kAxes);
  jobs::reset_job_state();
  storage::main_settings().SoftAxes = kAxes;
  storage::main_settings().TableFocus = true;
  engine::MoveState& m = engine::move_state();
  for (int i = 0; i < kWaypoints; ++i) {
    (void)engine::addwayp();
    engine::wayp* w = m.lastwayp;
    // Times and positions follow from the indices: waypoint 3 is at time 30, with axis 2 at (3 +
    // 2) x 0.25 = 1.25.
    w->time = static_cast<float>(i * 10);
    for (int a = 0; a < kAxes; ++a) w->pos[a] = static_cast<float>(i + a) * 0.25f;
  }
}

std::size_t job_bytes() {
  static std::size_t n = 0;
  // Zero means not measured yet. The first raw benchmark pays for this before its timed loop, and
  // later calls reuse the size.
  if (n == 0) {
    make_move();
    (void)jobs::write_job(bench_dir() / "size.job", false, jobs::kFormat541);
    n = fs::file_size(bench_dir() / "size.job");
  }
  return n;
}

void BM_StoreJob(benchmark::State& state) {
  make_move();
  const fs::path p = bench_dir() / "store.job";
  for (auto _ : state) {
    if (jobs::write_job(p, false, jobs::kFormat541) != 0) {
      state.SkipWithError("store failed");
      // Leaves before file_size below, which throws when there is no file.
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(p)));
}

void BM_ReadJob(benchmark::State& state) {
  make_move();
  const fs::path p = bench_dir() / "read.job";
  (void)jobs::write_job(p, false, jobs::kFormat541);
  for (auto _ : state) {
    // A new buffer each round puts its allocation in the time, as in BM_RawRead, so the ratio
    // compares like with like.
    std::vector<std::uint8_t> bytes;
    (void)storage::read_file_bytes(p, bytes, std::size_t{1} << 30);
    benchmark::DoNotOptimize(jobs::read_job(bytes, false, true));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(p)));
}

void BM_RawWrite(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(job_bytes(), 0x5a);
  const fs::path p = bench_dir() / "raw.bin";
  for (auto _ : state) benchmark::DoNotOptimize(storage::write_file_atomic(p, bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_RawRead(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(job_bytes(), 0x5a);
  const fs::path p = bench_dir() / "rawread.bin";
  (void)storage::write_file_atomic(p, bytes);
  for (auto _ : state) {
    std::vector<std::uint8_t> in;
    benchmark::DoNotOptimize(storage::read_file_bytes(p, in, std::size_t{1} << 30));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// Registered in pairs, so each job run comes right before the raw run it is measured against.
BENCHMARK(BM_StoreJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  // A job is streamed to its file: storing it costs about what writing its
  // bytes raw costs; reading decodes every waypoint, so it may cost more.
  goals.ratio_at_most("store a 10,000-waypoint job against a raw write", "BM_StoreJob", "time", "BM_RawWrite", "time",
                      1.5);
  goals.ratio_at_most("read a 10,000-waypoint job against a raw read", "BM_ReadJob", "time", "BM_RawRead", "time", 4.0);
  const int rc = goals.run(argc, argv);
  // With an error code remove_all reports a failure instead of throwing, so the result of the
  // goals is still returned.
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return rc;
}
