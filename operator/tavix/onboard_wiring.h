#pragma once
// The onboard run of a network-direct rig in the operator program: the
// "Remote Mode" panel on the link, its menu commands and timer, its opening
// from the poll, and the operator stop that stops the nodes it holds.

namespace tavix::app {

void install_onboard();
void uninstall_onboard();
// "Onboard Run (Fwd)" and "Onboard Run (Back)" (after the menu's own commands).
void install_onboard_commands();

}  // namespace tavix::app
