#pragma once
// The run-state machine: one call per tick on the tick thread. Order inside
// a tick: preamble, the current state's work, the run clock, then the
// evaluation, safety checks and readouts, the end of a shoot, ncycles + 1.
// The states and their exits are drawn in run_state.md beside this file.

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_rules.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// One tick of the run-state machine; returns 1.
int runstatetick(CoreState& s, const RunSeams& seams);

// The camera axis may still complete its current frame after a stop while
// shooting (the shutter has not yet closed).
bool frame_completion_ok(const CoreState& s);

}  // namespace tavix::root
