#pragma once
// The whole-move operations in the operator program: the Move Effects
// commands, the side menu's "Scale..." and "Stretch...", the rescale offered
// after a run error, and where the operations reach the editor.

namespace tavix::app {

void install_transforms();
void uninstall_transforms();

}  // namespace tavix::app
