#pragma once
// Kernel time. The controller counts time in kernel ticks of 100 microseconds
// (its millisecond clock is the tick count divided by 10). Every sleep and
// every wait with a time-out goes through a Clock, so tests can run time-outs
// on virtual time instead of the wall clock.

#include <atomic>
#include <cstdint>

namespace tavix::rtk {

// Length of one kernel tick.
inline constexpr std::uint32_t kKernelTickUs = 100;
inline constexpr std::uint64_t kTicksPerMs = 1000 / kKernelTickUs;

// Kernel time in kernel ticks since an arbitrary start.
using KernelTime = std::uint64_t;

enum class WaitResult { Ready, Timeout, Stopped, Error };

class Clock {
 public:
  virtual ~Clock() = default;
  // Kernel time now, in kernel ticks.
  virtual KernelTime now() = 0;
  // Sleeps until the absolute deadline (returns at once when it has passed).
  virtual void sleep_until(KernelTime deadline) = 0;
  // Waits until fd has one of the poll events, the deadline passes or the
  // process stop event fires (kernel ticks; kNoDeadline waits for ever).
  virtual WaitResult wait_fd(int fd, short events, KernelTime deadline) = 0;

  void sleep_ticks(std::uint64_t n) { sleep_until(now() + n); }
};

inline constexpr KernelTime kNoDeadline = ~KernelTime{0};

// The deadline ms milliseconds from now; a negative time-out means never.
KernelTime deadline_after_ms(Clock& clock, int timeout_ms);

// CLOCK_MONOTONIC with absolute-deadline sleeps (clock_nanosleep TIMER_ABSTIME).
class MonotonicClock final : public Clock {
 public:
  KernelTime now() override;
  void sleep_until(KernelTime deadline) override;
  WaitResult wait_fd(int fd, short events, KernelTime deadline) override;
};

// Virtual time for tests: time moves only when someone sleeps or waits. A
// sleep jumps to its deadline; a wait looks once and, when nothing is ready,
// jumps to its deadline and reports the time-out. Safe to share between
// threads: each sleep also yields, so a thread that is polling lets its peer run.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(KernelTime start = 0) : now_(start) {}
  KernelTime now() override { return now_.load(); }
  void sleep_until(KernelTime deadline) override;
  WaitResult wait_fd(int fd, short events, KernelTime deadline) override;
  // Moves time on by n kernel ticks.
  void advance(std::uint64_t n) { now_.fetch_add(n); }
  // Number of sleeps taken so far (what polling loops count).
  std::uint64_t sleeps() const { return sleeps_.load(); }

 private:
  std::atomic<KernelTime> now_;
  std::atomic<std::uint64_t> sleeps_{0};
};

// The process's clock (a MonotonicClock unless replaced).
Clock& system_clock();
// Replaces the process's clock (nullptr restores the monotonic one). Tests only.
void set_system_clock(Clock* clock);

// Process stop event: once raised, every wait through a Clock returns Stopped,
// so threads blocked in the kernel layer wind down for an orderly end.
void request_stop();
bool stop_requested();
int stop_event_fd();
// Lowers the stop event again (tests that stop and restart in one process).
void reset_stop();

}  // namespace tavix::rtk
