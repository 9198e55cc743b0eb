#pragma once
// The rig's kinematic model in the operator program: the start-up steps that
// choose and read it, the one rig record in force that every reader takes,
// the parameters behind the engine API and the settings files, and the
// Kinematics Setup page on the main menu.

#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"

namespace tavix::app {

// The start-up's kinematic model and record.
void install_kinematics_startup(shell::MainWindowServices& services);
// Everything else: readers of the rig, parameter calls, download seams.
void install_kinematics();
// The main menu's kinematics (450) and robot (479) commands.
void install_kinematics_menu(shell::CommandMap& map);

}  // namespace tavix::app
