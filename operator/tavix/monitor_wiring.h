#pragma once
// The run monitor as the operator program runs it: main-window timer 1
// drives its tick, the periodic poll and every run action start it, and its
// texts reach the main window's status row.

namespace tavix {

void install_run_monitor();
void uninstall_run_monitor();

}  // namespace tavix
