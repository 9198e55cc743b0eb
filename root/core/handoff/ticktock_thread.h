#pragma once
// What the TickTock thread runs. The shell creates the thread (priority 160)
// and calls ticktock_thread(); the tick loop installs its body here at
// start-up. Until one is installed the thread only serves the tick hand-off:
// it sleeps until a tick message is posted and passes each to the installed
// tick-message handler, so RootMain never waits on a thread that is not there.

#include <cstdint>

#include "platform/rtk/clock.h"
#include "root/core/handoff/tick_handoff.h"

namespace tavix::root {

// The tick loop: runs on TickTock until rtk::stop_requested(), serving the
// hand-off between ticks.
using TickTockBody = void (*)(TickHandoff& handoff, rtk::Clock& clock);
void set_ticktock_body(TickTockBody body);

// The handler of one tick message (its number already taken from the
// hand-off); it takes its arguments and posts its reply through the hand-off.
// Until installed, a message is logged and dropped.
using TickProc = void (*)(TickHandoff& handoff, std::uint8_t message);
void set_tickproc(TickProc fn);

// Takes one pending tick message, if any, and runs it. True when one ran.
bool serve_tick_message(TickHandoff& handoff);

// Body of the TickTock thread: the installed tick loop, or the message-only
// loop above.
void ticktock_thread(TickHandoff& handoff, rtk::Clock& clock);

// Longest sleep of the message-only loop between looks at the hand-off (it
// is woken at once by a post): one second.
inline constexpr std::uint64_t kMessageWaitTicks = 10000;

}  // namespace tavix::root
