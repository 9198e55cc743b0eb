#include "root/core/tick_loop_body.h"

#include <atomic>

#include "root/core/downloads.h"
#include "root/core/plan_commands.h"
#include "root/core/run_vars.h"
#include "root/core/tick_loop.h"
#include "root/core/ticktock_thread.h"

namespace tavix::root {

namespace {

// The hand-off's tick side as the loop's message source.
class HandoffMessages final : public TickMessages {
 public:
  explicit HandoffMessages(TickHandoff& h) : h_(h) {}
  bool pending() override { return h_.tickmsg_pending(); }
  // serve_tick_message takes the number itself; it is read back afterwards.
  std::uint8_t take() override { return 0; }
  void process(std::uint8_t) override { (void)serve_tick_message(h_); }
  void wait(rtk::Clock& clock, rtk::KernelTime deadline) override { h_.wait_for_post(clock, deadline); }

 private:
  TickHandoff& h_;
};

}  // namespace

void vorntick(TickHandoff& handoff, rtk::Clock& clock) {
  CoreState& s = core_state();
  NoBoardLink link;
  DummyPipe pipe(link);
  HandoffMessages messages(handoff);
  RunSeams seams = planning_seams().run;
  TickTock loop(s, seams, pipe, messages, clock);
  loop.on_tick = nullptr;
  loop.start();
  std::int16_t published = run_vars().r_runstate.load();
  s.run.r_runstate = published;
  while (!rtk::stop_requested()) {
    // A state set on the host-link side (a system start) is taken over.
    const std::int16_t outside = run_vars().r_runstate.load();
    if (outside != published) {
      s.run.r_runstate = outside;
      published = outside;
    }
    loop.pass();
    s.timing.last_msg = handoff.lastmsg();
    // Publish what the host-link thread reads (run state, test ticks).
    if (s.run.r_runstate != published) {
      published = s.run.r_runstate;
      run_vars().r_runstate.store(published);
    }
    run_vars().test_ticks.store(s.timing.test_ticks, std::memory_order_relaxed);
  }
}

void install_tick_loop() { set_ticktock_body(&vorntick); }

}  // namespace tavix::root
