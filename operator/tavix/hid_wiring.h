#pragma once
// The HID controllers in the operator program: the device table built at
// start-up and on every device change, their reads on the window thread,
// the displays on the poll timer, the setup page's live values, and the
// jog they hold stopped when they go.

#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_hid(shell::MainWindowServices& services);
void uninstall_hid();

}  // namespace tavix::app
