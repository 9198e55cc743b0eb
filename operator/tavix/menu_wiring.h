#pragma once
// The main menu as the operator program runs it: the handlers of the menu
// commands with what this build holds filled in (job files through the job
// store, the operator stop, the controller's pipes, the XML default
// settings on the axis tables), and the monitor created hidden at start-up.
// What is not part of this build stays empty and its items greyed.

namespace tavix::app {

// Installs every command handler and the XML settings hooks; call before
// start-up builds the menu.
void install_menu_commands();

}  // namespace tavix::app
