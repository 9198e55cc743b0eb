#pragma once
// Tick lateness figures shared by the tick benchmarks: median, 99th and
// 99.9th percentile, maximum and missed ticks of a run of lateness samples,
// and Debian's cyclictest run beside the tick being measured.
//
// Beside means at the same time, on the other of two processors, swapping
// processors every slice: the tick on one and cyclictest on the other for a
// slice, then the other way round, over the whole run. So both see the same
// machine, the same load and the same two processors. cyclictest keeps a
// histogram in 1 us steps and prints it at the end of each slice, so it
// writes nothing while it measures.

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tavix::bench {

struct Figures {
  std::size_t count = 0;
  double median_us = 0, p99_us = 0, p999_us = 0, max_us = 0;
  std::size_t missed = 0;
  bool ok = false;
};

// Figures of the wake-ups' lateness samples (microseconds). Missed ticks are
// the whole periods that wake-ups came late by: a wake-up 2.5 periods late
// missed two ticks. Both sides count them so: cyclictest skips the periods
// it overslept, and the tick loop runs the ticks it overslept at once, one
// after the other, without a wake-up between them, so those catch-up ticks
// are not wake-ups and give no lateness sample of their own (see
// WakeupLateness).
inline Figures summarise(std::vector<double> lat, double period_us) {
  Figures f;
  if (lat.empty()) return f;
  std::sort(lat.begin(), lat.end());
  f.count = lat.size();
  f.median_us = lat[lat.size() / 2];
  auto rank = [&](double q) {
    const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(lat.size()))) - 1;
    return lat[std::min(k, lat.size() - 1)];
  };
  f.p99_us = rank(0.99);
  f.p999_us = rank(0.999);
  f.max_us = lat.back();
  for (double v : lat) {
    if (v >= period_us) f.missed += static_cast<std::size_t>(v / period_us);
  }
  f.ok = true;
  return f;
}

inline std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The tick's lateness samples, one per wake-up: a tick that fell due before
// the previous tick started (the loop was behind and runs it at once, without
// sleeping) is a catch-up tick; it is counted, and its lateness is already in
// the late wake-up's sample as missed periods.
class WakeupLateness {
 public:
  explicit WakeupLateness(std::size_t expect) { us_.reserve(expect); }
  // At the start of each tick: when it fell due and when it started (ns).
  void tick(std::int64_t due_ns, std::int64_t started_ns) {
    const bool catch_up = seen_ && due_ns <= prev_started_ns_;
    seen_ = true;
    prev_started_ns_ = started_ns;
    if (catch_up) {
      ++catch_up_;
      return;
    }
    // Whole microseconds, as cyclictest counts.
    if (us_.size() < us_.capacity()) us_.push_back(std::floor(static_cast<double>(started_ns - due_ns) / 1000.0));
  }
  std::vector<double>& samples() { return us_; }
  std::size_t catch_up_ticks() const { return catch_up_; }

 private:
  std::vector<double> us_;
  std::int64_t prev_started_ns_ = 0;
  std::size_t catch_up_ = 0;
  bool seen_ = false;
};

// Longest lateness cyclictest's histogram holds in 1 us steps; later wake-ups
// are counted as overflows and taken at its maximum.
inline constexpr int kHistogramUs = 20000;

// One run of cyclictest: one thread at the FIFO priority and period, kept to
// `cpu`, for `seconds`. Appends its samples to `out`; false when it is not
// installed or fails.
inline bool cyclictest_slice(int fifo_priority, int period_us, int seconds, int cpu, std::vector<double>& out) {
  const std::string cmd = "cyclictest -t1 -m -q -p " + std::to_string(fifo_priority) + " -i " +
                          std::to_string(period_us) + " -a " + std::to_string(cpu) + " -D " +
                          std::to_string(seconds) + " -h " + std::to_string(kHistogramUs) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::vector<std::size_t> hist(kHistogramUs, 0);
  std::size_t overflows = 0;
  long max_us = 0;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    long bucket = 0, count = 0;
    if (line[0] != '#' && std::sscanf(line, "%ld %ld", &bucket, &count) == 2) {
      if (bucket >= 0 && bucket < kHistogramUs && count > 0) hist[static_cast<std::size_t>(bucket)] += static_cast<std::size_t>(count);
    } else if (std::strncmp(line, "# Max Latencies:", 16) == 0) {
      max_us = std::atol(line + 16);
    } else if (std::strncmp(line, "# Histogram Overflows:", 22) == 0) {
      overflows = static_cast<std::size_t>(std::atol(line + 22));
    }
  }
  const int rc = pclose(p);
  std::size_t total = overflows;
  for (std::size_t n : hist) total += n;
  if (rc != 0 || total == 0) return false;
  // Its first wake-up is its start-up, like the tick's first: leave it out
  // (the lowest bucket is the nearest the histogram can say which).
  bool dropped = false;
  for (std::size_t b = 0; b < hist.size(); ++b) {
    std::size_t n = hist[b];
    if (!dropped && n > 0) {
      --n;
      dropped = true;
    }
    out.insert(out.end(), n, static_cast<double>(b));
  }
  out.insert(out.end(), overflows, static_cast<double>(max_us));
  return true;
}

// The two processors of the measurement ("A,B"); false for anything else.
inline bool parse_cpus(const char* text, std::array<int, 2>& cpus) {
  int a = -1, b = -1;
  char tail = 0;
  if (std::sscanf(text, "%d,%d%c", &a, &b, &tail) != 2 || a < 0 || b < 0 || a == b || a >= CPU_SETSIZE ||
      b >= CPU_SETSIZE) {
    return false;
  }
  cpus = {a, b};
  return true;
}

// Keeps the calling thread on one processor; false when refused.
inline bool keep_to_cpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The processor the tick under measurement is to run on: set by the slices,
// applied by the tick's own thread (move_if_asked) between two ticks.
class TickCpu {
 public:
  void ask(int cpu) { wanted_.store(cpu); }
  // On the tick's thread: moves it when a new processor was asked for.
  void move_if_asked() {
    const int want = wanted_.load(std::memory_order_relaxed);
    if (want != current_) {
      current_ = want;
      (void)keep_to_cpu(want);
    }
  }

 private:
  std::atomic<int> wanted_{-1};
  int current_ = -1;
};

// Runs cyclictest beside the tick for `seconds` in slices of `slice_s`,
// swapping the two processors every slice (the tick starts on cpus[0]).
// cyclictest's samples of every slice are gathered in `cyclic`; false when
// cyclictest gave no figures.
inline bool run_beside(int fifo_priority, int period_us, int seconds, int slice_s, const std::array<int, 2>& cpus,
                       TickCpu& tick, std::vector<double>& cyclic) {
  bool ok = true;
  int k = 0;
  for (int done = 0; done < seconds; done += slice_s, ++k) {
    const int len = std::min(slice_s, seconds - done);
    const int tick_cpu = cpus[static_cast<std::size_t>(k % 2)];
    const int cyc_cpu = cpus[static_cast<std::size_t>((k + 1) % 2)];
    tick.ask(tick_cpu);
    if (!cyclictest_slice(fifo_priority, period_us, len, cyc_cpu, cyclic)) ok = false;
  }
  return ok && !cyclic.empty();
}

inline void print_row(const char* who, const Figures& f) {
  if (!f.ok) {
    std::printf("  %-12s no figures\n", who);
    return;
  }
  std::printf("  %-12s ticks %7zu  median %7.1f us  99%% %7.1f us  99.9%% %8.1f us  max %8.1f us  missed %zu\n", who,
              f.count, f.median_us, f.p99_us, f.p999_us, f.max_us, f.missed);
}

// Prints a measured figure beside its goal (figure <= goal); true when met.
inline bool goal_at_most(const char* what, double figure, double goal, const char* unit) {
  const bool met = figure <= goal;
  std::printf("  %-40s %9.2f%s   goal <= %.2f%s   %s\n", what, figure, unit, goal, unit, met ? "met" : "NOT MET");
  return met;
}

// Lateness ratio of the tick to cyclictest (0 when cyclictest's figure is 0).
inline double ratio(double ours, double ref) { return ref > 0 ? ours / ref : (ours > 0 ? 1e9 : 0.0); }

}  // namespace tavix::bench
