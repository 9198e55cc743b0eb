// The controller's tick at 1 ms while it shoots a 32-axis move, beside
// cyclictest at the same period and priority.
//
// The core is composed as Keldrun composes it (curve and go-to evaluators,
// the planner as run planning, the tick-message processor, the dummy board
// pipe) and runs its tick loop on a real-time thread at the tick thread's
// priority: 32 dummy axes, each a fitted move of 600 segments, planned,
// made ready, started and shot for the whole measurement. Printed: tick
// lateness (median, 99.9th percentile, maximum, missed ticks) of the
// controller and of cyclictest, and the controller's own work per tick
// (99th percentile). Targets: lateness ratio (99.9th) at most 1.0, work
// under 50 us.
//
//   keldrun_shoot_bench [--seconds N]   (default 5 s, or TAVIX_BENCH_SECONDS;
//                                        the full measurement is 60 s)

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/lateness_figures.h"
#include "platform/rtk/thread.h"
#include "root/core/testing/core_run_test_support.h"

namespace {

using tavix::bench::Figures;
using tavix::bench::monotonic_ns;
namespace root = tavix::root;

constexpr int kTickPriority = 160;  // the tick thread's kernel priority
constexpr int kAxes = 32;
constexpr int kSegments = 600;

struct Result {
  Figures lateness;
  Figures work;
  std::size_t shooting_ticks = 0;
  bool realtime = false;
};

Result run_controller(int seconds) {
  Result out;
  tavix::rtk::MonotonicClock clock;
  auto core = std::make_unique<root::testing::InProcessCore>(clock);
  root::CoreState& s = core->s;
  s.reset();
  s.start_system(kAxes, kAxes / 4);
  s.run.r_runstate = root::rs::R_STOP;
  for (std::size_t w = 1; w <= 12; ++w) s.rec.rig.set_i32(w, -1);
  for (int a = 0; a < kAxes; ++a) {
    s.axes.axis[static_cast<std::size_t>(a)] = root::testing::run_axis();
    s.plan.movecurve[static_cast<std::size_t>(a)] = root::testing::run_curve_chain(a, kSegments);
  }
  core->engage(1.0f);
  root::MoveRecord m;
  m.set_f32(root::mvf::kStime, 0.0f);
  m.set_f32(root::mvf::kEtime, 1.0f);
  // Long enough to be shooting for the whole measurement after the pre-roll.
  const float movetime = static_cast<float>(seconds) + 5.0f;
  m.set_f32(root::mvp::kMovetime, movetime);
  m.set_f32(root::mvf::kFps, 25.0f);
  m.set_f32(root::mvp::kFramerate, 25.0f);
  m.set_f32(root::mvf::kMoveFrames, 25.0f * movetime);
  m.set_f32(root::mvp::kGotofac, 1.0f);
  m.set_i32(root::mvp::kMimicGranularity, 2);
  if (core->planner.setmovedata(m.b.data(), m.b.size()) != 0) {
    std::fprintf(stderr, "the move was not planned\n");
    return out;
  }
  // The rig stands at the pre-roll's start already: no go-to.
  for (int a = 0; a < kAxes; ++a) {
    const auto v = static_cast<std::int32_t>(s.plan.preroll[static_cast<std::size_t>(a)].startpos);
    for (int k = 0; k < root::kDemandHistory; ++k) s.axes.cmd(a, k) = v;
  }
  s.run.goto_ticks = 0;
  core->messages.post(root::TM_SETREADY);
  core->messages.post(root::TM_STARTMOVE);

  const std::size_t expect = static_cast<std::size_t>(seconds) * 1000 + 64;
  std::vector<double> lateness, work;
  lateness.reserve(expect);
  work.reserve(expect);
  std::int64_t started_ns = 0;
  std::size_t shooting = 0;
  constexpr std::int64_t kNsPerKernelTick = tavix::rtk::kKernelTickUs * 1000;
  core->loop.on_tick = [&](tavix::rtk::KernelTime due, tavix::rtk::KernelTime) {
    started_ns = monotonic_ns();
    if (lateness.size() < lateness.capacity()) {
      lateness.push_back(static_cast<double>(started_ns - static_cast<std::int64_t>(due) * kNsPerKernelTick) / 1000.0);
    }
  };
  core->loop.on_tick_done = [&] {
    if (work.size() < work.capacity()) work.push_back(static_cast<double>(monotonic_ns() - started_ns) / 1000.0);
    if (s.run.r_runstate == root::rs::R_RUNN) ++shooting;
  };

  std::atomic<bool> stop{false};
  std::string error;
  auto thread = tavix::rtk::RtThread::create("TickTock", kTickPriority, 16238, [&] {
    core->loop.start();
    core->loop.run(stop);
  }, error);
  if (!thread) {
    std::fprintf(stderr, "cannot start the tick thread: %s\n", error.c_str());
    return out;
  }
  out.realtime = thread->realtime();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  thread->join();
  if (!lateness.empty()) lateness.erase(lateness.begin());  // the first tick falls due at the start
  out.lateness = tavix::bench::summarise(std::move(lateness), 1000.0);
  out.work = tavix::bench::summarise(std::move(work), 1000.0);
  out.shooting_ticks = shooting;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  if (const char* env = std::getenv("TAVIX_BENCH_SECONDS")) seconds = std::atoi(env);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 1) seconds = 1;
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) std::fprintf(stderr, "mlockall failed: %s\n", std::strerror(errno));

  const Result ours = run_controller(seconds);
  const int fifo = tavix::rtk::fifo_priority(kTickPriority);
  const Figures ref = tavix::bench::run_cyclictest(fifo, 1000, seconds);
  std::printf("1 ms ticks, %d axes shooting, %d s each, FIFO priority %d%s\n", kAxes, seconds, fifo,
              ours.realtime ? "" : " (not granted: normal scheduling)");
  tavix::bench::print_row("Keldrun", ours.lateness);
  tavix::bench::print_row("cyclictest", ref);
  std::printf("  shooting for %zu of %zu ticks\n", ours.shooting_ticks, ours.work.count);
  int rc = 0;
  if (ours.work.ok) {
    const bool fast = ours.work.p99_us < 50.0;
    std::printf("  tick work: median %.1f us, 99%% %.1f us, max %.1f us (target 99%% < 50 us): %s\n",
                ours.work.median_us, ours.work.p99_us, ours.work.max_us, fast ? "met" : "NOT met");
    if (!fast) rc = 1;
  }
  if (ours.lateness.ok && ref.ok) {
    const double ratio = ref.p999_us > 0 ? ours.lateness.p999_us / ref.p999_us : 0.0;
    const bool pass = ratio <= 1.0;
    std::printf("  99.9%% lateness ratio %.2f (target <= 1.00): %s\n", ratio, pass ? "met" : "NOT met");
    if (!pass) rc = 1;
  } else {
    std::printf("  no lateness ratio (cyclictest %s)\n", ref.ok ? "ran" : "gave no figures");
  }
  return rc;
}
