#pragma once
// A thread's sleep to an absolute deadline that other threads can cut short.
//
// The sleeping thread arms its sleep with the deadline, makes its last check
// for work, then sleeps: on the monotonic clock that is one clock_nanosleep
// with TIMER_ABSTIME, and nothing else wakes it before the deadline. wake()
// from another thread (after it has made its work visible) ends the sleep at
// once with a signal to the sleeper; the signal's handler also clears the
// armed deadline, so a wake that lands between the last check and the sleep
// itself ends the sleep as soon as it starts: none is lost. A stop of the
// process (request_stop) wakes every sleeper.
//
// On other clocks (virtual time in tests) the sleep is the clock's own
// sleep_until; the last check still runs first.

#include <atomic>

#include "platform/rtk/clock.h"

namespace tavix::rtk {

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
    arm(clock, deadline);
    if (!work_waiting() && !stop_requested()) sleep(clock, deadline);
    disarm();
  }

  // From another thread, once the work is visible to work_waiting(). Cheap
  // when nobody sleeps (one load); async-signal-safe.
  void wake();

  // For a thread that blocks in a system call other than the sleep (a
  // receive with a time-out): between enter() and leave() a wake, or a stop
  // of the process, interrupts the call with the signal (EINTR). Unlike the
  // sleep, a wake that comes between the caller's last check and the call
  // itself is not seen by the call: it runs to its own time-out, so use this
  // only for calls that have one. False from enter() when a stop could not
  // reach the thread (every slot of the process's table is taken).
  bool enter();
  void leave();

 private:
  void arm(Clock& clock, KernelTime deadline);
  void sleep(Clock& clock, KernelTime deadline);
  void disarm();
  std::atomic<int>& sleeper();

  int slot_ = -1;               // in the table of armed sleepers; -1: none free
  std::atomic<int> own_{0};     // the thread id while armed, when no slot was free
};

// Wakes every armed sleeper of the process (request_stop calls it).
// Async-signal-safe.
void wake_all_sleepers();

}  // namespace tavix::rtk
