#pragma once
// The job type and effects pages installed in the operator program: their
// menu commands, the selection lists' mimic conversions, and what the pages
// read from the rest of the program.

#include "operator/shell/menu_handlers.h"

namespace tavix::app {

// Commands 1700, 2901, 2903, 2110, 2120, 2130, 2140, 424, 431, 432-442, 10003
// and 10022, and the
// pages' environment.
void install_jobtype_menu(shell::MenuServices& services, shell::CommandMap& map);

}  // namespace tavix::app
