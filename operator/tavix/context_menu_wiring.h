#pragma once
// The numeric editor's right-click menus in the operator program: the main
// window's handlers of their commands that this build carries out (axis
// engage and activity, go home, focus, zoom and iris modes, rotary units,
// roll and head modes, limit override, hold and move mode, distance units);
// the menus show every other item greyed.

namespace tavix {

void install_context_menu_commands();
void uninstall_context_menu_commands();

}  // namespace tavix
