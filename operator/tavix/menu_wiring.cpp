#include "operator/tavix/menu_wiring.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/editing/line_display.h"
#include "operator/editing/run_bar_dialog.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/xml_settings.h"
#include "operator/widgets/widget_links.h"
#include "platform/ui/dialogs.h"

// Qt last: its "slots" keyword would clash with record fields of that name.
#include <QDesktopServices>
#include <QUrl>

namespace tavix::app {

namespace {

constexpr const char* kJobFilter = "Job files (*.job);;All files (*)";

std::string jobs_folder() {
  const jobs::job_request& cur = jobs::job_store().current;
  return cur.folder.empty() ? storage::native_path(storage::main_settings().JobsDir) : cur.folder;
}

// Carries out one request on a job file; the request becomes the current
// one when it worked.
void run_job_request(int operation, const std::string& path) {
  jobs::job_request r = jobs::job_store().current;
  r.operation = operation;
  r.full_path = path;
  jobs::split_path(r);
  if (jobs::process_job_request(r) == jobs::kJobOk && operation != jobs::kAppendMove) jobs::job_store().current = r;
}

void open_job(int operation) {
  const auto path = ui::open_file_dialog(shell::main_window(), "Open Job", jobs_folder(), kJobFilter);
  if (path) run_job_request(operation, *path);
}

void save_job_as() {
  const jobs::job_request& cur = jobs::job_store().current;
  const std::string initial = cur.full_path.empty() ? jobs_folder() : cur.full_path;
  const auto path = ui::save_file_dialog(shell::main_window(), "Save Job As", initial, kJobFilter);
  if (path) run_job_request(jobs::kStoreJob, *path);
}

void save_job() {
  const jobs::job_request& cur = jobs::job_store().current;
  if (cur.name.empty()) {
    save_job_as();
  } else {
    run_job_request(jobs::kStoreJob, cur.full_path);
  }
}

int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, 32); }

void install_xml_hooks() {
  storage::XmlHooks& h = storage::xml_hooks();
  h.config_folder = [] {
    const std::filesystem::path& dir = storage::settings_state().config_dir;
    if (!dir.empty()) return dir.string() + "/";
    return storage::native_path(storage::make_absolute_path(storage::main_settings().ConfigDir, storage::home_folder()));
  };
  h.soft_axes = [] { return soft_axes(); };
  h.axis_record = [](int a) -> std::optional<storage::AxisRecord> {
    auto& recs = shell::axis_tables().records;
    if (a < 0 || static_cast<std::size_t>(a) >= recs.size()) return std::nullopt;
    Axisdata rec = recs[static_cast<std::size_t>(a)];
    // The controller holds the axis as it runs now.
    Axisdata live{};
    if (link::ctl_get_axis_data(a, &live) == 0) rec = live;
    storage::AxisRecord out;
    std::memcpy(out.data(), &rec, out.size());
    return out;
  };
  h.find_axis = [](const std::string& name) {
    const auto& recs = shell::axis_tables().records;
    for (int a = 0; a < soft_axes() && static_cast<std::size_t>(a) < recs.size(); ++a) {
      const char* raw = reinterpret_cast<const char*>(&recs[static_cast<std::size_t>(a)]) + storage::kAxisNameOffset;
      if (storage::iequals(std::string(raw, strnlen(raw, storage::kAxisNameSize)).substr(0, 50), name.substr(0, 50))) {
        return a;
      }
    }
    return -1;
  };
  h.store_axis = [](int index, const storage::AxisRecord& rec) {
    auto& recs = shell::axis_tables().records;
    if (index < 0 || static_cast<std::size_t>(index) >= recs.size()) return;
    Axisdata a{};
    std::memcpy(&a, rec.data(), rec.size());
    recs[static_cast<std::size_t>(index)] = a;
    (void)link::ctl_send_axis_data(index, &a);
  };
}

}  // namespace

void install_menu_commands() {
  install_xml_hooks();
  shell::CommandMap& map = shell::main_commands();
  map.clear();
  map.add(1500, [](int) { open_job(jobs::kReadJob); });
  map.add(1504, [](int) { open_job(jobs::kAppendMove); });
  map.add(1501, [](int) { save_job(); });
  map.add(1505, [](int) { save_job_as(); });
  // The temporary job "temp.job" in the jobs folder.
  map.add(6096, [](int) { (void)jobs::store_job_by_id(3); });
  map.add(6097, [](int) { (void)jobs::read_job_by_id(3); });
  map.add(2400, [](int) { (void)widgets::operator_stop(); });
  map.add(10620, [](int) { editing::show_customise_bar_dialog(0); });
  map.add(10621, [](int) { editing::show_customise_bar_dialog(1); });

  shell::MenuServices s;
  // Undo and redo put a snapshot of the move back; the editor then redraws
  // from the engine.
  s.undo_last = [] {
    if (jobs::undo_last()) editing::refresh_from_move();
  };
  s.redo_last = [] {
    if (jobs::redo_last()) editing::refresh_from_move();
  };
  s.set_undo_depth = [](int depth) { jobs::set_undo_depth(depth); };
  s.layout_main_window = [] {
    if (shell::CMainWindow* m = shell::main_window()) m->layout_main_window(false);
  };
  s.reset_axis_pipe = [](int pipe) { return static_cast<int>(link::ctl_reset_axis_pipe(pipe)); };
  s.open_document = [](const std::string& path) {
    // The desktop's own viewer for the file's type (xdg-open).
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  s.bad_resource_lines = [] { return shell::startup_state().bad_lines; };
  s.ask_password = [] { return ui::ask_text(shell::main_window(), "Password Required", "Password:", true); };
  shell::install_menu_handlers(map, std::move(s));
}

}  // namespace tavix::app
