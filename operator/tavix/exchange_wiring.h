#pragma once
// The move exchange as the operator program runs it: the CGI import and
// export over the host move engine, and the job store's auto-export.

#include <string>

#include "operator/exchange/cgi_check.h"
#include "operator/exchange/engine/engine_move.h"

namespace tavix::shell {
struct MainWindowServices;
}

namespace tavix::app {

// The folder a CGI file name without a folder lies in.
std::string cgi_folder();

// Installs the job store's auto-export (JobHooks::cgi_export) and the import
// dialog's services.
void install_exchange();
// The menu commands of the exchange dialogs (CGI Import, the recent CGI files).
void install_exchange_commands();
// The scene-exchange library: its binding at start-up, the version it
// reports and the preview's release at shutdown.
void install_scene_library(shell::MainWindowServices& services);

// The export of the current settings (CGIdata of the settings) and the
// import of the file they name; the entries the exchange dialogs call.
int export_cgi_file(bool dialog);
int import_cgi_file();
// The FBX selection dialog's import of the chosen camera and take.
int import_fbx_move();
// The import dialog opened on a file (a dropped file, a recent CGI file).
void open_cgi_import(const std::string& path);
// The move archiver's export of the current move to the file the settings
// name (its dialog is still to come).
int export_axes_for_archiver();
// The import dialog's Test of the file the settings name.
exchange::CgiTestResult test_cgi_file();

}  // namespace tavix::app
