#pragma once
// The remote-control modules in the operator program: the command API
// server and its command table, and the network-direct node start.

#include "operator/shell/mainframe.h"
#include "operator/shell/mainframe_startup.h"

namespace tavix::app {

// Fills the start-up steps and the poll's steps that the remote-control
// modules answer.
void install_remote(shell::MainWindowServices& services);
// Stops the API server's threads (joined) and empties what install_remote filled.
void uninstall_remote();

// The remote-control modules' menu commands: installed after the main
// menu's own (which start from an empty command map).
void install_remote_commands();

// The start-up steps with the remote-control modules' own questions: the
// "Connection to Equipment" dialog in place of the shell's plain question,
// and "Head Select".
class RemoteStartupSteps : public shell::MainWindowSteps {
 public:
  using shell::MainWindowSteps::MainWindowSteps;
  bool remote_connection_dialog() override;
  void select_head() override;
};

}  // namespace tavix::app
