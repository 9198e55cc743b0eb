#pragma once
// The hand-held box setup installed in the operator program: the live
// tables' start-up load after HHB.DBF, the box download of the hardware
// start and of a job read, the page's timer and the box-mode switch, the
// encoder test and rig safety timers, the poll's rig safety step and the
// menu commands that open the pages.

#include "operator/shell/menu_handlers.h"

namespace tavix::app {

void install_hhb_setup();
// Commands 410 (box setup), 455 (encoder test), 464 (rig safety limits) and
// 2150 (numeric entry test, no menu item).
void install_hhb_menu(shell::MenuServices& services);
// The box half of a download: the current user's profile into the live
// tables, then every assignment to the engine; the first failing status.
int download_hhb_for_startup();

}  // namespace tavix::app
