/*
 * Turns requests to store, read, append, test or delete job files into disk work, user messages
 * and updates of the shared job state. Dialog, numbered, startup, re-read and API entry points
 * fill a job_request and pass it to process_job_request, which probes the path, asks before
 * overwriting and calls the job reader or writer; store_job_by_id goes straight to the writer. A
 * request holds its path twice, whole and in pieces, so split_path must follow a change of
 * full_path and build_path a change of the pieces. The JobStore's current request supplies
 * defaults for new requests, the window title and the source of a backup.
 */
#include "operator/jobs/job_request.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/path_split.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/storage_messages.h"

namespace tavix::jobs {

namespace fs = std::filesystem;

namespace {

// Largest job file read (a 32-axis move of 32767 waypoints is about 210 MB).
constexpr std::size_t kMaxJobFileBytes = std::size_t{256} << 20;

std::string cut(std::string s) {
  if (s.size() > kJobPathLen) s.resize(kJobPathLen);
  return s;
}

// The slot owns the JobStore and builds it on first use. reset_job_store swaps in a new object, so
// a reference obtained from job_store() dangles after a reset.
std::unique_ptr<JobStore>& store_slot() {
  static std::unique_ptr<JobStore> s = std::make_unique<JobStore>();
  return s;
}

// An empty folder stays empty, so joining a file name to it gives a relative path and not one at
// the root. "/a" becomes "/a/", and "/a/" is unchanged.
std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string jobs_folder() { return with_separator(storage::native_path(storage::main_settings().JobsDir)); }

// Null means there is no wording for the number; callers then show their own fallback text and
// report the number.
const char* open_error_text(int err) {
  switch (err) {
    case 2: return "File not found.";
    case 3: return "Path not found.";
    case 13: return "Access disallowed.";
    case 17: return "File already exists.";
    case 22: return "Invalid Argument.";
    case 24: return "Ran out of handles\n Check config.sys 'Files ='";
    default: return nullptr;
  }
}

// "<prefix> -<path>- <text>" by error number, as the store and backup say it.
void prefixed_error(const char* prefix, const std::string& path, int err) {
  if (const char* text = open_error_text(err)) {
    std::string t = text;
    if (err == 2) t = "Job File not found.";
    storage::storage_error_box("%s -%s- %s", prefix, path.c_str(), t.c_str());
  } else {
    storage::storage_error_box("%s -%s- Something else wrong?", prefix, path.c_str());
    log_error("Error value returned %d\n", err);
  }
}

// Returns 0 when the path can be opened for reading, otherwise an error number that
// open_error_text may know. The parent is tested first because fopen gives ENOENT both for a
// missing folder and for a missing file, and the messages tell 3 from 2. Directories are refused
// with 13 up front, since on some systems fopen in read mode succeeds on them.
int error_number_of(const fs::path& p) {
  std::error_code ec;
  const fs::path parent = p.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec)) return 3;
  if (fs::is_directory(p, ec)) return 13;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (f != nullptr) {
    std::fclose(f);
    return 0;
  }
  return errno == ENOENT ? 2 : storage::file_error_number(std::error_code(errno, std::generic_category()));
}

int store(job_request& r) {
  const fs::path path = r.full_path;
  std::error_code ec;
  // A bare file name has an empty parent path, which stands here for the current directory.
  if (!fs::is_directory(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec)) {
    prefixed_error("Store", r.full_path, 3);
    return kJobFailed;
  }
  JobCreateError create;
  const int rc = write_job(path, r.operation == kStoreMove, r.format, &create);
  // When the write fails with create.error still 0, no box is raised here; the caller only sees
  // kJobFailed.
  if (rc != 0 && create.error != 0) prefixed_error("Store", r.full_path, create.error);
  // The mark goes only when the job is safely on disk.
  if (rc == 0) clear_job_modified();
  return rc == 0 ? kJobOk : kJobFailed;
}

int read(job_request& r, const std::vector<std::uint8_t>& bytes) {
  JobState& st = job_state();
  engine::MoveState& m = engine::move_state();
  switch (r.operation) {
    case kReadJob: {
      // The check comes before read_job or clearjob is called, so a corrupt file is turned away
      // before either can touch the job in memory.
      const int check = check_job(bytes, false);
      if (check != kJobOk && check != kJobOldVersion) {
        log_error("Job %s is corrupt\n", r.full_path.c_str());
        storage::storage_error_box("Job is corrupt\n");
        return kJobFailed;
      }
      if (check == kJobOldVersion) {
        m.movelocked = 0;
        (void)engine::clearjob();
        return read_old_job();
      }
      const int rc = read_job(bytes, false, true);
      log_level(10, "Read in job gives jobflags KHZL %d as %d - %d\n", 31, m.jobflags[engine::kFlagMoveLocked],
                static_cast<int>(m.movelocked));
      return rc;
    }
    // The two flags passed to read_job pick the variant: the first is true for both move
    // operations, the second is false only for an append.
    case kReadMove:
      return read_job(bytes, true, true);
    case kAppendMove: {
      const int rc = read_job(bytes, true, false);
      if (rc == kJobOk) {
        storage::storage_inform_box(
            "Job has been appended.  You will ned to add frames between the\n end of the old job and the start of the "
            "new one");
      }
      return rc;
    }
    default:
      (void)st;
      return kJobFailed;
  }
}

}  // namespace

JobStore& job_store() { return *store_slot(); }
void reset_job_store() { store_slot() = std::make_unique<JobStore>(); }

// In process_job_request this decides whether an existing file raises a question or is used as
// input, whether a missing file is an error, and whether the stored and export hooks run.
bool is_store_operation(int op) { return op == kStoreJob || op == kStoreMove || op == kStoreNextJob; }

// With an empty full_path the pieces are left as they were, so a request that has only a folder
// keeps it.
void split_path(job_request& r) {
  if (r.full_path.empty()) return;
  const PathParts p = split_path_parts(r.full_path, PathLimits{kJobPathLen, kJobPathLen, kJobPathLen, kJobPathLen});
  r.folder = cut(p.drive + p.folder);
  r.name = p.name;
  r.extension = p.extension;
  r.name_ext = cut(r.name + r.extension);
}

// Adds neither a slash nor a dot: folder must already end in its separator and extension must
// carry its dot. Both results are cut to kJobPathLen without notice.
void build_path(job_request& r) {
  r.name_ext = cut(r.name + r.extension);
  r.full_path = cut(r.folder + r.name_ext);
}

// Adds one to the trailing digits and pads to at least three: "shot009" gives "shot010", "a7"
// gives "a008", and "shot" without digits gives "shot001". Digits before the trailing run are left
// alone, and an empty name becomes "001".
std::string raise_number(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) --digits;
  long long n = 0;
  // Reading stops once n reaches 100000000, so n stays at or below 999999999 and cannot overflow
  // on a long run of digits.
  for (std::size_t i = digits; i < name.size() && n < 100000000; ++i) n = n * 10 + (name[i] - '0');
  char num[32];
  std::snprintf(num, sizeof num, "%03lld", n + 1);
  return name.substr(0, digits) + num;
}

// Runs one request to its end and leaves its outcome in last_status as well as in the return
// value. The follow-up steps for title, backup and hooks depend on kJobOk, so a failed request
// reaches none of them.
int process_job_request(job_request& r) {
  JobState& st = job_state();
  JobStore& js = job_store();
  const bool storing = is_store_operation(r.operation);
  std::vector<std::uint8_t> bytes;
  bool present = false;
  int open_err = 0;
  // Only a store may skip the probe; present then stays false and control falls through to
  // store(). Reads, tests and deletes are probed even with skip_existence set, as api_job does.
  if (!(storing && r.skip_existence)) {
    open_err = error_number_of(r.full_path);
    present = open_err == 0;
  }
  int status = kJobOk;
  if (present) {
    if (storing) {
      // The saved copy has skip_existence set, so the nested call below goes straight to the store
      // and does not ask again. That call does its own title, backup and hook steps, which is why
      // this level returns before reaching them.
      js.pending_overwrite = r;
      js.pending_overwrite.skip_existence = true;
      st.last_status = kJobOverwritePending;
      char q[400];
      std::snprintf(q, sizeof q, " Overwrite existing file \n %s?", r.full_path.c_str());
      if (storage::storage_ask_yes_no(q)) {
        job_request again = js.pending_overwrite;
        (void)process_job_request(again);
      }
      st.last_status = kJobOverwritePending;
      return kJobOverwritePending;
    }
    if (r.operation == kDeleteJob) {
      std::error_code ec;
      fs::remove(r.full_path, ec);
      status = ec ? kJobFailed : kJobOk;
    } else if (r.operation == kTestJob) {
      status = kJobOk;
    } else {
      // A path is opened only as a job file.
      if (std::error_code ec = storage::read_file_bytes(r.full_path, bytes, kMaxJobFileBytes); ec) {
        // A failed read is turned into the not-present case, so the block below reports it with
        // the read's own error number. Failures inside read() leave present true and get no second
        // message here.
        open_err = storage::file_error_number(ec);
        present = false;
      } else {
        status = read(r, bytes);
      }
    }
  }
  if (!present) {
    if (storing) {
      status = store(r);
    } else if (r.operation == kTestJob) {
      // A test never raises a box: whatever stops the file from being opened, a directory at that
      // path included, comes back as kJobAbsent.
      status = kJobAbsent;
    } else {
      status = kJobFailed;
      log_error("File open error on file %s %d\n", r.full_path.c_str(), open_err);
      if (const char* text = open_error_text(open_err)) {
        storage::storage_error_box("%s", text);
      } else {
        storage::storage_error_box("Something else wrong?");
        storage::console_line("Error value returned %d\n", open_err);
      }
    }
  }
  st.last_status = status;
  if (status == kJobOk && r.operation != kDeleteJob && r.operation != kTestJob) {
    if (r.title) show_job_title(r);
    if (r.operation == kStoreJob && storage::main_settings().AutoBackup != 0) {
      // backup_job works from js.current, so this request is swapped in for the call and the old
      // one put back. keep is taken after show_job_title, so a path just shown in the title
      // survives the restore.
      const job_request keep = js.current;
      js.current = r;
      (void)backup_job(true);
      js.current = keep;
    }
  }
  if (status == kJobOk && storing) {
    split_path(r);
    seam::run(st.hooks.move_stored, "JobHooks::move_stored", r.name);
  }
  if (status == kJobOk && storing && r.auto_export) {
    split_path(r);
    if (st.hooks.cgi_export) {
      // The export gets folder and name without the extension. A failure is only logged; the job
      // itself is stored, so status stays kJobOk.
      if (int rc = st.hooks.cgi_export(r.folder + r.name); rc != 0) log_error("Auto export of %s failed, code %d\n", r.full_path.c_str(), rc);
    }
  }
  return status;
}

int job_file_dialog(job_request& r) {
  JobState& st = job_state();
  // Nothing is read or stored under an armed run.
  if (st.job.i32(jobf::kStatus) == 1) {
    storage::storage_error_box("Illegal run state for job storage/retrieval");
    st.last_status = kJobFailed;
    return kJobFailed;
  }
  split_path(r);
  if (r.operation == kStoreNextJob) r.name = raise_number(r.name);
  build_path(r);
  // A plain store with a known name needs no dialog. kStoreNextJob does go on to the dialog, with
  // its number already raised.
  if (r.operation == kStoreJob && !r.name.empty()) return process_job_request(r);

  JobDialog d;
  d.save = is_store_operation(r.operation);
  d.folder = r.folder;
  if (storage::main_settings().AutoIncFiles != 0 && !r.name.empty()) d.initial_name = r.name_ext;
  d.export_box = st.job.i32(jobf::kAutoExport) != 0;
  d.details_view = job_store().details_mode;
  d.vista_style = job_store().vista_explorer;
  // A missing dialog hook counts the same as a cancelled dialog: kJobFailed, without a message.
  if (!st.hooks.file_dialog || !st.hooks.file_dialog(d)) {
    st.last_status = kJobFailed;
    return kJobFailed;
  }
  if (d.save && d.export_ticked) {
    r.auto_export = true;
    r.dialog_export = true;
    // The tick is also kept in the job record, where store_next_job and autostore_job look it up
    // for stores made without a dialog.
    st.job.set_i32(jobf::kAutoExport, 1);
    r.source_path = r.full_path;
  } else if (d.save) {
    r.auto_export = false;
    r.dialog_export = false;
    st.job.set_i32(jobf::kAutoExport, 0);
  }
  r.full_path = cut(d.path);
  // The save filter chooses the format; an open dialog's second filter is
  // "All Files", which must not make the job's later stores old ones.
  r.format = d.save && d.filter == kFormat434 ? kFormat434 : kFormat541;
  split_path(r);
  const int status = process_job_request(r);
  r.dialog_export = false;
  if (status != kJobOk && !r.full_path.empty()) split_path(r);
  return status;
}

// A name of more than 60 characters gives way to the short one. With base "Tavix", Hardware 0 and
// a modified "/jobs/a.job" the result is "Tavix NO HARDWARE - /jobs/a.job *".
std::string job_title_text(const std::string& name, const std::string& short_name, bool modified) {
  std::string t =
      seam::ask_else(job_state().hooks.base_title, "JobHooks::base_title", [&] { return std::string("Tavix"); });
  t += storage::main_settings().Hardware != 0 ? " " : " NO HARDWARE - ";
  t += name.size() <= 60 ? name : short_name;
  if (modified) t += " *";
  return t;
}

std::string job_title() {
  const job_request& r = job_store().current;
  return job_title_text(r.full_path, r.name_ext, job_state().modified);
}

namespace {
void put_title() {
  JobState& st = job_state();
  seam::run(st.hooks.set_title, "JobHooks::set_title", job_title());
}
}  // namespace

// Acts only on the change from clean to modified, so repeated edits do not redraw the title. With
// no job path the flag is still set, but the title is left alone.
void set_job_modified() {
  JobState& st = job_state();
  if (st.modified) return;
  st.modified = true;
  if (!job_store().current.full_path.empty()) put_title();
}

void clear_job_modified() {
  JobState& st = job_state();
  if (!st.modified) return;
  st.modified = false;
  put_title();
}

// Copies only the path into js.current; its operation, format and flags stay as they were.
void show_job_title(job_request& r) {
  split_path(r);
  JobStore& js = job_store();
  js.current.full_path = r.full_path;
  split_path(js.current);
  put_title();
}

namespace {
// The array index is the job id. Ids outside 0 to 3 fall back to entry 2 in both functions below.
constexpr const char* kWorkingJobs[4] = {"current.job", "saveit.job", "crashed.job", "temp.job"};
}

int read_job_by_id(int id) {
  if (id < 0 || id > 3) {
    storage::console_line("Autoread failure, jobid was %d\n", id);
    id = 2;
  }
  JobStore& js = job_store();
  job_request r = js.current;
  r.folder = jobs_folder();
  r.full_path = r.folder + kWorkingJobs[id];
  r.operation = kReadJob;
  // With title off, show_job_title is not called, so js.current and the window title keep naming
  // the user's job and not the working file.
  r.title = false;
  const int status = process_job_request(r);
  if (status == kJobOk) {
    log_info("Read in job %s type %d\n", kWorkingJobs[id], id);
  } else {
    log_info("Failed to read in job %s type %d\n", kWorkingJobs[id], id);
  }
  return status;
}

// Calls write_job directly, so an existing working file raises no question, and the title, backup,
// hooks and modified mark are not touched.
int store_job_by_id(int id) {
  if (id < 0 || id > 3) {
    storage::console_line("Autostore failure, jobid was %d\n", id);
    id = 2;
  }
  JobStore& js = job_store();
  // The folder is kept after the first use; a later change of JobsDir has no effect here while
  // working_folder is filled, unlike in read_job_by_id.
  if (js.working_folder.empty()) js.working_folder = jobs_folder();
  // Switching off AutoStoreJob stops id 0 only, and the skipped store reports kJobOk.
  if (id == 0 && !storage::main_settings().AutoStoreJob) return kJobOk;
  const std::string path = js.working_folder + kWorkingJobs[id];
  log_level(7, "Opening file %s for type %d \n", path.c_str(), id);
  JobCreateError create;
  if (write_job(path, false, kFormat541, &create) != 0) {
    if (create.error != 0) {
      log_error("Store Current/Saveit failure errno %d, path %s \n", create.error, path.c_str());
      switch (create.error) {
        case 2: storage::storage_error_box("Store - Job File -%s- could not be opened.", path.c_str()); break;
        case 3: storage::storage_error_box("Store - Path not found."); break;
        case 13: storage::storage_error_box("Store - Access disallowed."); break;
        case 17: storage::storage_error_box("Store - File already exists."); break;
        case 22: storage::storage_error_box("Store - Invalid Argument."); break;
        case 24: storage::storage_error_box("Store - Ran out of handles\n Check config.sys 'Files ='"); break;
        default:
          storage::storage_error_box("Store - Something else wrong?");
          log_error("Error value returned %d\n", create.error);
          break;
      }
    }
    return kJobFailed;
  }
  return kJobOk;
}

// True means that a file was found and tried, not that it loaded. A failed autoread.job gets no
// extra message here, while a failed command line job does.
bool startup_read_job(const std::string& command_line_job, const std::string& program_path) {
  JobStore& js = job_store();
  std::string path;
  if (!command_line_job.empty()) {
    log_info("Opening job %s with Tavix\n", command_line_job.c_str());
    path = command_line_job.substr(0, 256);
  } else {
    path = js.current.folder + "autoread.job";
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    js.current.full_path.clear();
    return false;
  }
  job_request r = js.current;
  r.full_path = path;
  r.operation = kReadJob;
  split_path(r);
  if (process_job_request(r) == kJobOk) {
    js.current = r;
  } else if (!command_line_job.empty()) {
    log_info("Opened file %s\n with %s ", path.c_str(), program_path.c_str());
    storage::storage_inform_box("Opened file %s\n with %s ", path.c_str(), program_path.c_str());
  }
  return true;
}

int reread_job() {
  JobStore& js = job_store();
  if (js.current.full_path.empty()) {
    storage::storage_error_box("No file name specified for job");
    return kJobFailed;
  }
  // Declining returns kJobOk although nothing was read.
  if (!storage::storage_ask_yes_no("Are you sure you want to read \n in job " + js.current.full_path)) return kJobOk;
  job_request r = js.current;
  r.format = kFormat541;
  r.operation = kReadJob;
  return process_job_request(r);
}

int store_next_job(bool keep_name) {
  JobStore& js = job_store();
  job_request r = js.current;
  split_path(r);
  if (!keep_name) r.name = raise_number(r.name);
  build_path(r);
  r.operation = kStoreJob;
  r.format = kFormat541;
  r.auto_export = job_state().job.i32(jobf::kAutoExport) != 0;
  // An existing target can bring up the overwrite question, so kJobOverwritePending is a normal
  // result here and is not logged as a failure.
  const int status = process_job_request(r);
  if (status != kJobOk && status != kJobOverwritePending) log_error("Jobstore failed in AutoStore?\n");
  if (status == kJobOk) js.current = r;
  return status;
}

int autostore_job() {
  JobStore& js = job_store();
  job_request r = js.current;
  // Numbering follows source_path, the last auto-stored file, or the job's own path when there is
  // none. The number is raised before the folder is replaced, so "/jobs/shot004.job" yields
  // "shot005.job" in the auto store folder.
  if (r.source_path.empty()) r.source_path = r.full_path;
  r.full_path = r.source_path;
  split_path(r);
  r.name = raise_number(r.name);
  r.folder = with_separator(js.auto_store_folder);
  r.auto_store_folder = js.auto_store_folder;
  build_path(r);
  r.operation = kStoreJob;
  r.auto_export = job_state().job.i32(jobf::kAutoExport) != 0;
  r.skip_existence = false;
  int status = kJobFailed;
  if (!r.name.empty()) status = process_job_request(r);
  if (status == kJobOk) {
    log_info("Auto Stored job as %s \n", r.full_path.c_str());
    js.current.folder = js.auto_store_folder;
    js.current.source_path = r.full_path;
  } else {
    // Forgetting the source makes the next auto store number from the job's own path again.
    js.current.source_path.clear();
    log_info("Auto Store failed job: %s \n", r.full_path.c_str());
  }
  show_job_title(js.current);
  return status;
}

int api_job(int index, int operation) {
  job_request r;
  // A store through this call overwrites its numbered file without asking; index 7 maps to "7.job"
  // in the jobs folder.
  r.skip_existence = true;
  r.full_path = jobs_folder() + std::to_string(index) + ".job";
  r.operation = operation;
  split_path(r);
  const int status = process_job_request(r);
  if (status == kJobOk) {
    log_info("Jobstore API job %d ok", index);
  } else if (operation != kTestJob) {
    log_info("Jobstore API job %s button %d failed code %d", r.full_path.c_str(), index, status);
  }
  return status;
}

// Copies the file on disk, not the job in memory, so changes not yet stored are not in the backup.
// quiet sends the success and not-set messages to the log, but a failed copy still raises boxes.
bool backup_job(bool quiet) {
  JobStore& js = job_store();
  const job_request& cur = js.current;
  if (js.backup_folder.empty() || cur.full_path.empty()) {
    if (quiet) {
      log_error("Trying to back up file, but not backup path set or no job file name\n");
    } else if (!js.backup_folder.empty()) {
      storage::storage_error_box("File Backup - No job file name set");
    } else {
      storage::storage_error_box("Backup Path is not set\n Go to <File> <Backup Location> and set it");
    }
    return false;
  }
  job_request src = cur;
  split_path(src);
  const std::string target = with_separator(js.backup_folder) + src.name_ext;
  // This text only serves the success message; the copy is made by the read and write below, not
  // by a command.
  char text[800];
  std::snprintf(text, sizeof text, "Copy %s %s", cur.full_path.c_str(), target.c_str());
  // The job's own file is copied (whole, then renamed into place).
  std::vector<std::uint8_t> bytes;
  bool ok = false;
  if (std::error_code ec = storage::read_file_bytes(cur.full_path, bytes, kMaxJobFileBytes); ec) {
    prefixed_error("Backup", cur.full_path, storage::file_error_number(ec));
  } else if (std::error_code wc = storage::write_file_atomic(target, bytes); wc) {
    prefixed_error("Backup", target, storage::file_error_number(wc));
  } else {
    ok = true;
  }
  if (!ok) {
    storage::storage_error_box("Backup of file %s failed", cur.full_path.c_str());
  } else if (quiet) {
    log_info("Backup command %s OK", text);
  } else {
    storage::storage_inform_box("Backup command %s OK", text);
  }
  return ok;
}

}  // namespace tavix::jobs
