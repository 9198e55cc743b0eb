#pragma once
// Rules over the core state that move planning and the run-state machine
// share: which axes curves drive, the evaluator they play, and the root flags
// made active.

#include <cstdint>

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// Axis types driven by curves: odd words and 2, 4, 8, 32, 64, 128, 512,
// 4096, 8192 (not 256, 2048, 0x4000, 0x8000 or 0).
bool is_curve_type(std::int32_t type);

// Sets the active evaluator of every curve-type axis.
void setevaluators(CoreState& s, EvalKind kind);

// The root-flag settings of the move record become their active values and
// the rig record's run copies.
void activate_root_flags(CoreState& s);

}  // namespace tavix::root
