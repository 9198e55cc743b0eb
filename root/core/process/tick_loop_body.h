#pragma once
// The tick loop as the body of the controller's TickTock thread: the core
// state of the process, no board link until one is configured (so boards are
// answered by nobody and "Dummy" axes follow their demand), tick messages
// taken from the process's hand-off. The run state each tick leaves is
// published for the host-link thread.

#include "platform/rtk/clock.h"
#include "root/core/handoff/tick_handoff.h"

namespace tavix::root {

// Installs the tick loop as TickTock's body; call before the thread starts.
void install_tick_loop();

// The processor the tick thread keeps to (-1, the default: wherever the
// process may run). Set before the thread starts.
void set_tick_cpu(int cpu);

// The body itself: runs until the process stops.
void vorntick(TickHandoff& handoff, rtk::Clock& clock);

}  // namespace tavix::root
