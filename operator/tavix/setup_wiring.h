#pragma once
// The setup pages and the setup records' start-up load, installed in the
// operator program.

#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"

namespace tavix::app {

// The carts half of the start-up's kinematics load.
void install_setup_startup(shell::MainWindowServices& services);
// The setup pages' menu commands: axis setup (201 + n, 10004) and cart
// setup (252 + n).
void install_setup_menu(shell::MenuServices& services, shell::CommandMap& map);

}  // namespace tavix::app
