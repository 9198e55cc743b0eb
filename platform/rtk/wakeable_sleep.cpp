#include "platform/rtk/wakeable_sleep.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

namespace tavix::rtk {

namespace {

// The calling thread's id, asked of the system once.
thread_local int t_tid __attribute__((tls_model("initial-exec"))) = 0;
// Whether the calling thread has made sure the interrupt signal reaches it.
thread_local bool t_unblocked __attribute__((tls_model("initial-exec"))) = false;

// The interrupt's handler does nothing: its only work is to end the blocking
// call it lands in with EINTR.
extern "C" void on_wake_signal(int) {}

int wake_signal() { return SIGRTMIN + 3; }

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_wake_signal;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART: a receive with a time-out ends with EINTR.
    sa.sa_flags = 0;
    if (::sigaction(wake_signal(), &sa, nullptr) != 0) std::perror("rtk: wake signal");
  });
}

// A thread may have been started with signals blocked (its parent's mask):
// the interrupt is let through on the thread that waits for it.
void unblock_wake_signal() {
  if (t_unblocked) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, wake_signal());
  (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  t_unblocked = true;
}

// Sleepers by slot, so a process stop reaches each (from a signal handler
// too: no locks, no object pointers).
constexpr int kSlots = 64;
SleeperState g_sleepers[kSlots];
std::atomic<bool> g_slot_used[kSlots];

int claim_slot() {
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (g_slot_used[i].compare_exchange_strong(free, true)) return i;
  }
  return -1;
}

void interrupt_thread(int tid) {
  if (tid == 0) return;
  if (::syscall(SYS_tgkill, ::getpid(), tid, wake_signal()) != 0 && errno != ESRCH) {
    // Said once: the blocked calls still end at their own time-outs.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
      static const char text[] = "rtk: a blocked call could not be interrupted (tgkill refused)\n";
      (void)!::write(2, text, sizeof text - 1);
    }
  }
}

void wake_state(SleeperState& s) {
  s.wakes.fetch_add(1);
  if (s.asleep.load() != 0) {
    (void)::syscall(SYS_futex, &s.wakes, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
  }
}

}  // namespace

void wake_all_sleepers() {
  for (auto& s : g_sleepers) {
    wake_state(s);
    interrupt_thread(s.tid.load());
  }
}

WakeableSleep::WakeableSleep() : slot_(claim_slot()), state_(slot_ >= 0 ? &g_sleepers[slot_] : &own_) {}

WakeableSleep::~WakeableSleep() {
  if (slot_ < 0) return;
  g_sleepers[slot_].tid.store(0);
  g_sleepers[slot_].asleep.store(0);
  g_slot_used[slot_].store(false);
}

bool WakeableSleep::enter() {
  install_handler();
  unblock_wake_signal();
  if (t_tid == 0) t_tid = static_cast<int>(::gettid());
  state_->tid.store(t_tid);
  return slot_ >= 0;
}

void WakeableSleep::leave() { state_->tid.store(0); }

std::uint32_t WakeableSleep::arm() {
  // Marked asleep before the count is read: a waker that bumps the count
  // after this read sees the mark and wakes the futex; one that bumped it
  // before has its work seen by the last check.
  state_->asleep.store(1);
  return state_->wakes.load();
}

void WakeableSleep::sleep(Clock& clock, KernelTime deadline, std::uint32_t seen) {
  if (dynamic_cast<MonotonicClock*>(&clock) == nullptr) {
    clock.sleep_until(deadline);
    return;
  }
  if (deadline == kNoDeadline) deadline = clock.now() + 10000ULL * 3600;  // an hour, then look again
  const std::uint64_t ns = deadline * kKernelTickUs * 1000ULL;
  timespec at{};
  at.tv_sec = static_cast<time_t>(ns / 1000000000ULL);
  at.tv_nsec = static_cast<long>(ns % 1000000000ULL);
  // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock. It
  // returns at once when the count moved since arm() (EAGAIN); EINTR or a
  // spurious return: the caller looks again.
  (void)::syscall(SYS_futex, &state_->wakes, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, &at, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
}

void WakeableSleep::disarm() { state_->asleep.store(0); }

void WakeableSleep::wake() {
  wake_state(*state_);
  interrupt_thread(state_->tid.load());
}

}  // namespace tavix::rtk
