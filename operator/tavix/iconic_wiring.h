#pragma once
// The icon-grid launcher in the operator program: the "Iconic Window" area
// built and re-sized by the main window's layout, refreshed after a move is
// loaded or changed and when its display is shown, its settings saved and
// the window closed at shutdown.

#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_iconic(shell::MainWindowServices& services);
void uninstall_iconic();

}  // namespace tavix::app
