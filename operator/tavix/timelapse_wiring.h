#pragma once
// The time-lapse in the operator program: its timing model and actions
// behind the run bar's time-lapse buttons and fields, the run monitor's
// clock and automatic start, and the time-lapse display.

namespace tavix::app {

void install_timelapse();
void uninstall_timelapse();

}  // namespace tavix::app

namespace tavix::shell {
struct MainWindowServices;
}

namespace tavix::app {

// The Timelapse Window and the Laconic Window in the main window's areas,
// the time-lapse panel over the numeric editor, its settings dialog, and
// interleaving in the run monitor.
void install_timelapse_windows(shell::MainWindowServices& services);
void uninstall_timelapse_windows();

}  // namespace tavix::app
