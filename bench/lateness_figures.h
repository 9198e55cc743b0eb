#pragma once
// Tick lateness figures shared by the tick benchmarks: median, 99.9th
// percentile, maximum and missed ticks of a run of lateness samples, and the
// same figures from Debian's cyclictest at a period and priority.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavix::bench {

struct Figures {
  std::size_t count = 0;
  double median_us = 0, p99_us = 0, p999_us = 0, max_us = 0;
  std::size_t missed = 0;
  bool ok = false;
};

// Figures of the samples (microseconds); a missed tick is one a whole period
// or more late.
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
  f.missed = static_cast<std::size_t>(std::count_if(lat.begin(), lat.end(), [&](double v) { return v >= period_us; }));
  f.ok = true;
  return f;
}

inline std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// cyclictest on one thread at the FIFO priority and period for `seconds`;
// no figures when it is not installed or fails.
inline Figures run_cyclictest(int fifo_priority, int period_us, int seconds) {
  const int loops = static_cast<int>(static_cast<long long>(seconds) * 1000000 / period_us);
  const std::string cmd = "cyclictest -t1 -d0 -m -q -v -p " + std::to_string(fifo_priority) + " -i " +
                          std::to_string(period_us) + " -l " + std::to_string(loops) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::vector<double> lat;
  lat.reserve(static_cast<std::size_t>(loops));
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    int thread = 0, loop = 0, us = 0;
    if (std::sscanf(line, " %d: %d: %d", &thread, &loop, &us) == 3) lat.push_back(us);
  }
  const int rc = pclose(p);
  if (rc != 0 || lat.empty()) return {};
  lat.erase(lat.begin());  // its start-up, like the first tick of ours
  return summarise(std::move(lat), period_us);
}

inline void print_row(const char* who, const Figures& f) {
  if (!f.ok) {
    std::printf("  %-12s no figures\n", who);
    return;
  }
  std::printf("  %-12s ticks %7zu  median %8.1f us  99.9%% %8.1f us  max %8.1f us  missed %zu\n", who, f.count,
              f.median_us, f.p999_us, f.max_us, f.missed);
}

}  // namespace tavix::bench
