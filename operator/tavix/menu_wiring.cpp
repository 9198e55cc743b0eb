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
#include "operator/shell/job_file_dialog.h"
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

// The job file dialog (the File menu's Open, Save As and Append, and a
// Save of a job that has no name yet).
bool show_job_dialog(jobs::JobDialog& d) {
  shell::CXFileDialog::details_mode = d.details_view ? 1 : 0;
  shell::CXFileDialog dialog(!d.save, "job", d.initial_name,
                             d.save ? "Job Files (*.job)|*.job|Ver 4.3 Job Files (*.job)|*.job||"
                                    : "Job Files (*.job)|*.job|All Files (*.*)|*.*||",
                             shell::main_window());
  dialog.title = d.save ? "Save Job As" : "Open Job";
  dialog.folder = d.folder;
  dialog.export_cgi_flag = d.export_box ? 1 : 0;
  if (!dialog.DoModal()) return false;
  d.path = dialog.path;
  d.filter = dialog.filter_index;
  d.export_ticked = dialog.export_cgi_flag != 0;
  return true;
}

// Commands 1500 to 1505: one request on the current job through the job
// file dialog; the request names the job when it worked (an append aside).
void job_file_command(int operation) {
  jobs::job_request r = jobs::job_store().current;
  if (r.folder.empty()) r.folder = storage::native_path(storage::main_settings().JobsDir);
  r.operation = operation;
  if (jobs::job_file_dialog(r) == jobs::kJobOk && operation != jobs::kAppendMove) jobs::job_store().current = r;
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
  jobs::job_state().hooks.file_dialog = show_job_dialog;
  map.add(1500, [](int) { job_file_command(jobs::kReadJob); });
  map.add(1504, [](int) { job_file_command(jobs::kAppendMove); });
  map.add(1501, [](int) { job_file_command(jobs::kStoreJob); });
  map.add(1505, [](int) { job_file_command(jobs::kStoreNextJob); });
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
