#pragma once
// Puts the main menu on the main window at start-up: the bar built from the
// configuration and the loaded setup data, items without a handler in this
// build greyed, the pop-ups refilled each time they open.

#include "operator/shell/key_dispatch.h"
#include "operator/shell/main_menu.h"
#include "operator/shell/mainframe.h"

namespace tavix::shell {

// The lists of the menu from the loaded tables and settings.
MainMenuData main_menu_data();

// Builds the bar, attaches it to `main` and hands it to the window.
void build_main_menu(CMainWindow& main);

// Whether a command has a handler: the frame's own or the command map's.
bool command_handled(const CMainWindow& main, int command);

// The parts of the program the global keyboard reaches that live outside
// the shell (run control, display switch, run bar, keyboard jog, graph
// editors). The composition root fills what the program holds; the menu
// command, the operator stop and the beep are filled here.
KeyDispatchServices& key_dispatch_services();

// Starts and stops the program's global keyboard on the main window.
void start_key_dispatch();
void stop_key_dispatch();

}  // namespace tavix::shell
