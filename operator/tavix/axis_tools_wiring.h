#pragma once
// The axis page's tools in the operator program: the fairing and
// exponential pages' menu commands, their rows at start-up and shutdown, and
// the refresh timers of the auto mimic calculator and the lookup table page.

#include "operator/shell/menu_handlers.h"

namespace tavix::app {

void install_axis_tools();
void install_axis_tools_menu(shell::MenuServices& services);

}  // namespace tavix::app
