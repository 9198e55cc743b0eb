/*
 * Keeps the one job state of the program in a function-local static, built on first use. A reset
 * replaces the whole object, so a reference taken from job_state() before it must not be used
 * after it.
 */
#include "operator/jobs/job_state.h"

#include <memory>

#include "common/log.h"
#include "common/seam.h"

namespace tavix::jobs {

namespace {
std::unique_ptr<JobState>& slot() {
  static std::unique_ptr<JobState> s = std::make_unique<JobState>();
  return s;
}
}  // namespace

JobState& job_state() { return *slot(); }

void reset_job_state() {
  JobHooks hooks = std::move(slot()->hooks);
  slot() = std::make_unique<JobState>();
  (void)hooks;  // a reset starts with no seams installed
}

Rigdata* rig_in_force() { return seam::ask(job_state().hooks.rig, "JobHooks::rig", nullptr); }

void job_download(const char* what) {
  // With no download hook this returns silently.
  JobState& st = job_state();
  if (!st.hooks.download) return;
  if (int rc = st.hooks.download(what); rc != 0) log_error("Sending %s to the controller failed, code %d\n", what, rc);
}

}  // namespace tavix::jobs
