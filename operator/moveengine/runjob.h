#pragma once
// Run preparation: the move being edited turned into a move the controller
// can run. Every curve made current, the speed profiles and the axis limits
// checked, the film camera's start speed set, the large-angle references of
// the run's start and end fixed, the move downloaded and the run prepared.
//
// Window thread only; every controller call is synchronous, through the job
// host (job_flags_state.h). The rig record to send with the move is
// move_state().runprep.rig (the setup's record with the run's references).

#include <cstdint>

namespace tavix::engine {

// Run mode 0 run, 1 browse. 0 (or 18 from a browse whose limit check
// failed) lets the run go on; anything else is the status of the step that
// stopped it.
std::uint16_t runjob(std::int16_t runmode);

// The run's length in controller ticks: |end - start| x duration / tick,
// whole ticks, saturated to the int32 range.
std::int32_t run_ticks(float start, float end, float movedur_secs, float tick_secs);

}  // namespace tavix::engine
