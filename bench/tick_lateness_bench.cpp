// Tick lateness of the controller's tick thread, beside cyclictest's.
//
// Runs the tick loop (no boards, four dummy axes, the run-state machine on
// every tick) at 20 ms and at 1 ms on a real-time thread at the tick
// thread's priority, measures how late each tick starts after it fell due,
// then runs Debian's cyclictest at the same period and priority, and prints
// median, 99.9th percentile and maximum lateness and the missed ticks of
// both. A missed tick is one that started a whole period or more late.
//
//   tick_lateness_bench [--seconds N]   (default 60 s per period and tool)

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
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

Figures run_tick_thread(int period_ms, int seconds, bool& realtime) {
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

  std::vector<double> lateness;
  lateness.reserve(static_cast<std::size_t>(seconds) * 1000 / static_cast<std::size_t>(period_ms) + 16);
  constexpr std::int64_t kNsPerKernelTick = tavix::rtk::kKernelTickUs * 1000;
  loop.on_tick = [&](tavix::rtk::KernelTime due, tavix::rtk::KernelTime) {
    const double late_us = static_cast<double>(monotonic_ns() - static_cast<std::int64_t>(due) * kNsPerKernelTick) / 1000.0;
    if (lateness.size() < lateness.capacity()) lateness.push_back(late_us);
  };

  std::atomic<bool> stop{false};
  std::string error;
  auto thread = tavix::rtk::RtThread::create("TickTock", kTickPriority, 16238, [&] {
    loop.start();
    loop.run(stop);
  }, error);
  if (!thread) {
    std::fprintf(stderr, "cannot start the tick thread: %s\n", error.c_str());
    return {};
  }
  realtime = thread->realtime();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  thread->join();
  // The first tick falls due right at the start; leave it out like
  // cyclictest's own start-up.
  if (!lateness.empty()) lateness.erase(lateness.begin());
  return summarise(std::move(lateness), period_ms * 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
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

  int worst = 0;
  for (int period : {20, 1}) {
    bool realtime = false;
    const Figures ours = run_tick_thread(period, seconds, realtime);
    const Figures ref = tavix::bench::run_cyclictest(tavix::rtk::fifo_priority(kTickPriority), period * 1000, seconds);
    std::printf("period %d ms, %d s each, FIFO priority %d%s\n", period, seconds,
                tavix::rtk::fifo_priority(kTickPriority), realtime ? "" : " (not granted: normal scheduling)");
    print_row("TickTock", ours);
    print_row("cyclictest", ref);
    if (ours.ok && ref.ok) {
      const double ratio = ref.p999_us > 0 ? ours.p999_us / ref.p999_us : 0.0;
      const bool pass = ratio <= 1.2 && (period != 20 || ours.missed == 0);
      std::printf("  99.9%% ratio %.2f (target <= 1.20%s): %s\n", ratio, period == 20 ? ", no missed tick" : "",
                  pass ? "met" : "NOT met");
      if (!pass) worst = 1;
    }
  }
  return worst;
}
