#pragma once
// TickTock: the body of the controller's tick thread. Each pass either runs
// one tick (the board input/output phase, then the run-state machine, then the
// frame bookkeeping and trigger outputs), or serves one pending tick message,
// or sleeps until the next deadline or until a message arrives, whichever is
// first: between ticks, and while nothing is engaged, the thread costs
// nothing. Deadlines are absolute and advance by
// the whole-millisecond tick length from the previous deadline, so a late
// tick does not shift the later ones and a tick that fell due while the
// thread was busy is run at once, not lost.
//
// Kernel time: 100-microsecond kernel ticks from the rtk clock; the loop's
// own arithmetic is in whole milliseconds from the thread's start.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/rtk/clock.h"
#include "root/core/tick/dummy_pipe.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// The tick side of the single-slot hand-off from the host-link thread.
class TickMessages {
 public:
  virtual ~TickMessages() = default;
  virtual bool pending() = 0;
  // Takes the one-byte message number.
  virtual std::uint8_t take() = 0;
  // Runs the message (takes its arguments, does the work, replies).
  virtual void process(std::uint8_t msg) = 0;
  // Sleeps until the deadline (one absolute sleep), or less when a message
  // is posted meanwhile.
  virtual void wait(rtk::Clock& clock, rtk::KernelTime deadline) { clock.sleep_until(deadline); }
  // A message whose answer waits for a device: no further message is taken
  // until answer_tick, called on each tick, has sent it.
  virtual bool answer_pending() { return false; }
  virtual void answer_tick() {}
};

// No messages ever (a core driven only by its tests).
class NoTickMessages final : public TickMessages {
 public:
  bool pending() override { return false; }
  std::uint8_t take() override { return 0; }
  void process(std::uint8_t) override {}
};

// Longest sleep of the loop while nothing is engaged (a message wakes it at
// once): one second.
inline constexpr rtk::KernelTime kIdleWaitTicks = 1000 * rtk::kTicksPerMs;

class TickTock {
 public:
  TickTock(CoreState& s, const RunSeams& seams, BoardIo& boards, TickMessages& messages, rtk::Clock& clock);

  // The thread's start: zero the kernel time and the run clocks, set the
  // first deadline and the over-time threshold.
  void start();
  // One pass of the loop.
  void pass();
  // Passes until `stop` is raised (start() first).
  void run(const std::atomic<bool>& stop);

  // Phases 3 and 4 of one tick (board output and input, device inputs), and
  // phases 5 to 7 (mimic inputs, the state machine, frame bookkeeping).
  void tickio();
  void get_comms_state();
  // Mimic-input bookkeeping of the state phase: input ranges, and input
  // axes held where they are (never driven).
  void mimic_inputs();

  // Milliseconds since start().
  std::int32_t now_ms() const;
  // Called at the start of every tick with the kernel time at which the tick
  // fell due and the kernel time at which it started (timing statistics).
  std::function<void(rtk::KernelTime due, rtk::KernelTime started)> on_tick;
  // Called when the tick's work is done (timing statistics).
  std::function<void()> on_tick_done;
  // Ticks whose work took longer than the threshold.
  std::uint64_t overtime_ticks() const { return overtime_; }

 private:
  // One tick, and its phases in the order it runs them (tick_phases.md).
  void one_tick();
  void start_tick_clock();
  void robot_step();
  void board_exchange();
  void device_inputs();
  void timecode_trigger();
  void camera_poll();
  void frame_bookkeeping();
  void check_overtime();

  CoreState& s_;
  RunSeams seams_;
  BoardIo& boards_;
  TickMessages& messages_;
  rtk::Clock& clock_;
  rtk::KernelTime origin_ = 0;
  float threshold_s_ = 0.02f;
  rtk::KernelTime due_at_ = 0;  // kernel time at which the pending tick fell due
  std::uint64_t overtime_ = 0;
};

}  // namespace tavix::root
