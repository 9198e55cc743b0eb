#pragma once
// Zeroing and homing in the operator program: the Zero menu's commands, the
// editor's axis and camera menus, the 400 ms zero step timer, and where
// zeroing shows its results (the status block, the side menu's cap toggle,
// the "Frame" heading); the part-run dialog of the run commands.

namespace tavix::app {

void install_zeroing();
void uninstall_zeroing();

}  // namespace tavix::app
