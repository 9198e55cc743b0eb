#pragma once
// The kinds of run that the move is prepared for and run as, and the job
// record's fields and move record's words that run control reads and writes.

#include <cstddef>
#include <cstdint>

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

// Byte offsets of the job record's fields (floats are 32-bit, frames are
// move frames).
namespace jobf {
inline constexpr std::size_t kMoveSpeed = 0;       // float, frames per second of the move
inline constexpr std::size_t kMoveStart = 4;       // float, time of the first waypoint
inline constexpr std::size_t kMoveEnd = 8;         // float, time of the last waypoint
inline constexpr std::size_t kRunStart = 12;       // float, part-run start
inline constexpr std::size_t kRunEnd = 16;         // float, part-run end
inline constexpr std::size_t kStepStart = 20;
inline constexpr std::size_t kStepStop = 24;
inline constexpr std::size_t kRunFrom = 28;
inline constexpr std::size_t kRunTo = 32;
inline constexpr std::size_t kTargetFrame = 36;
inline constexpr std::size_t kMoveLength = 40;
inline constexpr std::size_t kRunLength = 44;
inline constexpr std::size_t kCurrentFrame = 48;
inline constexpr std::size_t kPreHold = 52;
inline constexpr std::size_t kPostHold = 56;
inline constexpr std::size_t kExposure = 60;       // float, scales single steps
inline constexpr std::size_t kStopFrame = 80;
inline constexpr std::size_t kFramesPerTake = 84;  // int32
inline constexpr std::size_t kWord92 = 92;         // int16, cleared by a run command
inline constexpr std::size_t kStepSize = 104;      // int32, frames per step
inline constexpr std::size_t kRunKind = 112;       // int32, kind of the armed run
inline constexpr std::size_t kRepeatWord = 116;    // int32, repeats - 1 (-1 endless); cleared before a build
inline constexpr std::size_t kRepeatWord2 = 120;   // int32, cleared before a build
inline constexpr std::size_t kRecording = 124;     // int32
inline constexpr std::size_t kCameraReverse = 128; // int32
inline constexpr std::size_t kDirection = 132;     // int32, 0 forward, 1 backward
inline constexpr std::size_t kTakeUpsTensioned = 136;
inline constexpr std::size_t kCapClosed = 140;
inline constexpr std::size_t kCameraInView = 144;
inline constexpr std::size_t kStepMode = 148;      // int32, 0 single, 1 moving
inline constexpr std::size_t kStepDirection = 152; // int32, 0 to higher frames, 1 to lower
inline constexpr std::size_t kStatus = 156;        // int32, 1 while a run, go-to or step is armed
inline constexpr std::size_t kRunStatus = 160;     // int32, run phase for the run monitor
inline constexpr std::size_t kDisplayType = 164;   // int32
inline constexpr std::size_t kStepWord168 = 168;   // int32, kept unchanged across a step's stop
inline constexpr std::size_t kStopAtFrame = 172;   // int32
inline constexpr std::size_t kContinuousStep = 180;
inline constexpr std::size_t kStepOnly = 184;
inline constexpr std::size_t kPercent = 192;       // float
inline constexpr std::size_t kPercenting = 196;
inline constexpr std::size_t kCameraSpeed = 216;   // float
inline constexpr std::size_t kLastPartStart = 220; // float
inline constexpr std::size_t kLastPartEnd = 224;   // float
inline constexpr std::size_t kBackToOneSpeed = 244;  // float
inline constexpr std::size_t kRightEye = 272;
inline constexpr std::size_t kHeldPositions = 324;
inline constexpr std::size_t kHoldFrames = 328;
inline constexpr std::size_t kSoundOn = 356;
inline constexpr std::size_t kSoundOffset = 360;
}  // namespace jobf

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
