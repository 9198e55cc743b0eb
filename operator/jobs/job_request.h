#pragma once
// Job requests and the job store: every job-file operation of the program
// is one `job_request` handed to `process_job_request`, which opens the
// file, checks and reads it or writes it, asks before overwriting, keeps the
// title and the modified mark, and backs up or exports after a store.

#include <string>

namespace tavix::jobs {

enum JobOperation : int {
  kReadJob = 0,
  kStoreJob = 1,
  kReadMove = 2,
  kStoreMove = 3,
  kAppendMove = 4,
  kStoreNextJob = 5,
  kDeleteJob = 6,
  kTestJob = 7,
};

// Longest text of a request field (the stored fields hold 260 characters).
inline constexpr std::size_t kJobPathLen = 260;

struct job_request {
  int operation = kReadJob;
  std::string folder;     // ends in the path separator
  std::string name;       // without extension
  std::string extension;  // with its dot
  std::string name_ext;
  std::string full_path;
  bool skip_existence = false;  // store without looking for an existing file
  int format = 1;               // 1 writes 5.41, 2 writes 4.34
  bool auto_export = false;
  bool title = true;
  bool dialog_export = false;
  std::string source_path;       // where auto-store derives its numbered name from
  std::string auto_store_folder;
};

bool is_store_operation(int operation);

// Full path -> folder, name, extension and name with extension (nothing
// when the full path is empty); and back.
void split_path(job_request& r);
void build_path(job_request& r);
// take7 -> take008, scene -> scene001, t999 -> t1000.
std::string raise_number(const std::string& name);

// The program's current request (it names the loaded job) and the settings
// of the job store that live beside it.
struct JobStore {
  job_request current;
  job_request pending_overwrite;
  std::string backup_folder;      // the home folder at start-up
  std::string auto_store_folder;  // AutoStorePath or the jobs folder
  std::string working_folder;     // JobsDir, fixed at the first working store
  bool details_mode = true;
  bool save_dialog_size = true;
  bool vista_explorer = false;
};
JobStore& job_store();
void reset_job_store();

// Carries the request out; returns the last job status (0, 1, 7, 72).
int process_job_request(job_request& r);

// The File menu's road to a job file: refused while a run is armed; raises
// the number for operation 5; a plain store of a named job goes at once,
// anything else through the job file dialog. Returns the last job status
// (1 for a refusal or a cancelled dialog).
int job_file_dialog(job_request& r);

void set_job_modified();
void clear_job_modified();
void show_job_title(job_request& r);
// The title the main window shows for the current job.
std::string job_title();
// The title for a file of that name (a name longer than 60 characters gives
// `short_name`), with the modified mark when `modified`.
std::string job_title_text(const std::string& name, const std::string& short_name, bool modified);

// Working jobs in JobsDir: 0 "current.job", 1 "saveit.job", 2 "crashed.job",
// 3 "temp.job".
int read_job_by_id(int id);
int store_job_by_id(int id);

// The start-up read: the job named on the command line, else "autoread.job"
// in the current request's folder. False when there is no such file.
bool startup_read_job(const std::string& command_line_job, const std::string& program_path);

// Re-reads the current job after the operator agrees.
int reread_job();
// Stores the current job under the next number (or its own name).
int store_next_job(bool keep_name);
// Run control's store after a run.
int autostore_job();
// The command API's numbered jobs: "<jobs folder>/<index>.job".
int api_job(int index, int operation);
// Copies the current job file into the backup folder.
bool backup_job(bool quiet);

}  // namespace tavix::jobs
