#include "operator/tavix/archiver_wiring.h"

#include <filesystem>

#include "operator/exchange/archiver/qrd_port.h"
#include "operator/exchange/dialogs/qrd_archiver_dialog.h"
#include "operator/shell/command_map.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/startup.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/paths.h"
#include "operator/tavix/exchange_wiring.h"
#include "platform/ui/desktop.h"

namespace tavix::app {

namespace {

constexpr int kCmdArchiver = 7030;
// Two items of the archiver's menu that do nothing of their own.
constexpr int kCmdArchiverSpare1 = 7031, kCmdArchiverSpare2 = 7033;

// The CGI settings as they were, put back whatever the import or export did.
struct KeptCgi {
  CGIdata kept = storage::settings_state().cgi;
  ~KeptCgi() { storage::settings_state().cgi = kept; }
};

int import_archive_move(const std::filesystem::path& p) {
  KeptCgi keep;
  CGIdata& cgi = storage::settings_state().cgi;
  cgi.set_path(p.string().substr(0, CGIdata::kPathLen - 1));
  cgi.set_i32(CGIdata::kImportAsMimic, 1);
  cgi.set_i32(CGIdata::kSetSpeed, 1);
  cgi.set_i32(CGIdata::kFixedRate50, 1);
  return import_cgi_file();
}

// 1 when the file was written (the export itself answers 0 then).
int export_archive_move(const std::filesystem::path& p) {
  KeptCgi keep;
  storage::settings_state().cgi.set_path(p.string().substr(0, CGIdata::kPathLen - 1));
  return export_axes_for_archiver() == 0 ? 1 : 0;
}

}  // namespace

void install_archiver_window() {
  exchange::QrdArchiverServices& s = exchange::qrd_archiver_services();
  s.home_folder = [] { return std::filesystem::path(storage::home_folder()); };
  s.archive_folder = [] {
    const std::string& f = shell::startup_state().folders.archiver;
    return f.empty() ? std::filesystem::path(storage::home_folder()) / "qrd" : std::filesystem::path(f);
  };
  s.make_port = [] { return exchange::archiver::make_serial_qrd_port(); };
  s.import_move = import_archive_move;
  s.export_move = export_archive_move;
  s.open_file = [](const std::filesystem::path& p) { return ui::open_with_desktop(p.string()); };
  shell::CommandMap& map = shell::main_commands();
  map.add(kCmdArchiver, [](int) {
    shell::CMainWindow* main = shell::main_window();
    exchange::show_qrd_archiver(main);
  });
  map.add(kCmdArchiverSpare1, [](int) {});
  map.add(kCmdArchiverSpare2, [](int) {});
}

void uninstall_archiver_window() {
  exchange::close_qrd_archiver();
  shell::CommandMap& map = shell::main_commands();
  map.remove(kCmdArchiver);
  map.remove(kCmdArchiverSpare1);
  map.remove(kCmdArchiverSpare2);
  exchange::qrd_archiver_services() = {};
}

}  // namespace tavix::app
