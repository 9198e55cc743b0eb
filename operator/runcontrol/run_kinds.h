#pragma once
// The kinds of run that the move is prepared for and run as, and the job
// record's fields and move record's words that run control reads and writes.

#include <cstddef>
#include <cstdint>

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

// Words of the move record that the preparation writes.
namespace mdf {
inline constexpr std::size_t kStartFraction = 0;
inline constexpr std::size_t kEndFraction = 4;
inline constexpr std::size_t kDuration = 8;
inline constexpr std::size_t kPercentage = 12;
inline constexpr std::size_t kCameraSpeed = 16;
inline constexpr std::size_t kMoveSpeed = 20;
inline constexpr std::size_t kHoldBefore = 24;
inline constexpr std::size_t kHoldAfter = 28;
inline constexpr std::size_t kCurrentFrame = 40;
inline constexpr std::size_t kFramesPerTake = 44;
inline constexpr std::size_t kMoveLength = 48;
inline constexpr std::size_t kRunTicks = 56;
inline constexpr std::size_t kCameraBits = 72;     // int32: bit 0 camera axis, bit 1 external camera
inline constexpr std::size_t kStereoEye = 428;
inline constexpr std::size_t kRunKind = 512;
inline constexpr std::size_t kHoldFrames = 548;
inline constexpr std::size_t kPrepStatus = 588;
inline constexpr std::size_t kStoredKind = 592;
inline constexpr std::size_t kRobotHighSpeed = 596;
inline constexpr std::size_t kSafetyBypass = 600;
inline constexpr std::size_t kPreRollSecs = 616;   // float
inline constexpr std::size_t kPostRollSecs = 620;  // float
}  // namespace mdf

}  // namespace tavix::runcontrol
