#pragma once
// The kinds of run that the move is prepared for and run as, and the job
// record's fields and move record's words that run control reads and writes.

#include <cstddef>
#include <cstdint>

#include "common/movedata.h"
#include "operator/jobs/job_record.h"

namespace tavix::runcontrol {

// The kind of run passed to prepjob, run_move and execute_run.
using RunKind = std::int32_t;
inline constexpr RunKind kPrepareOnly = -1;  // check and recompute, no run
inline constexpr RunKind kForwardRun = 0;
inline constexpr RunKind kBackwardRun = 1;
inline constexpr RunKind kPartRun = 2;
inline constexpr RunKind kStepRun = 3;
inline constexpr RunKind kRepeatRun = 4;
inline constexpr RunKind kBackToOne = 5;
inline constexpr RunKind kTimecodeRun = 6;
inline constexpr RunKind kBrowseRun = 7;
inline constexpr RunKind kCheckMove = 8;

constexpr bool is_run_kind(RunKind k) { return k >= kPrepareOnly && k <= kCheckMove; }

// The job record's fields, by their byte places (operator/jobs/job_record.h).
namespace jobf = jobs::jobf;

}  // namespace tavix::runcontrol
