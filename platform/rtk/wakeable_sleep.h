#pragma once
// A thread's sleep to an absolute deadline that other threads can cut short.
//
// The sleeping thread arms its sleep (it marks itself asleep and notes the
// wake count), makes its last check for work, then sleeps: on the monotonic
// clock that is one futex wait with an absolute deadline, ended early only by
// a wake. wake() from another thread (after it has made its work visible)
// bumps the wake count and, when the sleeper is marked, wakes the futex. A
// wake that lands between the last check and the wait itself has changed the
// count, so the wait returns at once: none is lost. Nothing here rests on
// signals, so a thread that blocks every signal sleeps and wakes the same. A
// stop of the process (request_stop) wakes every sleeper.
//
// On other clocks (virtual time in tests) the sleep is the clock's own
// sleep_until; the last check still runs first.

#include <atomic>
#include <cstdint>

#include "platform/rtk/clock.h"

namespace tavix::rtk {

// One sleeper's shared state: the wake count the futex waits on, whether the
// sleeper is in (or about to enter) its wait, and the thread to interrupt
// while it blocks in another call (enter/leave).
struct SleeperState {
  std::atomic<std::uint32_t> wakes{0};
  std::atomic<int> asleep{0};
  std::atomic<int> tid{0};
};

class WakeableSleep {
 public:
  WakeableSleep();
  ~WakeableSleep();
  WakeableSleep(const WakeableSleep&) = delete;
  WakeableSleep& operator=(const WakeableSleep&) = delete;

  // On the sleeping thread: sleeps until the deadline unless work_waiting()
  // is true after the sleep is armed, or until wake(). Returns early also
  // when the process stops or any other signal arrives: callers look again.
  template <class Check>
  void sleep_until(Clock& clock, KernelTime deadline, Check work_waiting) {
    const std::uint32_t seen = arm();
    if (!work_waiting() && !stop_requested()) sleep(clock, deadline, seen);
    disarm();
  }

  // From another thread, once the work is visible to work_waiting(). One
  // atomic add and one load when nobody sleeps; async-signal-safe.
  void wake();

  // For a thread that blocks in a system call other than the sleep (a
  // receive with a time-out): between enter() and leave() a wake, or a stop
  // of the process, interrupts the call with a signal (EINTR). Unlike the
  // sleep, a wake that comes between the caller's last check and the call
  // itself is not seen by the call: it runs to its own time-out, so use this
  // only for calls that have one. False from enter() when a stop could not
  // reach the thread (every slot of the process's table is taken).
  bool enter();
  void leave();

 private:
  std::uint32_t arm();
  void sleep(Clock& clock, KernelTime deadline, std::uint32_t seen);
  void disarm();

  int slot_ = -1;       // in the process's table of sleepers; -1: none free
  SleeperState own_;    // used when no slot was free (a stop cannot reach it)
  SleeperState* state_;
};

// Wakes every sleeper of the process, and interrupts every thread between
// enter() and leave() (request_stop calls it). Async-signal-safe.
void wake_all_sleepers();

}  // namespace tavix::rtk
