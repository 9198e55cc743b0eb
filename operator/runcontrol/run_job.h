#pragma once
// The run-state fields of the program's `job` record that the step, go-to
// and browse commands read and write, by their byte offset in the record,
// read in place through the link's shared run state. Window thread.

#include <cstddef>
#include <cstdint>

#include "operator/link/run_state_vars.h"

namespace tavix::runcontrol {

namespace runf {
inline constexpr std::size_t kMoveSpeed = 0;        // float, frames per second of the move
inline constexpr std::size_t kMoveStart = link::jobfield::kMoveStart;        // float, time of the first waypoint
inline constexpr std::size_t kMoveEnd = link::jobfield::kMoveEnd;          // float, time of the last waypoint
inline constexpr std::size_t kRunStart = link::jobfield::kRunStart;        // float
inline constexpr std::size_t kRunEnd = link::jobfield::kRunEnd;          // float
inline constexpr std::size_t kStepStart = 20;       // float
inline constexpr std::size_t kStepStop = 24;        // float
inline constexpr std::size_t kRunFrom = 28;         // float
inline constexpr std::size_t kRunTo = 32;           // float
inline constexpr std::size_t kMoveLength = 40;      // float
inline constexpr std::size_t kCurrentFrame = link::jobfield::kCurrentFrame;    // float
inline constexpr std::size_t kExposure = 60;        // float, scales single steps
inline constexpr std::size_t kStepSize = 104;       // int32, frames per step
inline constexpr std::size_t kBrowseWordA = 116;    // int32, cleared before a browse build
inline constexpr std::size_t kBrowseWordB = 120;    // int32
inline constexpr std::size_t kRecording = link::jobfield::kRecording;      // int32
inline constexpr std::size_t kDirection = link::jobfield::kDirection;      // int32, 0 forward, 1 backward
inline constexpr std::size_t kStepMode = 148;       // int32, 0 single, 1 moving
inline constexpr std::size_t kStepDirection = 152;  // int32, 0 to higher frames, 1 to lower
inline constexpr std::size_t kStatus = link::jobfield::kStatus;         // int32, 1 while a run is armed
inline constexpr std::size_t kRunStatus = link::jobfield::kRunStatus;      // int32, run phase for the run monitor
inline constexpr std::size_t kKeptWordA = 168;      // int32, kept across a step's stop
inline constexpr std::size_t kKeptWordB = 172;      // int32
inline constexpr std::size_t kContinuousStep = 180; // int32
inline constexpr std::size_t kStepOnly = link::jobfield::kStepOnly;       // int32
inline constexpr std::size_t kCameraSpeed = link::jobfield::kCameraSpeed;    // float
inline constexpr std::size_t kBackToOneSpeed = 244; // float
}  // namespace runf

inline float job_f(std::size_t off) { return link::job_f32(off); }
inline void set_job_f(std::size_t off, float v) { link::set_job_f32(off, v); }
inline std::int32_t job_i(std::size_t off) { return link::job_i32(off); }
inline void set_job_i(std::size_t off, std::int32_t v) { link::set_job_i32(off, v); }

// Run-phase codes of `job.run_status` these commands set.
inline constexpr int kRunStatusStepping = 2;
inline constexpr int kRunStatusGoto = 4;
inline constexpr int kRunStatusShuttle = 9;
inline constexpr int kRunStatusBackToOne = 10;
inline constexpr int kRunStatusKeptByStep = 20;

// Controller run states the commands look at.
namespace runstate {
inline constexpr int kStop = 1;
inline constexpr int kReadyToGoto = 3;
inline constexpr int kReadyToShoot = 4;
inline constexpr int kGoingTo = 5;
inline constexpr int kShooting = 7;
inline constexpr int kBrowsing = 40;
inline constexpr int kBrowseGoing = 41;
}  // namespace runstate

// Run kinds of the preparation.
namespace runkind {
inline constexpr int kPrepareOnly = -1;
inline constexpr int kForward = 0;
inline constexpr int kPart = 2;
inline constexpr int kStep = 3;
inline constexpr int kBackToOne = 5;
inline constexpr int kBrowse = 7;
}  // namespace runkind

// The engine's status for a run whose limit check failed.
inline constexpr int kBadMove = 18;

}  // namespace tavix::runcontrol
