#pragma once
// The move's sound in the operator program: the run preparation's reload
// and offset, the run monitor's start at the shoot and its keeping in step,
// the stops, and the main menu's "Play Sound File" dialog.

namespace tavix::app {

void install_move_sound();
void uninstall_move_sound();

}  // namespace tavix::app
