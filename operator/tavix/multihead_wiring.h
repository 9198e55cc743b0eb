#pragma once
// The multi-head rig's start-up read, its setup page and timer, and the
// hand-held box keys that send every head to, or store, a reference point;
// and the go-to list pages.

#include "operator/shell/command_map.h"
#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_multi_head_startup(shell::MainWindowServices& services);
void install_multi_head_controls();
// The go-to list pages on the Goto menu (2507-2512, 2515-2517), Zero At
// (1099), the Scaling Setup page (2902) and the real-time scaling page
// (2904).
void install_goto_list_pages(shell::CommandMap& map);

}  // namespace tavix::app
