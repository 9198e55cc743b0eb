#pragma once
// The graph editors in the operator program: the targets window built into
// the shell's "Targets Window", its live camera glyph on the window's timer
// and the status poll's refresh while the controller sends Cartesian values;
// the waypoint icons display in its main-window area.

#include "operator/shell/mainframe.h"

namespace tavix::app {

// After install_graphs: wraps its graph-window builder.
void install_graph_editors(shell::MainWindowServices& services);
void uninstall_graph_editors();
// The table graph's tables (the axis and lens setup's working copies).
void install_table_graph();

}  // namespace tavix::app
