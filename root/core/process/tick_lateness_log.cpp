#include "root/core/process/tick_lateness_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tavix::root {

void TickLatenessLog::reset() {
  // Every count written now: the pages are the process's before the first
  // tick needs them.
  bins_.fill(0);
  wakeups_ = catch_up_ = overflows_ = 0;
  max_us_ = 0;
  prev_started_ns_ = 0;
  seen_ = false;
}

void TickLatenessLog::tick(std::int64_t due_ns, std::int64_t started_ns) {
  const bool behind = seen_ && due_ns <= prev_started_ns_;
  seen_ = true;
  prev_started_ns_ = started_ns;
  if (behind) {
    ++catch_up_;
    return;
  }
  ++wakeups_;
  std::int64_t us = (started_ns - due_ns) / 1000;
  if (us < 0) us = 0;  // a clock read before the sleep's own end cannot be early
  if (us > max_us_) max_us_ = us;
  if (us < kHistogramUs) {
    ++bins_[static_cast<std::size_t>(us)];
  } else {
    ++overflows_;
  }
}

bool TickLatenessLog::write(const std::string& path, std::string& error) const {
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) {
    error = temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fprintf(f, "wakeups %llu\ncatch_up %llu\noverflows %llu\nmax_us %lld\n",
                         static_cast<unsigned long long>(wakeups_), static_cast<unsigned long long>(catch_up_),
                         static_cast<unsigned long long>(overflows_), static_cast<long long>(max_us_)) > 0;
  for (std::size_t us = 0; ok && us < bins_.size(); ++us) {
    if (bins_[us] != 0) ok = std::fprintf(f, "%zu %u\n", us, bins_[us]) > 0;
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    (void)std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace tavix::root
