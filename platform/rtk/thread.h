#pragma once
// Kernel threads with names and priorities. Priorities use the kernel's scale,
// 0 to 255 with a lower number a higher priority; they map onto SCHED_FIFO
// when the process may use it, else the thread runs under normal scheduling
// and the process prints one warning line.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/rtk/object.h"

namespace tavix::rtk {

// The kernel priority scale.
inline constexpr int kLowestPriority = 255;

// The SCHED_FIFO priority (1..99) for a kernel priority (0..255); the order is
// kept: a lower kernel number gives a higher FIFO priority.
int fifo_priority(int kernel_priority);

// Sets the process's highest allowed priority (a kernel number): threads asking
// for a higher one (a lower number) get this one.
void set_max_priority(int kernel_priority);
int max_priority();

class RtThread final : public Object {
 public:
  // Starts body on a new thread named name (cut to 15 characters for the
  // system) at the kernel priority. stack_bytes is the kernel's figure; the
  // thread gets at least 256 KiB, which the C library needs for formatting.
  static std::unique_ptr<RtThread> create(const std::string& name, int priority, std::size_t stack_bytes,
                                          std::function<void()> body, std::string& error);
  ~RtThread() override;  // waits for the body to return
  RtThread(const RtThread&) = delete;
  RtThread& operator=(const RtThread&) = delete;

  ObjectKind kind() const override { return ObjectKind::Thread; }
  const std::string& name() const { return name_; }
  int priority() const { return priority_; }
  // True when the thread runs under SCHED_FIFO.
  bool realtime() const { return realtime_; }
  // True when called on this thread.
  bool is_current() const;
  // Waits for the body to return (once; later calls return at once).
  void join();

 private:
  RtThread() = default;
  std::string name_;
  int priority_ = 0;
  bool realtime_ = false;
  pthread_t handle_{};
  bool joinable_ = false;
  std::unique_ptr<std::function<void()>> body_;
};

// Locks the process's memory, present and future, so no page fault of its
// own delays a real-time thread. Done only where the lock cannot make later
// allocations fail (no lock limit, or the right to exceed it); otherwise, or
// when the system refuses, nothing is locked and `why` says so.
bool lock_process_memory(std::string& why);

// Keeps the calling thread on one processor (cpu < 0: wherever the process
// may run). False, with the reason in `why`, when the system refuses.
bool run_on_cpu(int cpu, std::string& why);

// While one lives on a real-time thread, the thread runs under normal batch
// scheduling: a thread that wakes it then keeps its processor until it waits
// itself. For a real-time thread that collects the rest of a message another
// process is still sending, so that the sender queues many pieces per wake-up
// instead of being preempted piece by piece. The real-time priority comes
// back when the scope ends. Nothing happens on a thread that is not real-time.
class BatchSchedulingScope {
 public:
  BatchSchedulingScope();
  ~BatchSchedulingScope();
  BatchSchedulingScope(const BatchSchedulingScope&) = delete;
  BatchSchedulingScope& operator=(const BatchSchedulingScope&) = delete;

 private:
  int policy_ = -1;  // the real-time policy to go back to; -1: nothing changed
  int priority_ = 0;
};

// Minimum stack a thread gets whatever the kernel figure says.
inline constexpr std::size_t kMinThreadStack = 256 * 1024;

}  // namespace tavix::rtk
