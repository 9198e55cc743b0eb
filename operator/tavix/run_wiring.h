#pragma once
// The run commands in the operator program: the run menu's commands, and
// through the run operations the F2/F3/F4 keys and the hand-held box's run
// buttons, reach run_move; the editor's axis headings and control-mode
// toggles are installed, and the controller link's refresh of the toggles
// reaches them.

namespace tavix::app {

// Call after install_menu_commands (which starts the command map afresh).
void install_run_commands();
void uninstall_run_commands();

}  // namespace tavix::app
