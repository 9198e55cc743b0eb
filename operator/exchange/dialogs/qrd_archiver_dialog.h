#pragma once
// The "QRD Archiver" window: the archive of recorded sessions as a tree,
// the device's moves read into a new session and saved, a session sent
// back, the settings block read, saved, loaded, sent and viewed, moves
// imported into the editor and exported into the archive, moves and
// sessions deleted, and the firmware re-flashed.
//
// Each device command runs on a worker of its own, one at a time: the
// device buttons are greyed while it runs, its boxes are shown on the window
// thread while it waits, and closing the window stops and joins it before
// the port is let go. Window thread, but for the workers.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "operator/exchange/archiver/qrd_port.h"

namespace tavix::ui {
class Window;
}

namespace tavix::exchange {

// What the window needs of the program.
struct QrdArchiverServices {
  std::function<std::filesystem::path()> home_folder;
  std::function<std::filesystem::path()> archive_folder;
  std::function<std::unique_ptr<archiver::QrdPort>()> make_port;
  // Imports the move file into the move editor with the archive's import
  // settings; the CGI settings are as before afterwards. 1 when imported.
  std::function<int(const std::filesystem::path&)> import_move;
  // Writes the current move to the file for the archive. 1 when written.
  std::function<int(const std::filesystem::path&)> export_move;
  // Opens a file with the desktop's viewer; false when it could not.
  std::function<bool(const std::filesystem::path&)> open_file;
};
QrdArchiverServices& qrd_archiver_services();

// Opens the window, or brings the open one forward.
void show_qrd_archiver(ui::Window* parent);
// The open window (tests), or null.
ui::Window* qrd_archiver_window();
// Closes it, stopping a running transfer first.
void close_qrd_archiver();

}  // namespace tavix::exchange
