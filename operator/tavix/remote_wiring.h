#pragma once
// The remote-control modules in the operator program: the command API
// server and its command table, and the network-direct node start.

#include "operator/shell/mainframe.h"

namespace tavix::app {

// Fills the start-up steps and the poll's steps that the remote-control
// modules answer.
void install_remote(shell::MainWindowServices& services);
// Stops the API server's threads (joined) and empties what install_remote filled.
void uninstall_remote();

}  // namespace tavix::app
