/*
 * Keeps the core's threads in one list so that they can be stopped and joined together. Each start
 * goes through begin_core_thread(), and flags in ThreadState guard the tick and serial threads
 * against a second start. A stop takes the list, raises the stop event, joins, and clears the
 * event for the next run. The mutex is never held while a thread is joined or a loop runs.
 */
#include "root/builtin/threads.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtk/clock.h"
#include "root/builtin/root_out.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/handoff/ticktock_thread.h"

namespace tavix::builtin {

namespace {

struct ThreadState {
  std::mutex mutex;
  std::vector<std::thread> threads;
  bool tick_running = false;
  bool serial_started = false;
  std::function<void()> serial_loop;
  std::atomic<bool> serial_flag{false};
};

// Never destroyed: a program that ends without stopping the core must not
// end in the destructor of a thread that still runs.
ThreadState& state() {
  static ThreadState* s = new ThreadState;
  return *s;
}

}  // namespace

void begin_core_thread(std::function<void()> body) {
  ThreadState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.threads.emplace_back(std::move(body));
}

bool win_start_tick_thread() {
  ThreadState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.tick_running) return true;
    s.tick_running = true;
  }
  // Called after the lock is released, because begin_core_thread() takes the same mutex, which is
  // not recursive.
  begin_core_thread([] { root::ticktock_thread(root::tick_handoff(), rtk::system_clock()); });
  return true;
}

bool tick_thread_running() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().tick_running;
}

void set_serial_loop(std::function<void()> loop) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().serial_loop = std::move(loop);
}

bool win_start_serial_thread() {
  ThreadState& s = state();
  std::function<void()> loop;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // serial_started stays set after the loop returns and after a stop, so only
    // reset_core_threads() allows another start.
    if (s.serial_started || !s.serial_loop) return false;
    s.serial_started = true;
    loop = s.serial_loop;
  }
  begin_core_thread([loop, &s] {
    s.serial_flag.store(true);
    loop();
    s.serial_flag.store(false);
  });
  return true;
}

bool serial_thread_flag() { return state().serial_flag.load(); }

void stop_core_threads() {
  ThreadState& s = state();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Moved out first, so that a thread which still needs the mutex on its way out cannot block
    // the join.
    threads.swap(s.threads);
  }
  if (threads.empty()) return;
  // Every wait of the kernel layer ends on the stop event, so each loop returns.
  rtk::request_stop();
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  // Cleared only after the joins, or a slow loop could miss the stop and run on.
  rtk::reset_stop();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.tick_running = false;
}

void reset_core_threads() {
  stop_core_threads();
  ThreadState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.tick_running = false;
  s.serial_started = false;
  s.serial_loop = nullptr;
  s.serial_flag.store(false);
}

}  // namespace tavix::builtin
