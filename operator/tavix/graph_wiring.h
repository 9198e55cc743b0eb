#pragma once
// The axis graphs in the operator program: the graph window built into the
// shell's "Graphical Display", and the main display switch wherever a
// display is chosen (main window, menu, keys, dock toggle, control modes,
// run commands).

#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_graphs(shell::MainWindowServices& services);
// Before the main window goes.
void uninstall_graphs();

}  // namespace tavix::app
