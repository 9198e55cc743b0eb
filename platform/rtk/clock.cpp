#include "platform/rtk/clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/rtk/wakeable_sleep.h"

namespace tavix::rtk {

namespace {

constexpr std::uint64_t kNsPerTick = kKernelTickUs * 1000ULL;

MonotonicClock g_monotonic;
std::atomic<Clock*> g_clock{nullptr};

struct StopEvent {
  std::atomic<bool> raised{false};
  int fd = -1;
  StopEvent() {
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) std::perror("rtk: eventfd for the stop event");
  }
  ~StopEvent() {
    if (fd >= 0) ::close(fd);
  }
};

StopEvent& stop_event() {
  static StopEvent ev;
  return ev;
}

// Waits on fd and the stop event with poll(); timeout_ms < 0 waits for ever.
WaitResult poll_two(int fd, short events, int timeout_ms) {
  pollfd fds[2] = {{fd, events, 0}, {stop_event().fd, POLLIN, 0}};
  const nfds_t n = stop_event().fd >= 0 ? 2 : 1;
  const int rc = ::poll(fds, n, timeout_ms);
  if (rc < 0) return errno == EINTR ? WaitResult::Timeout : WaitResult::Error;
  if (n == 2 && (fds[1].revents & POLLIN)) return WaitResult::Stopped;
  if (rc == 0) return WaitResult::Timeout;
  if (fds[0].revents & (events | POLLERR | POLLHUP)) return WaitResult::Ready;
  if (fds[0].revents & POLLNVAL) return WaitResult::Error;
  return WaitResult::Timeout;
}

}  // namespace

KernelTime deadline_after_ms(Clock& clock, int timeout_ms) {
  if (timeout_ms < 0) return kNoDeadline;
  return clock.now() + static_cast<KernelTime>(timeout_ms) * kTicksPerMs;
}

KernelTime MonotonicClock::now() {
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;  // cannot fail for this clock id
  return (static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL +
          static_cast<std::uint64_t>(ts.tv_nsec)) / kNsPerTick;
}

void MonotonicClock::sleep_until(KernelTime deadline) {
  if (deadline == kNoDeadline) deadline = now() + 10000ULL * 3600;  // an hour, then look again
  const std::uint64_t ns = deadline * kNsPerTick;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000ULL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000ULL);
  // clock_nanosleep returns the error number itself, not -1.
  int rc;
  do {
    rc = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  } while (rc == EINTR);
}

WaitResult MonotonicClock::wait_fd(int fd, short events, KernelTime deadline) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline != kNoDeadline) {
      const KernelTime t = now();
      const KernelTime left = deadline > t ? deadline - t : 0;
      // Round up so a wait never ends before its deadline.
      timeout_ms = static_cast<int>((left + kTicksPerMs - 1) / kTicksPerMs);
    }
    const WaitResult r = poll_two(fd, events, timeout_ms);
    if (r != WaitResult::Timeout) return r;
    if (deadline != kNoDeadline && now() >= deadline) return WaitResult::Timeout;
  }
}

void VirtualClock::sleep_until(KernelTime deadline) {
  sleeps_.fetch_add(1);
  KernelTime t = now_.load();
  while (deadline != kNoDeadline && t < deadline && !now_.compare_exchange_weak(t, deadline)) {
  }
  std::this_thread::yield();
}

WaitResult VirtualClock::wait_fd(int fd, short events, KernelTime deadline) {
  const WaitResult r = poll_two(fd, events, 0);
  if (r != WaitResult::Timeout) return r;
  if (deadline == kNoDeadline) return poll_two(fd, events, -1);
  sleep_until(deadline);
  return WaitResult::Timeout;
}

Clock& system_clock() {
  Clock* c = g_clock.load();
  return c ? *c : g_monotonic;
}

void set_system_clock(Clock* clock) { g_clock.store(clock); }

void request_stop() {
  StopEvent& ev = stop_event();
  ev.raised.store(true);
  if (ev.fd >= 0) {
    const std::uint64_t one = 1;
    if (::write(ev.fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one) && errno != EAGAIN) {
      std::perror("rtk: raising the stop event");
    }
  }
  wake_all_sleepers();
}

bool stop_requested() { return stop_event().raised.load(); }

int stop_event_fd() { return stop_event().fd; }

void reset_stop() {
  StopEvent& ev = stop_event();
  ev.raised.store(false);
  if (ev.fd >= 0) {
    std::uint64_t v = 0;
    // EAGAIN: the event was not raised; nothing to drain.
    if (::read(ev.fd, &v, sizeof v) < 0 && errno != EAGAIN) std::perror("rtk: lowering the stop event");
  }
}

}  // namespace tavix::rtk
