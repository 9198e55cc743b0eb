/*
 * Manages a folder of numbered jobs as a row of slots, each with a job file, an icon and a title.
 * IconicJobs::rebuild fills the slots from the settings file and the folder; the other operations
 * need it to have run and act on the slots in memory and their files together. Reads and stores go
 * through iconic_job_request, which passes them to the job store. Titles, capacity and axes are
 * written back by save_settings. Slot indexes start at 0, while file names, questions and settings
 * count from 1.
 */
#include "operator/tools/iconic/iconic_jobs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/log.h"
#include "common/seam.h"
#include "common/text_format.h"
#include "operator/jobs/job_request.h"
#include "operator/link/run_states.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/tools/iconic/iconic_settings.h"
#include "platform/ui/dialogs.h"

namespace tavix::iconic {

namespace fs = std::filesystem;

namespace {

IconicServices& services_storage() {
  static IconicServices s;
  return s;
}

bool ask_yes(const std::string& text) {
  return ui::message_box(nullptr, text, "Iconic Window", ui::BoxButtons::YesNo, ui::BoxIcon::Question) ==
         ui::BoxAnswer::Yes;
}

std::string job_question(int index, const char* question) {
  return format_text("Job #%d", index + 1) + "\n\n" + question;
}

// Removes a file of a slot; a failure other than "not there" is logged.
void remove_slot_file(const std::string& path) {
  // With an error code passed in, remove does not throw, so a failed delete is logged and the
  // caller carries on.
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    log_error("Could not delete \"%s\": %s\n", path.c_str(), ec.message().c_str());
  }
}

bool rig_idle() { return runcontrol::call_run_state() == link::runstate::kStop; }

// The job store's current request names `path` as the loaded job.
void name_current_job(const std::string& path) {
  jobs::job_request& cur = jobs::job_store().current;
  cur.full_path = path;
  jobs::split_path(cur);
}

}  // namespace

IconicServices& iconic_services() { return services_storage(); }
// Empties every seam at once, including those other modules filled in; they have to be installed
// again afterwards.
void reset_iconic_services() { services_storage() = IconicServices{}; }

// Returns 0 on success, 1 when refused here, and otherwise the status of the job store.
int iconic_job_request(int operation, const std::string& path) {
  if (path.size() > jobs::kJobPathLen) {
    ui::message_box(nullptr,
                    format_text("The icon job path is longer than %d characters:\n%s",
                                static_cast<int>(jobs::kJobPathLen), path.c_str()),
                    "Iconic Window", ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return 1;
  }
  const bool idle = seam::ask_else(iconic_services().wait_for_idle, "IconicServices::wait_for_idle", rig_idle);
  // Only reading needs an idle rig; a store goes ahead without it.
  if (!idle && operation == jobs::kReadJob) {
    log_error("Read in icon job \"%s\" refused - the rig is not idle\n", path.c_str());
    return 1;
  }
  // Works on a copy, so fields not set here carry over from the current request, while the current
  // request is renamed only after success, by name_current_job.
  jobs::job_request r = jobs::job_store().current;
  r.operation = operation;
  r.skip_existence = true;
  r.title = false;
  r.full_path = path;
  jobs::split_path(r);
  const int status = jobs::process_job_request(r);
  if (operation == jobs::kReadJob) {
    // Runs whether or not the read succeeded, so the head buttons show the axes' present state
    // either way.
    seam::run(iconic_services().refresh_head_modes, "IconicServices::refresh_head_modes");
  }
  return status;
}

// Plain concatenation, so folder_ must end in a separator.
std::string IconicJobs::settings_path() const { return folder_ + kSettingsFileName; }

void IconicJobs::clear() {
  slots_.clear();
  axis_map_.clear();
  axis_array_.clear();
}

const CMoveData* IconicJobs::slot(int index) const {
  return index >= 0 && index < count() ? slots_[static_cast<size_t>(index)].get() : nullptr;
}
CMoveData* IconicJobs::slot(int index) {
  return index >= 0 && index < count() ? slots_[static_cast<size_t>(index)].get() : nullptr;
}
// False for an index out of range too, so callers need no bounds check of their own.
bool IconicJobs::holds_job(int index) const {
  const CMoveData* s = slot(index);
  return s != nullptr && !s->missing;
}

// Throws away all slots and makes new ones, so pointers obtained from slot() before the call are
// no longer valid.
void IconicJobs::rebuild(int client_width, int client_height) {
  IconicServices& sv = iconic_services();
  clear();
  geometry_ = IconicGeometry{};
  int capacity = seam::ask(sv.compute_grid, "IconicServices::compute_grid", 1, client_width, client_height, geometry_);
  capacity = std::clamp(capacity, kMinSlots, kMaxSlots);

  const IconicSettingsFile file = read_iconic_settings(settings_path());
  // A capacity in the file wins over the computed grid: a file saying 4 gives four slots at any
  // window size.
  if (file.capacity) capacity = *file.capacity;

  for (int n = 1; n <= capacity; ++n) {
    auto entry = std::make_unique<CMoveData>();
    // For n = 3 the slot at index 2 gets 3.job, with 3.jpg beside it as its icon.
    entry->job_path = folder_ + std::to_string(n) + ".job";
    entry->icon_path = fs::path(entry->job_path).replace_extension(".jpg").string();
    std::error_code ec;
    // A directory of that name, or a file that cannot be queried, counts as missing as well.
    entry->missing = !fs::is_regular_file(entry->job_path, ec);
    if (!entry->missing) seam::run(sv.load_picture, "IconicServices::load_picture", *entry, geometry_);
    slots_.push_back(std::move(entry));
  }

  for (const auto& [id, text] : file.titles) {
    // Ids in the file count from 1. A title whose slot holds no job is dropped, and the next save
    // leaves it out.
    if (id >= 1 && id <= count() && holds_job(id - 1)) slots_[static_cast<size_t>(id - 1)]->title = text;
  }

  const std::vector<std::string> names =
      seam::ask_else(sv.axis_names, "IconicServices::axis_names", [] { return std::vector<std::string>(); });
  if (!file.axes.empty()) {
    for (const std::string& text : file.axes) {
      const auto it = std::find(names.begin(), names.end(), text);
      // A name the rig does not have is skipped.
      if (it == names.end()) continue;
      const int k = static_cast<int>(it - names.begin());
      // Keeps the indexes in the rig's order, not the file's: with axes X, Y, Z a file listing Z
      // then X gives 0, 2.
      axis_array_.insert(std::upper_bound(axis_array_.begin(), axis_array_.end(), k), k);
      axis_map_[k] = 0;
    }
  } else {
    for (int k = 0; k < static_cast<int>(names.size()); ++k) {
      axis_array_.push_back(k);
      axis_map_[k] = 0;
    }
    // Without a settings file the default is expected; only a file that loaded but has no axis
    // list is worth a warning.
    if (file.loaded) {
      log_error("WARNING (UpdateMoveList): axis list not found in XML settings file - using default set of axes.\n");
    }
  }
}

bool IconicJobs::read_job(int index) {
  if (!holds_job(index)) return false;
  const std::string path = slots_[static_cast<size_t>(index)]->job_path;
  if (iconic_job_request(jobs::kReadJob, path) != 0) {
    log_info("Read in icon job \"%s\" failed - does not exist\n", path.c_str());
    return false;
  }
  name_current_job(path);
  if (redraw) redraw(index);
  // The slot read before is redrawn as well, so last_read_slot_ may only be replaced after this
  // call.
  if (redraw) redraw(last_read_slot_);
  log_info("Read in icon job \"%s\" ok\n", path.c_str());
  last_read_slot_ = index;
  return true;
}

// Marks the slot as used and asks for a title before writing the job, then takes both back if the
// store fails. False means declined, failed or no such slot.
bool IconicJobs::store_job(int index) {
  CMoveData* s = slot(index);
  if (s == nullptr) return false;
  if (!s->missing && !ask_yes(job_question(index, "Do you want to overwrite this job?"))) return false;
  const bool was_missing = s->missing;
  const std::string old_title = s->title;
  // Must come before edit_title: its save_settings writes titles only for slots that hold a job.
  s->missing = false;
  // Cancelling the title dialog does not stop the store; the job is then saved without a title.
  if (s->title.empty()) edit_title(index);
  const int status = iconic_job_request(jobs::kStoreJob, s->job_path);
  if (status != 0) {
    // Nothing was written: the slot stays as it was.
    s->missing = was_missing;
    // edit_title has already written the new title to the settings file, so the old one must be
    // saved again, after the missing flag is restored.
    if (s->title != old_title) {
      s->title = old_title;
      save_settings();
    }
    log_error("Store of icon job \"%s\" failed (status %d)\n", s->job_path.c_str(), status);
    ui::message_box(nullptr, format_text("Job #%d", index + 1) + "\n\nThe job could not be saved.", "Iconic Window",
                    ui::BoxButtons::Ok, ui::BoxIcon::Error);
    if (redraw) redraw(index);
    return false;
  }
  name_current_job(s->job_path);
  if (redraw) redraw(-1);
  return true;
}

bool IconicJobs::delete_job(int index) {
  if (!holds_job(index)) return false;
  // True means the request was dealt with, not that something was deleted: a No also returns true.
  if (!ask_yes(job_question(index, "Do you want to delete this job?"))) return true;
  CMoveData& s = *slots_[static_cast<size_t>(index)];
  remove_slot_file(s.job_path);
  remove_slot_file(s.icon_path);
  s.title.clear();
  s.picture = ui::Image();
  s.missing = true;
  if (redraw) redraw(index);
  return true;
}

bool IconicJobs::delete_all_jobs() {
  if (!ask_yes("Do you want to delete all jobs?")) return true;
  // The slots themselves stay, only emptied, so the count and the numbering do not change.
  for (auto& entry : slots_) {
    if (!entry || entry->missing) continue;
    remove_slot_file(entry->job_path);
    remove_slot_file(entry->icon_path);
    entry->title.clear();
    entry->picture = ui::Image();
    entry->missing = true;
  }
  if (redraw) redraw(-1);
  return true;
}

bool IconicJobs::edit_title(int index) {
  CMoveData* s = slot(index);
  if (s == nullptr) return false;
  const std::optional<std::string> title = seam::ask_else(
      iconic_services().title_dialog, "IconicServices::title_dialog", [] { return std::optional<std::string>(); },
      index + 1, s->title);
  // No value means the dialog was cancelled and nothing is saved. An empty string is a real
  // answer: it clears the title, and save_settings then leaves it out.
  if (title) {
    s->title = *title;
    if (redraw) redraw(index);
    save_settings();
  }
  return true;
}

// Removes only the picture; the job and its title stay. As with delete_job, a No returns true.
bool IconicJobs::clear_icon(int index) {
  if (!holds_job(index)) return false;
  if (!ask_yes(job_question(index, "Do you want to clear this job's icon?"))) return true;
  CMoveData& s = *slots_[static_cast<size_t>(index)];
  remove_slot_file(s.icon_path);
  s.picture = ui::Image();
  if (redraw) redraw(index);
  return true;
}

void IconicJobs::save_settings() {
  // Before the first rebuild there are no slots, and saving would replace the file's contents with
  // empty lists.
  if (slots_.empty()) return;
  std::vector<std::pair<int, std::string>> titles;
  for (int i = 0; i < count(); ++i) {
    if (holds_job(i) && !slots_[static_cast<size_t>(i)]->title.empty()) {
      titles.emplace_back(i + 1, slots_[static_cast<size_t>(i)]->title);
    }
  }
  const std::vector<std::string> names = seam::ask_else(iconic_services().axis_names, "IconicServices::axis_names",
                                                        [] { return std::vector<std::string>(); });
  std::vector<std::string> axes;
  for (int k : axis_array_) {
    // An index beyond the names the rig reports still gets an entry: index 4 becomes "Axis 5".
    axes.push_back(k < static_cast<int>(names.size()) ? names[static_cast<size_t>(k)]
                                                      : "Axis " + std::to_string(k + 1));
  }
  const std::string path = settings_path();
  // A true result means the write failed.
  if (write_iconic_settings(path, iconic_settings_text(count(), titles, axes))) {
    log_error("ERROR (SaveIconicSettings): failed to save XML document (%s).\n", path.c_str());
  }
}

}  // namespace tavix::iconic
