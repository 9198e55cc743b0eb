#pragma once
// The device setup pages installed in the operator program: the external
// serial and network devices (start-up download and page), the VTR values
// (start-up download and page, also from the shooting panel's VTR toggle),
// and the axis board link diagnostics with their poll step.

#include "operator/shell/menu_handlers.h"

namespace tavix::app {

void install_device_setup();
// Commands 921 and 922 (VTR), 950 (serial devices) and 477 (diagnostics).
void install_device_menu(shell::MenuServices& services);

}  // namespace tavix::app
