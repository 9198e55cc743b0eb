#include "operator/tavix/menu_wiring.h"

#include "operator/tavix/exchange_wiring.h"
#include "operator/tavix/setup_wiring.h"
#include "operator/tavix/stopmotion_wiring.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

#include "common/log.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/editing/line_display.h"
#include "operator/editing/calculator_windows.h"
#include "operator/editing/layout_settings.h"
#include "operator/editing/run_bar_dialog.h"
#include "operator/editing/side_menu_dialog.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_state_vars.h"
#include "operator/remote/password_prompt.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/job_file_dialog.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"
#include "operator/shell/messages.h"
#include "operator/shell/settings_backups.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/xml_settings.h"
#include "operator/widgets/about_box.h"
#include "operator/widgets/widget_links.h"
#include "operator/editing/graphs/graphics_window.h"
#include "platform/ui/answering_wait.h"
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
  // The recent list keeps the path the request ended on, chosen or not.
  if (shell::CMainWindow* m = shell::main_window(); m != nullptr && !r.full_path.empty()) {
    m->recent_jobs().add(r.full_path);
  }
}

int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, 32); }

// `now` with every axis setting whose text in `read` differs from its text
// in `now` taken from `read`. The settings are bound to the axis template,
// which is left holding `read`.
storage::AxisRecord merge_axis_settings(const storage::AxisRecord& now, const storage::AxisRecord& read) {
  storage::AxisRecord& tmpl = storage::axis_template();
  storage::AxisRecord out = now;
  for (const storage::ResourceEntry& e : storage::axis_resources()) {
    if (e.type == storage::ResourceType::End) break;
    const auto* f = std::get_if<storage::RecordField>(&e.variable);
    if (f == nullptr) continue;
    tmpl = now;
    const std::string before = storage::resource_to_text(e);
    tmpl = read;
    if (storage::resource_to_text(e) == before) continue;
    const bool array = e.type == storage::ResourceType::IntArray || e.type == storage::ResourceType::FloatArray;
    const std::size_t width = static_cast<std::size_t>(f->size) * (array ? static_cast<std::size_t>(std::max(e.count, 1)) : 1);
    const std::size_t end = std::min<std::size_t>(f->offset + width, out.size());
    std::copy(read.begin() + f->offset, read.begin() + static_cast<std::ptrdiff_t>(end), out.begin() + f->offset);
  }
  tmpl = read;
  return out;
}

void install_xml_hooks() {
  storage::XmlHooks& h = storage::xml_hooks();
  h.config_folder = [] {
    const std::filesystem::path& dir = storage::settings_state().config_dir;
    if (!dir.empty()) return dir.string() + "/";
    return storage::native_path(storage::make_absolute_path(storage::main_settings().ConfigDir, storage::home_folder()));
  };
  // Every settings file is dated with the local time of saving.
  h.now_text = [] { return storage::local_time_text(); };
  // The numeric editor's screen layout ("Layout.xml").
  h.screen_layout = [] { return editing::screen_layout_items(); };
  h.soft_axes = [] { return soft_axes(); };
  // The axes file holds each axis in the operator's form, as axis.dbf and
  // the axis setups do: the program's own copy of the record, which the axis
  // download converted into what the controller holds.
  h.axis_record = [](int a) -> std::optional<storage::AxisRecord> {
    auto& recs = shell::axis_tables().records;
    if (a < 0 || static_cast<std::size_t>(a) >= recs.size()) return std::nullopt;
    storage::AxisRecord out;
    std::memcpy(out.data(), &recs[static_cast<std::size_t>(a)], out.size());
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
  // A record read from the file goes through the axis download (converted to
  // the controller's terms and sent), as an axis setup does. Only the
  // settings whose text differs from the axis's own change: the file holds
  // no more than the settings' texts, and a setting it gives as the axis
  // already has it keeps its bytes (and the record's unnamed bytes stay).
  h.store_axis = [](int index, const storage::AxisRecord& rec) {
    auto& recs = shell::axis_tables().records;
    if (index < 0 || static_cast<std::size_t>(index) >= recs.size()) return;
    // An armed run keeps the axes it was planned with.
    if (link::job_status() != 0) {
      log_error("Cannot download Axis Setups at runtime\n");
      return;
    }
    storage::AxisRecord now;
    std::memcpy(now.data(), &recs[static_cast<std::size_t>(index)], now.size());
    const storage::AxisRecord merged = merge_axis_settings(now, rec);
    Axisdata a{};
    std::memcpy(&a, merged.data(), merged.size());
    const int status = shell::controller().set_axis_record(index, a, true);
    if (status != 0) log_error("Axis %d from the xml file was not downloaded, code %d\n", index + 1, status);
  };
}

}  // namespace

void install_menu_commands() {
  install_xml_hooks();
  shell::CommandMap& map = shell::main_commands();
  map.clear();
  install_exchange_commands();
  jobs::job_state().hooks.file_dialog = show_job_dialog;
  map.add(1500, [](int) { job_file_command(jobs::kReadJob); });
  map.add(1504, [](int) { job_file_command(jobs::kAppendMove); });
  map.add(1501, [](int) { job_file_command(jobs::kStoreJob); });
  map.add(1505, [](int) { job_file_command(jobs::kStoreNextJob); });
  // The move alone, read into or written from the job.
  map.add(1502, [](int) { job_file_command(jobs::kReadMove); });
  map.add(1503, [](int) { job_file_command(jobs::kStoreMove); });
  // The temporary job "temp.job" in the jobs folder.
  map.add(6096, [](int) {
    shell::inform_box("Write out the temp job");
    (void)jobs::store_job_by_id(3);
  });
  map.add(6097, [](int) { shell::confirm_box([] { (void)jobs::read_job_by_id(3); }, "Read in the Temp job?"); });
  map.add(2400, [](int) { (void)widgets::operator_stop(); });
  map.add(10620, [](int) { editing::show_customise_bar_dialog(0); });
  map.add(10621, [](int) { editing::show_customise_bar_dialog(1); });
  // Setups > Zip Setups and Unzip Setups: the settings files as one archive.
  map.add(457, [](int) { shell::ask_zip_setups(); });
  map.add(458, [](int) { shell::ask_unzip_setups(); });
  map.add(459, [](int) { shell::email_setups(); });
  map.add(10700, [](int) { editing::show_customise_side_menu_dialog(); });
  map.add(6009, [](int) { editing::show_timecode_calculator(); });
  map.add(6010, [](int) { editing::show_exposure_calculator(); });
  map.add(6013, [](int) { editing::show_units_converter(); });

  shell::MenuServices s;
  s.switch_display = [](int type) { (void)graphs::switch_display(type); };
  // Undo and redo put a snapshot of the move back; the editor then redraws
  // from the engine.
  s.undo_last = [] {
    if (jobs::undo_last()) editing::refresh_from_move();
  };
  s.redo_last = [] {
    if (jobs::redo_last()) editing::refresh_from_move();
  };
  s.set_undo_depth = [](int depth) { jobs::set_undo_depth(depth); };
  // One undo flag: the menu's toggle switches the snapshots themselves.
  s.undo_switched = [](bool on) { jobs::undo_state().enabled = on; };
  s.layout_main_window = [] {
    if (shell::CMainWindow* m = shell::main_window()) m->layout_main_window(false);
  };
  s.reset_axis_pipe = [](int pipe) { return static_cast<int>(link::ctl_reset_axis_pipe(pipe)); };
  s.boot_axis_boards = [](const std::string& file, int board, int pipe) {
    return link::boot_axis_boards(file, board, pipe, link::boot_settings_from_config());
  };
  // The pause between a pipe's reset and its boots keeps the windows answering.
  s.wait_ms = [](int ms) { ui::wait_answering(ms); };
  s.prepjob = [](int kind) { return runcontrol::call_prepjob(kind); };
  s.current_lens = [] { return shell::lens_table().current; };
  // Armed runs, go-tos and steps count as run time.
  s.run_action_state = [] { return link::job_status(); };
  // The controller takes a move only while idle or stopped (run states 0 to
  // 2); a controller that does not answer refuses nothing here.
  s.move_held_by_run = [] {
    std::int16_t state = 0;
    return link::ctl_get_run_state(&state) == 0 && state > 2;
  };
  s.open_document = [](const std::string& path) {
    // The desktop's own viewer for the file's type (xdg-open).
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  s.bad_resource_lines = [] { return shell::startup_state().bad_lines; };
  s.ask_password = [](const std::string& digest) { return remote::ask_service_password(digest, shell::main_window()); };
  // A new about window each time; it closes itself on "OK".
  s.show_about = [] { (void)widgets::CAboutBox::open(); };
  install_setup_menu(s, map);
  install_stop_motion_menu(s);
  shell::install_menu_handlers(map, std::move(s));
}

}  // namespace tavix::app
