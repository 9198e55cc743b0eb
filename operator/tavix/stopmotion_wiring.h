#pragma once
// The stop-motion links in the operator program: Zezira on its serial port
// and Stop Motion Pro through its two files, each holding the rig while its
// run status lasts.

namespace tavix::shell {
struct MainWindowServices;
struct MenuServices;
}  // namespace tavix::shell

namespace tavix::app {

// Start-up's port, the run monitor's ticks and the links' services.
void install_stop_motion(shell::MainWindowServices& services);
// "Run from Zezira" and "Run from Stop Motion Pro" (with the preparation
// they ask first).
void install_stop_motion_menu(shell::MenuServices& s);
void uninstall_stop_motion();

}  // namespace tavix::app
