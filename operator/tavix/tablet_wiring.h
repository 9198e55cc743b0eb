#pragma once
// The tablet remote in the operator program: its listener (port 5000 on
// every interface, each connection asked Yes or No), its connection served
// from socket notifications on the window thread, and its element actions.

namespace tavix::app {

void install_tablet();
// Opens the listener when `IpadInterface` asks for it (once, after the
// hardware start).
void ipad_open_listener();
void uninstall_tablet();

}  // namespace tavix::app
