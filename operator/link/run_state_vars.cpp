#include "operator/link/run_state_vars.h"

#include "operator/jobs/job_state.h"

namespace tavix::link {

std::int32_t job_i32(std::size_t offset) { return jobs::job_state().job.i32(offset); }
float job_f32(std::size_t offset) { return jobs::job_state().job.f32(offset); }
void set_job_i32(std::size_t offset, std::int32_t value) { jobs::job_state().job.set_i32(offset, value); }
void set_job_f32(std::size_t offset, float value) { jobs::job_state().job.set_f32(offset, value); }

RunStateVars& run_state_vars() {
  static RunStateVars s;
  return s;
}
void reset_run_state_vars() { run_state_vars() = RunStateVars{}; }

bool axis_engaged(int axis) {
  if (axis < 0 || axis >= kRunStateAxes) return false;
  return run_state_vars().axis_engaged[static_cast<std::size_t>(axis)];
}

}  // namespace tavix::link
