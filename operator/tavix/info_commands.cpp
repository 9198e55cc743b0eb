// The main menu's information, viewer and job-folder commands: the
// controller's memory figures and debug dump, the home folder's settings
// files in a text viewer, the job folder, its reset, and the recent jobs.

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/link_state.h"
#include "operator/link/link_types.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/command_map.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/timecode_text.h"
#include "operator/tavix/main_commands.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::app {

namespace {

constexpr int kCmdDebugData = 1900;
constexpr int kCmdMemory = 6014;
constexpr int kCmdViewIni = 6007, kCmdViewNetworkIni = 6022, kCmdOpenHome = 6020;
constexpr int kCmdResetJobPath = 1507;
constexpr int kCmdJobExplorer = 1536;
// Sixteen consecutive ids, one per recent-job slot: 1520 is slot 0 and 1535 is slot 15.
constexpr int kCmdRecentJobFirst = 1520, kCmdRecentJobLast = 1535;

void leave_live_control() {
  seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control");
}

// False is the fallback answer for a missing service, so callers handle that just like a document
// that failed to open.
bool open_document(const std::string& path) {
  return seam::ask(shell::menu_services().open_document, "MenuServices::open_document", false, path);
}

std::string home_file(const char* name) {
  return (std::filesystem::path(storage::home_folder()) / name).string();
}

// Live control is stopped before anything is checked, so it ends even when the chosen slot turns
// out to be empty or out of range. Those slots return without a message.
void open_recent_job(int n) {
  leave_live_control();
  shell::CMainWindow* m = shell::main_window();
  if (m == nullptr) {
    log_info("No recent files list\n");
    return;
  }
  const auto& entries = m->recent_jobs().entries();
  if (n < 0 || static_cast<std::size_t>(n) >= entries.size() || entries[static_cast<std::size_t>(n)].empty()) return;
  // Works on a copy of the current request, which replaces the stored one only if the read
  // succeeds. A failed read therefore leaves the stored request as this function found it.
  jobs::job_request r = jobs::job_store().current;
  r.full_path = entries[static_cast<std::size_t>(n)].substr(0, jobs::kJobPathLen);
  // The copy still carries the previous job's folder and name, so the path has to be split again
  // after full_path changes and before the request is processed.
  jobs::split_path(r);
  r.format = 1;
  r.operation = jobs::kReadJob;
  if (jobs::process_job_request(r) == jobs::kJobOk) jobs::job_store().current = r;
}

// Edits the stored request in place, through a reference, and reads no job. The job name is kept
// and only its folder goes back to the configured one.
void reset_job_path() {
  jobs::job_request& r = jobs::job_store().current;
  r.folder = storage::native_path(storage::main_settings().JobsDir);
  if (!r.folder.empty() && r.folder.back() != '/') r.folder += '/';
  // The full path is rebuilt from the new folder so that the two agree: "/jobs/" and "a.job" give
  // "/jobs/a.job". Without a name it is cleared, so that a bare folder is not taken for a job
  // path.
  r.full_path = r.name_ext.empty() ? std::string() : r.folder + r.name_ext;
  jobs::show_job_title(r);
  ui::beep(widgets::kRefusalBeepHz, widgets::kRefusalBeepMs);  // the exclamation beep
}

constexpr int kCmdMoveInfo = 6016;
constexpr int kPrepareOnly = -1;
constexpr int kDurationForm = 5;
constexpr int kCartesianTable = 1;  // the limit-check results of the Cartesian coordinates

void show_move_info() {
  // The move must prepare without error before its figures are read. The fallback of 1 makes a
  // missing prepjob service count as an invalid move too.
  if (seam::ask(runcontrol::run_calls().prepjob, "RunCalls::prepjob", 1, kPrepareOnly) != 0) {
    shell::inform_box("Invalid move to display info about");
    return;
  }
  const float length = link::job_f32(jobs::jobf::kMoveLength);
  const float speed = link::job_f32(jobs::jobf::kMoveSpeed);
  const float transfer = storage::misc_settings().transfer_speed;
  // The same frame count is timed twice, at the move's own speed for filming and at the transfer
  // speed for screen time.
  const std::string filmed = widgets::duration_text(length, speed, kDurationForm);
  const std::string shown = widgets::duration_text(length, transfer, kDurationForm);
  char text[1024];
  int n = std::snprintf(text, sizeof text,
                        "This move is %d frames long and would take:\n %s seconds to film at %4.1f fps\n %s second on "
                        "screen at %4.1f\n\n",
                        static_cast<int>(length), filmed.c_str(), static_cast<double>(speed), shown.c_str(),
                        static_cast<double>(transfer));
  // The X, Y and Z ranges are added only when job flag 0 is set. The prepare-only run comes before
  // the travel limits are read, and its result is ignored.
  if (storage::settings_state().config.jobflags.flags[0] != 0) {
    (void)seam::ask(runcontrol::run_calls().run_move, "RunCalls::run_move", 1, kPrepareOnly);
    static constexpr const char* kMotion[] = {"X Motion is %4.3f metres %4.3f to %4.3f\n",
                                              "Y Motion is %4.3f metres from %4.3f to %4.3f\n",
                                              "Z Motion is %4.3f metres from %4.3f to %4.3f\n"};
    // snprintf returns the length it wanted to write, not what fitted, so n can pass the buffer's
    // end. Checking it on each pass stops the loop before the unsigned subtraction below could
    // wrap: with n at 1030, 1030 < 1024 fails and the cut text is shown.
    for (int c = 0; c < 3 && n >= 0 && static_cast<std::size_t>(n) < sizeof text; ++c) {
      // Both limits start at zero on each pass, so a lookup that writes nothing cannot show the
      // previous axis's values.
      float hi = 0, lo = 0;
      (void)link::tio_max_travel_fault(kCartesianTable, &c, &hi);
      (void)link::tio_min_travel_fault(kCartesianTable, &c, &lo);
      // The distance is derived from the limits: lo = -0.5 and hi = 1.25 print as 1.750 metres
      // from -0.500 to 1.250.
      n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), kMotion[c],
                         static_cast<double>(hi - lo), static_cast<double>(lo), static_cast<double>(hi));
    }
  }
  shell::inform_box("%s", text);
}

}  // namespace

// Picks one of two layouts. Pool size and percentage appear with no controller or with a link
// other than LINK_FILE; peak use and code size appear otherwise. Byte counts are divided by 1024
// and rounded down, so 2047 bytes show as 1 KByte.
std::string memory_info_text(const MemoryFigures& m, int hardware, int link_type) {
  char text[256];
  if (hardware == link::CT_NONE || link_type != link::LINK_FILE) {
    // An empty pool shows 0 % rather than dividing by it.
    const int percent = m.pool > 0 ? static_cast<int>(m.used * 100 / m.pool) : 0;
    std::snprintf(text, sizeof text, "Root has used %d KBytes of memory\n\n  Memory Pool is %d KBytes \n\n%2d %c used.",
                  static_cast<int>(m.used / 1024), static_cast<int>(m.pool / 1024), percent, '%');
  } else {
    std::snprintf(text, sizeof text,
                  "Root has used %d KBytes of memory\n\n And a max used of %d KBytes \n\n Root Code uses %d KBytes.",
                  static_cast<int>(m.used / 1024), static_cast<int>(m.peak / 1024), static_cast<int>(m.code / 1024));
  }
  return text;
}

void show_memory_info() {
  // The figures start at zero because the results of the queries are ignored; one that writes
  // nothing then shows as 0 rather than as a stray value.
  link::i32 used = 0, peak = 0, pool = 0;
  (void)link::ctl_get_memory_info(1, &used);
  (void)link::ctl_get_memory_info(2, &peak);
  (void)link::ctl_get_memory_info(0, &pool);
  const link::LinkSettings& s = link::link_state().settings;
  const int type = link::link_type_for_name(s.link_name, s.use_remote);
  // The values are positional, so their order must follow the fields of MemoryFigures. The code
  // size stays 0 unless the branch below fills it.
  MemoryFigures m{used, peak, pool, 0};
  // This is the exact opposite of the test in memory_info_text, so the code size is asked for only
  // when the text will print it. Change both conditions together.
  if (s.controller_type != link::CT_NONE && type == link::LINK_FILE) {
    m.code = seam::ask(main_command_services().boot_code_bytes, "MainCommandServices::boot_code_bytes", 0LL);
  }
  shell::inform_box("%s", memory_info_text(m, s.controller_type, type).c_str());
}

// Each command id is bound to its handler here. An id added here also needs removing in
// uninstall_info_commands, which keeps its own list.
void install_info_commands() {
  shell::CommandMap& map = shell::main_commands();
  // This only sends the request for the dump; its result is ignored and no reply is awaited or
  // shown here.
  map.add(kCmdDebugData, [](int) {
    log_level(0, "Requesting Debug info from root\n");
    (void)link::ctl_request_debug_dump(0, 0.0f);
  });
  map.add(kCmdMemory, [](int) { show_memory_info(); });
  map.add(kCmdMoveInfo, [](int) { show_move_info(); });
  map.add(kCmdViewIni, [](int) { view_text_file(home_file("Tavix.ini")); });
  map.add(kCmdViewNetworkIni, [](int) { view_text_file(home_file("Nwdirect.ini")); });
  // The home folder in the desktop's file manager; nothing is reported.
  map.add(kCmdOpenHome, [](int) { (void)open_document(storage::home_folder()); });
  map.add(kCmdJobExplorer, [](int) {
    std::string folder = jobs::job_store().current.folder;
    // Before a job has set a folder, the configured jobs directory is opened instead.
    if (folder.empty()) folder = storage::native_path(storage::main_settings().JobsDir);
    if (!open_document(folder)) shell::error_box("Shell Execute Failed to open directory code %d.\n", 0);
  });
  map.add(kCmdResetJobPath, [](int) { reset_job_path(); });
  // One handler serves the whole range and turns the id into a list index, so 1522 opens entry 2.
  // Slots beyond the current list are refused in open_recent_job.
  map.add(kCmdRecentJobFirst, kCmdRecentJobLast, [](int id) { open_recent_job(id - kCmdRecentJobFirst); });
}

void uninstall_info_commands() {
  shell::CommandMap& map = shell::main_commands();
  for (int id : {kCmdDebugData, kCmdMemory, kCmdMoveInfo, kCmdViewIni, kCmdViewNetworkIni, kCmdOpenHome, kCmdJobExplorer,
                 kCmdResetJobPath}) {
    map.remove(id);
  }
  // The recent-job ids were added as a range and are removed as one, with the same two bounds.
  map.remove(kCmdRecentJobFirst, kCmdRecentJobLast);
}

// A text file in the desktop's viewer; when none opens it, the operator is
// told to associate one.
void view_text_file(const std::string& path) {
  if (open_document(path)) return;
  // The code shown is a fixed 0, because open_document reports only success or failure.
  shell::error_box("Shell Execute Failed to open file code %d.\n  Please associate a text editor with this file extension\n",
                   0);
}

}  // namespace tavix::app
