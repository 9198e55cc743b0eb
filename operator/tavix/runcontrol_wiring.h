#pragma once
// Run control in the operator program: the step, go-to and browse commands
// reach the move engine, the controller link, the run monitor and the
// numeric editor; the editor's cells store waypoints through the editor
// commands.

namespace tavix::app {

void install_run_control();
void uninstall_run_control();

}  // namespace tavix::app
