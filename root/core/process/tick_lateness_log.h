#pragma once
// The tick thread's own lateness, kept while the process runs and written
// out when it ends: how long after the moment it fell due each tick's work
// began, in whole microseconds (as cyclictest counts its wake-ups), in a
// histogram of fixed size, so keeping it costs the tick two clock reads and
// one count and never the heap. A tick that fell due before the previous
// one started (the loop was behind and runs it at once) is a catch-up tick:
// counted, with no lateness of its own (its wait is in the late tick's).
//
// Written only when a file is named (KELDRUN_TICK_LATENESS for Keldrun), as
// text: "wakeups N", "catch_up N", "overflows N", "max_us N", then one line
// "<microseconds> <count>" for each microsecond that any tick was late by.

#include <array>
#include <cstdint>
#include <string>

namespace tavix::root {

class TickLatenessLog {
 public:
  // Lateness held microsecond by microsecond; later ones count as overflows.
  static constexpr int kHistogramUs = 20000;

  TickLatenessLog() { reset(); }
  // At the start of each tick: when it fell due and when it began (ns of
  // the monotonic clock). Tick thread.
  void tick(std::int64_t due_ns, std::int64_t started_ns);
  void reset();

  std::uint64_t wakeups() const { return wakeups_; }
  std::uint64_t catch_up() const { return catch_up_; }
  std::uint64_t count_at(int us) const { return us >= 0 && us < kHistogramUs ? bins_[static_cast<std::size_t>(us)] : 0; }
  std::uint64_t overflows() const { return overflows_; }
  std::int64_t max_us() const { return max_us_; }

  // The figures as text (above), into `path` through a temporary file
  // beside it; false with the reason when it could not be written.
  bool write(const std::string& path, std::string& error) const;

 private:
  std::array<std::uint32_t, kHistogramUs> bins_{};
  std::uint64_t wakeups_ = 0;
  std::uint64_t catch_up_ = 0;
  std::uint64_t overflows_ = 0;
  std::int64_t max_us_ = 0;
  std::int64_t prev_started_ns_ = 0;
  bool seen_ = false;
};

// The file the tick thread writes its lateness to when the process ends
// ("" writes none, the default). Set before the thread starts.
void set_tick_lateness_file(const std::string& path);

}  // namespace tavix::root
