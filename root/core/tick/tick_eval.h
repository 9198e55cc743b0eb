#pragma once
// The parts of each tick of the run-state machine that run whatever the
// state: the preamble before the state's work (live inputs, XYZ control,
// automatic stops) and the tail after the run clock (target tracking, every
// axis's demand for the tick, the safety checks, readouts and outputs).

#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

void tick_preamble(CoreState& s, ResolvedSeams& x);
void tick_tail(CoreState& s, ResolvedSeams& x);

// Writes this tick's demand of every axis into a freshly rotated demand ring.
void evaluate_axes(CoreState& s, ResolvedSeams& x);

// The fixed text the display shows in a state, none for states that show
// the frame number or a blank display.
const char* display_state_text(int runstate);

// 1 when some axis with a post-roll curve would stop beyond one of its soft
// limits, else 0 (examined early in the post-roll).
int postroll_limit_check(CoreState& s, AxisEvaluators& evals);

}  // namespace tavix::root
