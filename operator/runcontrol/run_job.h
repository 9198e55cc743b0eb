#pragma once
// The `job` record's fields (offsets in run_kinds.h) as the step, go-to and
// browse commands read and write them, in place through the link's shared
// run state; the run phases and controller run states they use. Window
// thread.

#include <cstddef>
#include <cstdint>

#include "operator/link/run_job.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"
#include "operator/runcontrol/run_kinds.h"

namespace tavix::runcontrol {

inline float job_f(std::size_t off) { return link::job_f32(off); }
inline void set_job_f(std::size_t off, float v) { link::set_job_f32(off, v); }
inline std::int32_t job_i(std::size_t off) { return link::job_i32(off); }
inline void set_job_i(std::size_t off, std::int32_t v) { link::set_job_i32(off, v); }

// Run-phase codes of `job.run_status` these commands set: the run
// monitor's run sequences.
inline constexpr int kRunStatusStepping = link::RS_STEPPING;
inline constexpr int kRunStatusGoto = link::RS_GOING_TO;
inline constexpr int kRunStatusShuttle = link::RS_CAMERA_TURNING;
inline constexpr int kRunStatusBackToOne = link::RS_RUNNING_BACK;
inline constexpr int kRunStatusReadyToStep = link::RS_READY_TO_STEP;
inline constexpr int kRunStatusKeptByStep = link::RS_ZEZIRA_CONTROL;  // a step leaves it as it is

// Controller run states the commands look at.
namespace runstate = link::runstate;

// The engine's status for a run whose limit check failed.
inline constexpr int kBadMove = 18;

}  // namespace tavix::runcontrol
