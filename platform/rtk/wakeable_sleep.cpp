#include "platform/rtk/wakeable_sleep.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace tavix::rtk {

namespace {

// The deadline of the calling thread's armed sleep, where the wake signal's
// handler can reach it. Initial-exec TLS: safe to touch in a signal handler.
thread_local timespec t_armed __attribute__((tls_model("initial-exec"))) = {};
// The calling thread's id, asked of the system once.
thread_local int t_tid __attribute__((tls_model("initial-exec"))) = 0;

extern "C" void on_wake_signal(int) {
  // A deadline at time 0 has passed: a sleep that has not started yet ends
  // as soon as it starts, one under way has been interrupted already.
  t_armed.tv_sec = 0;
  t_armed.tv_nsec = 0;
}

int wake_signal() { return SIGRTMIN + 3; }

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_wake_signal;
    sigemptyset(&sa.sa_mask);
    // Any other call the signal may land in (a spurious wake just after the
    // sleep ended) is restarted where the system can.
    sa.sa_flags = SA_RESTART;
    if (::sigaction(wake_signal(), &sa, nullptr) != 0) std::perror("rtk: wake signal");
  });
}

// Armed sleepers by thread id, so a process stop reaches each (from a signal
// handler too: no locks, no object pointers).
constexpr int kSlots = 64;
std::atomic<int> g_armed[kSlots];
std::atomic<bool> g_slot_used[kSlots];

int claim_slot() {
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (g_slot_used[i].compare_exchange_strong(free, true)) return i;
  }
  return -1;
}

void signal_thread(int tid) {
  if (tid != 0) (void)::syscall(SYS_tgkill, ::getpid(), tid, wake_signal());
}

}  // namespace

void wake_all_sleepers() {
  for (auto& tid : g_armed) signal_thread(tid.load());
}

WakeableSleep::WakeableSleep() : slot_(claim_slot()) {}

WakeableSleep::~WakeableSleep() {
  if (slot_ < 0) return;
  g_armed[slot_].store(0);
  g_slot_used[slot_].store(false);
}

std::atomic<int>& WakeableSleep::sleeper() { return slot_ >= 0 ? g_armed[slot_] : own_; }

bool WakeableSleep::enter() {
  install_handler();
  if (t_tid == 0) t_tid = static_cast<int>(::gettid());
  sleeper().store(t_tid);
  return slot_ >= 0;
}

void WakeableSleep::leave() { sleeper().store(0); }

void WakeableSleep::arm(Clock& clock, KernelTime deadline) {
  (void)enter();
  if (deadline == kNoDeadline) deadline = clock.now() + 10000ULL * 3600;  // an hour, then look again
  const std::uint64_t ns = deadline * kKernelTickUs * 1000ULL;
  t_armed.tv_sec = static_cast<time_t>(ns / 1000000000ULL);
  t_armed.tv_nsec = static_cast<long>(ns % 1000000000ULL);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void WakeableSleep::sleep(Clock& clock, KernelTime deadline) {
  if (dynamic_cast<MonotonicClock*>(&clock) == nullptr) {
    clock.sleep_until(deadline);
    return;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // EINTR: woken (or another signal): the caller looks again.
  (void)::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t_armed, nullptr);
}

void WakeableSleep::disarm() { leave(); }

void WakeableSleep::wake() { signal_thread(sleeper().load()); }

}  // namespace tavix::rtk
