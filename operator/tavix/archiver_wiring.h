#pragma once
// The move archiver's window as the program runs it: command 7030 opens
// it, on the archiver's serial ports, with the archive folder the start-up
// resolved, the move editor's import and the archive export behind its
// Import Move and Export Move. Window thread only.

namespace tavix::app {

void install_archiver_window();
void uninstall_archiver_window();

}  // namespace tavix::app
