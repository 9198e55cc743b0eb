#pragma once
// The device setup pages installed in the operator program: the external
// serial and network devices (start-up download and page), the VTR values
// (start-up download and page, also from the shooting panel's VTR toggle),
// the axis board link diagnostics with their poll step, the still-camera
// page, and the trigger actions the start-up, timer 9 and a mimic insert run.

#include "operator/shell/menu_handlers.h"

namespace tavix::app {

void install_device_setup();
// Commands 921 and 922 (VTR), 950 (serial devices), 477 (diagnostics) and
// 954 (still camera).
void install_device_menu(shell::MenuServices& services);

}  // namespace tavix::app
