#pragma once
// The 3D rig view in the operator program: its panel in the "Rig Window",
// the display switch's display 8, and the seams of the shell, the run
// control, the kinematics and lens set-up and the run monitor that wait
// for it.

namespace tavix::app {

void install_rig_view();
void uninstall_rig_view();

}  // namespace tavix::app
