#pragma once
// The run-state machine: one call per tick on the tick thread. Order inside
// a tick: preamble, the current state's work, the run clock, then the
// evaluation, safety checks and readouts, the end of a shoot, ncycles + 1.
// The states and their exits are drawn in run_state.md beside this file.

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// One tick of the run-state machine; returns 1.
int runstatetick(CoreState& s, const RunSeams& seams);

// Axis types driven by curves: odd words and 2, 4, 8, 32, 64, 128, 512,
// 4096, 8192 (not 256, 2048, 0x4000, 0x8000 or 0).
bool is_curve_type(std::int32_t type);

// Sets the active evaluator of every curve-type axis.
void setevaluators(CoreState& s, EvalKind kind);

// The root-flag settings of the move record become their active values and
// the rig record's run copies.
void activate_root_flags(CoreState& s);

// The camera axis may still complete its current frame after a stop while
// shooting (the shutter has not yet closed).
bool frame_completion_ok(const CoreState& s);

}  // namespace tavix::root
