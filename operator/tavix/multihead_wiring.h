#pragma once
// The multi-head rig's start-up read, its setup page and timer, and the
// hand-held box keys that send every head to, or store, a reference point.

#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_multi_head_startup(shell::MainWindowServices& services);
void install_multi_head_controls();

}  // namespace tavix::app
