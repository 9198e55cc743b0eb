#include "operator/tavix/job_wiring.h"

#include <algorithm>

#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"

namespace tavix::app {

namespace {

int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, 32); }

// Settings are known once start-up has read them: size what depends on them.
void prepare_for_jobs() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  jobs::JobState& st = jobs::job_state();
  st.hard_axes = shell::startup_state().derived.hard_axis_count;
  jobs::JobStore& js = jobs::job_store();
  const shell::ResolvedFolders& f = shell::startup_state().folders;
  js.current.folder = f.jobs.empty() ? storage::native_path(storage::main_settings().JobsDir) : f.jobs;
  js.backup_folder = storage::home_folder();
  js.auto_store_folder = f.auto_store.empty() ? js.current.folder : f.auto_store;
}

}  // namespace

void install_job_store(std::function<void(const std::string&)> set_title) {
  jobs::JobHooks& h = jobs::job_state().hooks;
  h.axis_records = [] {
    const auto& recs = shell::axis_tables().records;
    return std::vector<Axisdata>(recs.begin(), recs.begin() + std::min<std::ptrdiff_t>(soft_axes(), static_cast<std::ptrdiff_t>(recs.size())));
  };
  h.set_axis_records = [](const std::vector<Axisdata>& recs) {
    auto& table = shell::axis_tables().records;
    for (std::size_t a = 0; a < recs.size() && a < table.size(); ++a) table[a] = recs[a];
  };
  h.goto_positions = [] {
    std::vector<std::vector<float>> sets;
    for (const auto& s : shell::axis_tables().stored_positions) sets.push_back(s);
    return sets;
  };
  h.set_goto_positions = [](const std::vector<std::vector<float>>& sets) {
    auto& stored = shell::axis_tables().stored_positions;
    for (std::size_t g = 0; g < sets.size() && g < stored.size(); ++g) {
      for (std::size_t a = 0; a < sets[g].size() && a < stored[g].size(); ++a) stored[g][a] = sets[g][a];
    }
  };
  h.base_title = [] { return std::string(shell::kMainTitle); };
  h.set_title = std::move(set_title);
}

bool read_startup_job(const std::string& command_line_job, const std::string& program_path) {
  prepare_for_jobs();
  return jobs::startup_read_job(command_line_job, program_path);
}

bool read_dropped_job(const std::string& path) {
  prepare_for_jobs();
  jobs::job_request r = jobs::job_store().current;
  r.operation = jobs::kReadJob;
  r.full_path = path;
  jobs::split_path(r);
  if (jobs::process_job_request(r) != jobs::kJobOk) return false;
  jobs::job_store().current = r;
  return true;
}

}  // namespace tavix::app
