// Tick lateness of the controller's tick thread, beside cyclictest's.
//
// Runs the tick loop (no boards, four dummy axes, the run-state machine on
// every tick) at 20 ms and at 1 ms on a real-time thread at the tick
// thread's priority, measures how late each tick starts after it fell due,
// and runs Debian's cyclictest beside it at the same period and priority the
// whole time: on the other of two processors, the two swapping processors
// every slice (lateness_figures.h). Printed for both: median, 99th and
// 99.9th percentile and maximum lateness of the wake-ups, and missed ticks
// (whole periods a wake-up came late by). Goals, each period: 99.9th
// percentile at most 1.2 times cyclictest's, median at most 1.2 times
// cyclictest's, and at 20 ms no missed tick. Exits 1 when a figure misses
// its goal.
//
//   tick_lateness_bench [--seconds N] [--cpus A,B] [--slice S]
//     N: seconds per period (default 60); A,B: the two processors (default
//     6,7); S: seconds a slice (default 5).

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/lateness_figures.h"
#include "platform/rtk/clock.h"
#include "platform/rtk/thread.h"
#include "root/core/tick/dummy_pipe.h"
#include "root/core/tick/tick_loop.h"

namespace {

using tavix::bench::Figures;
using tavix::bench::monotonic_ns;
using tavix::bench::print_row;
using tavix::bench::summarise;
using tavix::root::CoreState;

// The tick thread's kernel priority (lower is higher).
constexpr int kTickPriority = 160;

struct Run {
  Figures ours;
  Figures cyclic;
  std::size_t catch_up = 0;
  bool realtime = false;
};

Run run_tick_thread(int period_ms, int seconds, const std::array<int, 2>& cpus, int slice_s) {
  static CoreState s;  // large: keep it off the stack
  s.reset();
  s.start_system(4, 1);
  for (auto& a : s.axes.axis) {
    a.pipe = tavix::root::kPipeDummy;
    a.type = 1;
  }
  s.timing.tick_ms = static_cast<float>(period_ms);
  s.timing.ticks_per_second = 1000.0f / static_cast<float>(period_ms);
  s.timing.r_ticktime = static_cast<float>(period_ms) / 1000.0f;
  s.timing.engaged = 1;
  s.run.r_runstate = tavix::root::rs::R_STOP;

  tavix::rtk::MonotonicClock clock;
  tavix::root::NoBoardLink link;
  tavix::root::DummyPipe pipe(link);
  tavix::root::NoTickMessages messages;
  tavix::root::RunSeams seams;
  tavix::root::TickTock loop(s, seams, pipe, messages, clock);

  const std::size_t expect = static_cast<std::size_t>(seconds) * 1000 / static_cast<std::size_t>(period_ms) + 16;
  tavix::bench::WakeupLateness lateness(expect);
  tavix::bench::TickCpu tick_cpu;
  tick_cpu.ask(cpus[0]);
  constexpr std::int64_t kNsPerKernelTick = tavix::rtk::kKernelTickUs * 1000;
  std::atomic<bool> beside{true};
  loop.on_tick = [&](tavix::rtk::KernelTime due, tavix::rtk::KernelTime) {
    // Only while cyclictest runs beside it.
    if (beside.load(std::memory_order_relaxed)) lateness.tick(static_cast<std::int64_t>(due) * kNsPerKernelTick, monotonic_ns());
  };
  loop.on_tick_done = [&] { tick_cpu.move_if_asked(); };

  std::atomic<bool> stop{false};
  std::string error;
  auto thread = tavix::rtk::RtThread::create("TickTock", kTickPriority, 16238, [&] {
    tick_cpu.move_if_asked();
    loop.start();
    loop.run(stop);
  }, error);
  Run out;
  if (!thread) {
    std::fprintf(stderr, "cannot start the tick thread: %s\n", error.c_str());
    return out;
  }
  out.realtime = thread->realtime();
  std::vector<double> cyclic;
  cyclic.reserve(expect);
  const bool cyclic_ok = tavix::bench::run_beside(tavix::rtk::fifo_priority(kTickPriority), period_ms * 1000, seconds,
                                                  slice_s, cpus, tick_cpu, cyclic);
  beside = false;
  stop = true;
  thread->join();
  // The first tick falls due right at the start; leave it out like
  // cyclictest's own start-up.
  std::vector<double>& late = lateness.samples();
  if (!late.empty()) late.erase(late.begin());
  out.ours = summarise(std::move(late), period_ms * 1000.0);
  out.catch_up = lateness.catch_up_ticks();
  if (cyclic_ok) out.cyclic = summarise(std::move(cyclic), period_ms * 1000.0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  int slice_s = 5;
  std::array<int, 2> cpus{6, 7};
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

  bool met = true;
  for (int period : {20, 1}) {
    const Run r = run_tick_thread(period, seconds, cpus, slice_s);
    std::printf("period %d ms, %d s, FIFO priority %d%s, beside cyclictest on processors %d and %d (swapped every %d s)\n",
                period, seconds, tavix::rtk::fifo_priority(kTickPriority),
                r.realtime ? "" : " (not granted: normal scheduling)", cpus[0], cpus[1], slice_s);
    print_row("TickTock", r.ours);
    print_row("cyclictest", r.cyclic);
    std::printf("  %zu catch-up ticks (run at once after a late wake-up)\n", r.catch_up);
    if (r.ours.ok && r.cyclic.ok) {
      using tavix::bench::ratio;
      met &= tavix::bench::goal_at_most("lateness ratio to cyclictest, 99.9th", ratio(r.ours.p999_us, r.cyclic.p999_us),
                                        1.2, "");
      met &= tavix::bench::goal_at_most("lateness ratio to cyclictest, median",
                                        ratio(r.ours.median_us, r.cyclic.median_us), 1.2, "");
    } else {
      std::printf("  no lateness ratio (cyclictest %s)\n", r.cyclic.ok ? "ran" : "gave no figures");
    }
    if (period == 20 && r.ours.ok) met &= tavix::bench::goal_at_most("missed ticks", static_cast<double>(r.ours.missed), 0.0, "");
  }
  return met ? 0 : 1;
}
