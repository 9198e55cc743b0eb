#include "root/core/handoff/ticktock_thread.h"

#include <atomic>

#include "root/core/state/controller_log.h"

namespace tavix::root {

namespace {
std::atomic<TickTockBody> g_body{nullptr};
std::atomic<TickProc> g_tickproc{nullptr};
}  // namespace

void set_ticktock_body(TickTockBody body) { g_body.store(body); }
void set_tickproc(TickProc fn) { g_tickproc.store(fn); }

bool serve_tick_message(TickHandoff& handoff) {
  if (!handoff.tickmsg_pending()) return false;
  handoff.message_taken();
  const std::uint8_t message = handoff.rcvmain_byte();
  if (const TickProc fn = g_tickproc.load()) {
    fn(handoff, message);
  } else {
    logmsg("M: Tick message %d has no handler\n", message);
  }
  handoff.message_served();
  return true;
}

void ticktock_thread(TickHandoff& handoff, rtk::Clock& clock) {
  if (const TickTockBody body = g_body.load()) {
    body(handoff, clock);
    return;
  }
  while (!rtk::stop_requested()) {
    if (!serve_tick_message(handoff)) handoff.wait_for_post(clock, clock.now() + kMessageWaitTicks);
  }
}

}  // namespace tavix::root
