// File > Config Data: importing a text configuration file into the settings,
// rewriting one from them, viewing one, and importing a recent one. The
// settings that change are refused while a run is armed.

#include <filesystem>
#include <optional>
#include <string>

#include "common/log.h"
#include "operator/link/lens_records.h"
#include "operator/link/run_state_vars.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"
#include "operator/tavix/main_commands.h"
#include "platform/ui/dialogs.h"

namespace tavix::app {

namespace {

constexpr int kCmdImport = 1610, kCmdView = 1611, kCmdUpdate = 1613;
constexpr int kCmdRecentFirst = 1620, kCmdRecentLast = 1635;
constexpr const char* kRunStateRefusal = "Illegal run state for config import";

struct TextConfigPaths {
  std::string import_path;
  std::string update_path;
};
TextConfigPaths paths;

bool refused_at_run_time() {
  if (link::job_status() != 1) return false;
  shell::error_box("%s", kRunStateRefusal);
  return true;
}

// The text folder's open dialog; `must_exist` for update and view (a typed
// name of a file that is not there is accepted for an import).
std::optional<std::string> ask_text_file(bool must_exist, const char* title) {
  ui::FileDialogOptions o;
  o.save = false;
  o.must_exist = must_exist;
  o.title = title;
  o.folder = storage::native_path(storage::main_settings().TextDir);
  o.initial_name = "*.txt";
  o.filters = ui::file_filters("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
  o.default_suffix = "txt";
  const auto answer = ui::file_dialog(shell::main_window(), o);
  if (!answer) return std::nullopt;
  return answer->path;
}

void report_import(int result) {
  switch (result) {
    case 1: shell::inform_box("Imported data from file OK."); break;
    case 0: shell::inform_box("No valid data found in file."); break;
    case -2: shell::error_box("Illegal String in file, import aborted."); break;
    default: break;
  }
}

void import_text_config() {
  if (refused_at_run_time()) return;
  const auto path = ask_text_file(false, "Import Text Config");
  if (!path) return;
  paths.import_path = *path;
  report_import(storage::import_config_file(paths.import_path));
}

void update_text_config() {
  if (refused_at_run_time()) return;
  const auto path = ask_text_file(true, "Update Text Config");
  if (!path) return;
  paths.update_path = *path;
  switch (storage::update_config_file(paths.update_path)) {
    case 1: shell::inform_box("Exported data to file OK."); break;
    case 0: shell::inform_box("No valid data found in file."); break;
    case -2: shell::error_box("Illegal String in file, import aborted."); break;
    default: break;
  }
}

void import_recent_config(int n) {
  if (refused_at_run_time()) return;
  shell::CMainWindow* m = shell::main_window();
  if (m == nullptr) {
    log_info("No recent txt files list\n");
    return;
  }
  const auto& entries = m->recent_text().entries();
  if (n < 0 || static_cast<std::size_t>(n) >= entries.size() || entries[static_cast<std::size_t>(n)].empty()) return;
  report_import(storage::import_config_file(entries[static_cast<std::size_t>(n)]));
}

}  // namespace

void install_text_config_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.add(kCmdImport, [](int) { import_text_config(); });
  map.add(kCmdUpdate, [](int) { update_text_config(); });
  map.add(kCmdView, [](int) {
    if (const auto path = ask_text_file(true, "View Text Config")) view_text_file(*path);
  });
  map.add(kCmdRecentFirst, kCmdRecentLast, [](int id) { import_recent_config(id - kCmdRecentFirst); });
  // An imported file joins the recent list.
  storage::text_config_services().add_recent_file = [](const std::filesystem::path& path) {
    if (shell::CMainWindow* m = shell::main_window()) m->recent_text().add(path.string());
  };
  // The axis sections of the print-outs: the configured names and the
  // operator's axis records (as read from axis.dbf and edited since).
  storage::text_config_services().axis_names = [] { return shell::axis_tables().names; };
  storage::text_config_services().fetch_axis = [](int axis, Axisdata& out) {
    const auto& records = shell::axis_tables().records;
    if (axis < 0 || static_cast<std::size_t>(axis) >= records.size()) return false;
    out = records[static_cast<std::size_t>(axis)];
    return true;
  };
  // An imported axis section is stored in the host axis table and sent, as
  // an axis setup's Apply does; the main window then shows it.
  storage::text_config_services().store_axis = [](int axis, const Axisdata& rec) {
    const int status = shell::controller().set_axis_record(axis, rec, true);
    if (status != 0) log_error("Axis %d from the text file was not downloaded, code %d\n", axis + 1, status);
  };
  storage::text_config_services().redraw_main_window = [] {
    if (shell::CMainWindow* m = shell::main_window()) m->invalidate();
  };
  // The external camera section: the controller's own fields first, the
  // imported record sent after.
  storage::text_config_services().upload_camera = [] {
    (void)link::tio_upload_camera(&storage::settings_state().config.camera);
  };
  storage::text_config_services().download_camera = [] {
    (void)link::tio_download_camera(&storage::settings_state().config.camera);
  };
  // A single-axis file read is the axis setup page's working record.
  storage::text_config_services().set_axis_work = [](const Axisdata& rec) {
    setup::axis_work() = rec;
    if (setup::axis_setup_window() != nullptr) setup::refresh_axis_setup();
  };
}

void uninstall_text_config_commands() {
  shell::CommandMap& map = shell::main_commands();
  for (int id : {kCmdImport, kCmdUpdate, kCmdView}) map.remove(id);
  map.remove(kCmdRecentFirst, kCmdRecentLast);
  storage::text_config_services().add_recent_file = nullptr;
  storage::text_config_services().axis_names = nullptr;
  storage::text_config_services().fetch_axis = nullptr;
  storage::text_config_services().store_axis = nullptr;
  storage::text_config_services().redraw_main_window = nullptr;
  storage::text_config_services().upload_camera = nullptr;
  storage::text_config_services().download_camera = nullptr;
  storage::text_config_services().set_axis_work = nullptr;
  paths = TextConfigPaths{};
}

}  // namespace tavix::app
