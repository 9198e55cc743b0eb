#pragma once
// The run state that the run operations and the run monitor share: the job
// record's run fields (read and written in place in the program's job
// record, so a stored job keeps them where the file has them) and the few
// program variables the monitor keeps between its polls.
//
// Window thread only.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavix::link {

// Byte places of the job record's run fields.
namespace jobfield {
inline constexpr std::size_t kMoveStart = 4;         // float, time of the first waypoint
inline constexpr std::size_t kMoveEnd = 8;           // float, time of the last waypoint
inline constexpr std::size_t kRunStart = 12;         // float, part-run start frame
inline constexpr std::size_t kRunEnd = 16;           // float, part-run end frame
inline constexpr std::size_t kCurrentFrame = 48;     // float
inline constexpr std::size_t kStopFrame = 80;        // float
inline constexpr std::size_t kFramesPerTake = 84;    // int32
inline constexpr std::size_t kRecording = 124;       // int32, 1: the film camera records (0: dummy)
inline constexpr std::size_t kCameraReverse = 128;   // int32, 1: the camera runs in reverse
inline constexpr std::size_t kDirection = 132;       // int32, 0 forward, 1 backward
inline constexpr std::size_t kTakeUpsTensioned = 136;  // int32, 0: slack
inline constexpr std::size_t kCapClosed = 140;       // int32, 1: the capping shutter is closed
inline constexpr std::size_t kCameraInView = 144;    // int32, 1: the rack is in the view position
inline constexpr std::size_t kStatus = 156;          // int32, 0 when no run is under way
inline constexpr std::size_t kRunStatus = 160;       // int32, the run-sequence state
inline constexpr std::size_t kStepOnly = 184;        // int32, the move may only be stepped
inline constexpr std::size_t kHoldFrames = 328;      // int32, waypoint times are built from hold and move frames
inline constexpr std::size_t kCameraSpeed = 216;     // float, camera frames per second
}  // namespace jobfield

// One field of the program's job record.
std::int32_t job_i32(std::size_t offset);
float job_f32(std::size_t offset);
void set_job_i32(std::size_t offset, std::int32_t value);
void set_job_f32(std::size_t offset, float value);

inline int job_status() { return job_i32(jobfield::kStatus); }
inline void set_job_status(int v) { set_job_i32(jobfield::kStatus, v); }
inline int job_run_status() { return job_i32(jobfield::kRunStatus); }
inline void set_job_run_status(int v) { set_job_i32(jobfield::kRunStatus, v); }
inline int job_steponly() { return job_i32(jobfield::kStepOnly); }
inline void set_job_steponly(int v) { set_job_i32(jobfield::kStepOnly, v); }

inline constexpr int kRunStateAxes = 32;

// What the run monitor keeps between polls and the run operations read.
struct RunStateVars {
  std::int16_t last_run_state = 1;  // the run state of the monitor's last poll
  bool camera_started = false;      // a turnover or slate rolled the camera; cleared when it stops
  bool global_stop = false;         // the operator's stop-everything request
  std::array<bool, kRunStateAxes> axis_engaged{};  // per axis, as the operator engaged them
};
RunStateVars& run_state_vars();
void reset_run_state_vars();

// True when axis n (0..31) is engaged; false for -1 and out of range.
bool axis_engaged(int axis);

}  // namespace tavix::link
