#pragma once
// The spin-rig display in the operator program: display 13 of the main
// window's area, built when "SpinRig" is on.

#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_spin_rig_display(shell::MainWindowServices& services);
void uninstall_spin_rig_display();

}  // namespace tavix::app
