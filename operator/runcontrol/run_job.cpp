#include "operator/runcontrol/run_job.h"

#include "operator/jobs/job_state.h"

namespace tavix::runcontrol {

float job_f(std::size_t off) { return jobs::job_state().job.f32(off); }
void set_job_f(std::size_t off, float v) { jobs::job_state().job.set_f32(off, v); }
std::int32_t job_i(std::size_t off) { return jobs::job_state().job.i32(off); }
void set_job_i(std::size_t off, std::int32_t v) { jobs::job_state().job.set_i32(off, v); }

}  // namespace tavix::runcontrol
