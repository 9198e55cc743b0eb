// The controller's tick at 1 ms while it shoots a 32-axis move, beside
// cyclictest at the same period and priority.
//
// The core is composed as Keldrun composes it (curve and go-to evaluators,
// the planner as run planning, the tick-message processor, the dummy board
// pipe) and runs its tick loop on a real-time thread at the tick thread's
// priority: 32 dummy axes, each a fitted move of 600 segments, planned,
// made ready, started and shot for the whole measurement. cyclictest runs
// beside it the whole time: on the other of two processors, the two
// swapping processors every slice (lateness_figures.h).
//
// Printed for both: lateness of the wake-ups (median, 99th and 99.9th
// percentile, maximum) and missed ticks (whole periods a wake-up came late
// by); for the controller also its own work per tick and its catch-up
// ticks.
// Goals: 99.9th percentile at most cyclictest's, median at most 1.2 times
// cyclictest's, tick work 99th percentile under 50 us. The program exits 1
// when a figure it measured misses its goal.
//
//   keldrun_shoot_bench [--seconds N] [--cpus A,B] [--slice S]
//     N: seconds of measurement (default 5, or TAVIX_BENCH_SECONDS; the
//        full measurement is 60); A,B: the two processors (default 6,7);
//     S: seconds a slice (default 5).

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cmath>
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
  Figures cyclic;
  Figures work;
  std::size_t shooting_ticks = 0;
  std::size_t ticks = 0;
  std::size_t catch_up = 0;
  bool realtime = false;
};

Result run_controller(int seconds, const std::array<int, 2>& cpus, int slice_s) {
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
  m.set_f32(tavix::mvd::r_stime, 0.0f);
  m.set_f32(tavix::mvd::r_etime, 1.0f);
  // Long enough to be shooting for the whole measurement after the pre-roll.
  const float movetime = static_cast<float>(seconds) + 5.0f;
  m.set_f32(tavix::mvd::r_movetime, movetime);
  m.set_f32(tavix::mvd::r_fps, 25.0f);
  m.set_f32(tavix::mvd::r_framerate, 25.0f);
  m.set_f32(tavix::mvd::r_moveframes, 25.0f * movetime);
  m.set_f32(tavix::mvd::gotofac, 1.0f);
  m.set_i32(tavix::mvd::mimic_granularity, 2);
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
  tavix::bench::WakeupLateness lateness(expect);
  std::vector<double> work;
  work.reserve(expect);
  std::int64_t started_ns = 0;
  std::size_t shooting = 0;
  std::size_t ticks = 0;
  std::atomic<bool> beside{true};
  tavix::bench::TickCpu tick_cpu;
  tick_cpu.ask(cpus[0]);
  constexpr std::int64_t kNsPerKernelTick = tavix::rtk::kKernelTickUs * 1000;
  core->loop.on_tick = [&](tavix::rtk::KernelTime due, tavix::rtk::KernelTime) {
    started_ns = monotonic_ns();
    // Only while cyclictest runs beside it.
    if (beside.load(std::memory_order_relaxed)) lateness.tick(static_cast<std::int64_t>(due) * kNsPerKernelTick, started_ns);
  };
  core->loop.on_tick_done = [&] {
    if (!beside.load(std::memory_order_relaxed)) return;
    ++ticks;
    if (work.size() < work.capacity()) work.push_back(static_cast<double>(monotonic_ns() - started_ns) / 1000.0);
    if (s.run.r_runstate == root::rs::R_RUNN) ++shooting;
    // Between ticks: the slices move the tick to the other processor.
    tick_cpu.move_if_asked();
  };

  std::atomic<bool> stop{false};
  std::string error;
  auto thread = tavix::rtk::RtThread::create("TickTock", kTickPriority, 16238, [&] {
    tick_cpu.move_if_asked();
    core->loop.start();
    core->loop.run(stop);
  }, error);
  if (!thread) {
    std::fprintf(stderr, "cannot start the tick thread: %s\n", error.c_str());
    return out;
  }
  out.realtime = thread->realtime();
  std::vector<double> cyclic;
  cyclic.reserve(expect);
  const bool cyclic_ok = tavix::bench::run_beside(tavix::rtk::fifo_priority(kTickPriority), 1000, seconds, slice_s,
                                                  cpus, tick_cpu, cyclic);
  beside = false;
  stop = true;
  thread->join();
  std::vector<double>& late = lateness.samples();
  if (!late.empty()) late.erase(late.begin());  // the first tick falls due at the start
  out.lateness = tavix::bench::summarise(std::move(late), 1000.0);
  out.catch_up = lateness.catch_up_ticks();
  if (cyclic_ok) out.cyclic = tavix::bench::summarise(std::move(cyclic), 1000.0);
  out.work = tavix::bench::summarise(std::move(work), 1000.0);
  out.shooting_ticks = shooting;
  out.ticks = ticks;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  int slice_s = 5;
  std::array<int, 2> cpus{6, 7};
  if (const char* env = std::getenv("TAVIX_BENCH_SECONDS")) seconds = std::atoi(env);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--slice") == 0 && i + 1 < argc) {
      slice_s = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--cpus") == 0 && i + 1 < argc && tavix::bench::parse_cpus(argv[i + 1], cpus)) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--cpus A,B] [--slice S]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 1) seconds = 1;
  if (slice_s < 1) slice_s = 1;
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) std::fprintf(stderr, "mlockall failed: %s\n", std::strerror(errno));

  const Result ours = run_controller(seconds, cpus, slice_s);
  const int fifo = tavix::rtk::fifo_priority(kTickPriority);
  std::printf("1 ms ticks, %d axes shooting, %d s, FIFO priority %d%s, beside cyclictest on processors %d and %d "
              "(swapped every %d s)\n",
              kAxes, seconds, fifo, ours.realtime ? "" : " (not granted: normal scheduling)", cpus[0], cpus[1],
              slice_s);
  tavix::bench::print_row("Keldrun", ours.lateness);
  tavix::bench::print_row("cyclictest", ours.cyclic);
  std::printf("  shooting for %zu of %zu ticks; %zu catch-up ticks (run at once after a late wake-up)\n",
              ours.shooting_ticks, ours.ticks, ours.catch_up);
  bool met = true;
  if (ours.work.ok) {
    std::printf("  tick work: median %.1f us, max %.1f us\n", ours.work.median_us, ours.work.max_us);
    met &= tavix::bench::goal_at_most("tick work, 99th percentile", ours.work.p99_us, 50.0, " us");
  }
  if (ours.lateness.ok && ours.cyclic.ok) {
    using tavix::bench::ratio;
    met &= tavix::bench::goal_at_most("lateness ratio to cyclictest, 99.9th", ratio(ours.lateness.p999_us, ours.cyclic.p999_us),
                                      1.0, "");
    met &= tavix::bench::goal_at_most("lateness ratio to cyclictest, median",
                                      ratio(ours.lateness.median_us, ours.cyclic.median_us), 1.2, "");
  } else {
    std::printf("  no lateness ratio (cyclictest %s)\n", ours.cyclic.ok ? "ran" : "gave no figures");
  }
  return met ? 0 : 1;
}
