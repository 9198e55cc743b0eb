#include "root/core/process/tick_loop_body.h"

#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtk/thread.h"
#include "root/core/tick/board_seam.h"
#include "root/core/process/comms_request.h"
#include "root/core/process/tick_lateness_log.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/plan_commands.h"
#include "root/core/state/run_vars.h"
#include "root/core/tick/tick_loop.h"
#include "root/core/handoff/tick_messages.h"
#include "root/core/handoff/ticktock_thread.h"
#include "root/core/state/controller_log.h"

namespace tavix::root {

namespace {

std::atomic<int> g_tick_cpu{-1};
// Set before the tick thread starts, read once by it.
std::string g_tick_lateness_file;

std::int64_t monotonic_ns() {
  timespec ts{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The hand-off's tick side as the loop's message source; each message runs
// in the tick-message processor.
class HandoffMessages final : public TickMessages {
 public:
  HandoffMessages(TickHandoff& h, TickProcessor& proc) : h_(h), channel_(h), proc_(proc) {}
  bool pending() override { return !proc_.answer_pending() && h_.tickmsg_pending(); }
  std::uint8_t take() override {
    h_.message_taken();
    return h_.rcvmain_byte();
  }
  void process(std::uint8_t msg) override {
    proc_.last_request_code = comms_slot().last_code.load(std::memory_order_relaxed);
    proc_.tickproc(msg, channel_);
    if (!proc_.answer_pending()) h_.message_served();
  }
  // While an answer is pending a post waits for it: only the deadline wakes the loop.
  void wait(rtk::Clock& clock, rtk::KernelTime deadline) override {
    if (proc_.answer_pending()) {
      clock.sleep_until(deadline);
    } else {
      h_.wait_for_post(clock, deadline);
    }
  }
  bool answer_pending() override { return proc_.answer_pending(); }
  void answer_tick() override {
    proc_.answer_tick(channel_);
    if (!proc_.answer_pending()) h_.message_served();
  }

 private:
  TickHandoff& h_;
  HandoffChannel channel_;
  TickProcessor& proc_;
};

// Nothing can move: the boards are not engaged, or the run is idle or only
// ready to go to or to shoot.
bool at_rest(const CoreState& s) {
  const int st = s.run.r_runstate;
  return s.timing.engaged == 0 || is_idle_state(st) || st == rs::R_GRDY || st == rs::R_RRDY;
}

// The process is ending: a run that moves is stopped under control (one
// already stopping goes on), between ticks as a stop message would be.
void stop_for_end(CoreState& s, const RunSeams& seams) {
  std::lock_guard<TablesMutex> lock(s.tables_mutex);
  const int st = s.run.r_runstate;
  if (at_rest(s) || st == rs::R_STPG || st == rs::R_PSTR || seams.planning == nullptr) return;
  seams.planning->stopmove(s.timing.engaged);
}

}  // namespace

void vorntick(TickHandoff& handoff, rtk::Clock& clock) {
  std::string why;
  if (!rtk::run_on_cpu(g_tick_cpu.load(), why)) logmsg("W: Tick thread not kept to its processor (%s)\n", why.c_str());
  CoreState& s = core_state();
  RunSeams seams = planning_seams().run;
  TickMessageOps* ops = planning_seams().tick_ops;
  TickProcessor proc(s, seams, ops ? *ops : no_tick_message_ops(), &board_io());
  HandoffMessages messages(handoff, proc);
  TickTock loop(s, seams, board_io(), messages, clock);
  loop.on_tick = nullptr;
  // The tick's own lateness, when a file is to hold it: counted from the
  // kernel time the tick fell due (the monotonic clock in kernel ticks) to a
  // nanosecond read of the same clock as its work begins.
  std::unique_ptr<TickLatenessLog> lateness;
  const std::string lateness_file = g_tick_lateness_file;
  if (!lateness_file.empty()) {
    lateness = std::make_unique<TickLatenessLog>();
    loop.on_tick = [log = lateness.get()](rtk::KernelTime due, rtk::KernelTime) {
      log->tick(static_cast<std::int64_t>(due) * rtk::kKernelTickUs * 1000, monotonic_ns());
    };
  }
  std::int16_t published = run_vars().r_runstate.load();
  // Publish what the host-link thread reads (run state, test ticks). Done
  // as each tick's work ends too: the pass then lets the host in while it
  // waits, and the run information must not pair this tick's clock and
  // demands with the state before it.
  auto publish = [&] {
    if (s.run.r_runstate != published) {
      published = s.run.r_runstate;
      run_vars().r_runstate.store(published);
    }
    run_vars().test_ticks.store(s.timing.test_ticks, std::memory_order_relaxed);
  };
  loop.on_tick_done = publish;
  {
    const std::lock_guard<TablesMutex> lock(s.tables_mutex);
    loop.start();
    s.run.r_runstate = published;
  }
  bool ending = false;
  while (!rtk::stop_requested()) {
    {
      // The tick's side of the core's lock: held but while a pass waits.
      const std::lock_guard<TablesMutex> lock(s.tables_mutex);
      // A state set on the host-link side (a system start) is taken over.
      const std::int16_t outside = run_vars().r_runstate.load();
      if (outside != published) {
        s.run.r_runstate = outside;
        published = outside;
      }
      loop.pass();
      if (run_vars().stop_for_end.exchange(false)) {
        ending = true;
        stop_for_end(s, seams);
      }
      if (ending && at_rest(s)) run_vars().at_rest.store(true);
      s.timing.last_msg = handoff.lastmsg();
      publish();
    }
    // Between passes: a host request waiting for the core's lock gets it
    // before the next pass (boards that keep the tick are polled pass after
    // pass, and the host must not be shut out between their ticks).
    s.tables_mutex.let_waiters_in();
  }
  if (lateness) {
    std::string error;
    if (!lateness->write(lateness_file, error)) logmsg("W: Tick lateness not written (%s)\n", error.c_str());
  }
}

void install_tick_loop() { set_ticktock_body(&vorntick); }

void set_tick_cpu(int cpu) { g_tick_cpu.store(cpu); }

void set_tick_lateness_file(const std::string& path) { g_tick_lateness_file = path; }

}  // namespace tavix::root
