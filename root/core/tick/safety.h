#pragma once
// Per-tick safety checks on the demands just evaluated (tick thread):
// live soft limits under hand-held control, too-fast axes and robot jumps,
// and the watchdog that drops the e-stop when a braked, undriven axis moves.

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// Live soft limits; returns 1 when the limit tripped and all axes now hold.
int live_soft_limits(CoreState& s, LiveInputs& devices);

// Puts back the previous demand of every driven axis that would step
// further in one tick than its largest step; switches off the kept-level
// and XYZ controls that caused it; stops the run on a robot joint jump.
void jump_check(CoreState& s, ResolvedSeams& x);

// Drops the e-stop (estop_hold) when a braked axis that is not driven keeps
// moving more than 2000 counts a tick.
void brake_watchdog(CoreState& s);

}  // namespace tavix::root
