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

#include "operator/jobs/job_record.h"

namespace tavix::link {

// The job record's fields, by their byte places (operator/jobs/job_record.h).
namespace jobf = jobs::jobf;

// One field of the program's job record.
std::int32_t job_i32(std::size_t offset);
float job_f32(std::size_t offset);
void set_job_i32(std::size_t offset, std::int32_t value);
void set_job_f32(std::size_t offset, float value);

inline int job_status() { return job_i32(jobf::kStatus); }
inline void set_job_status(int v) { set_job_i32(jobf::kStatus, v); }
inline int job_run_status() { return job_i32(jobf::kRunStatus); }
inline void set_job_run_status(int v) { set_job_i32(jobf::kRunStatus, v); }
inline int job_steponly() { return job_i32(jobf::kStepOnly); }
inline void set_job_steponly(int v) { set_job_i32(jobf::kStepOnly, v); }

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
