#pragma once
// DMX lighting in the operator program: the interface's start, timer 24's
// output, the job's clear and read, shutdown, and "DMX Setup...".

#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_dmx(shell::MainWindowServices& services);
void uninstall_dmx();
// "DMX Setup..." (the menu's commands are installed after the services).
void install_dmx_commands();

}  // namespace tavix::app
