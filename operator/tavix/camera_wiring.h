#pragma once
// The camera setup pages and records installed in the operator program: the
// camera axis record maker, the start-up read of the camera-as-an-axis
// settings, the text import's camera axis, the Sync Test and calculator
// timers, and the menu commands that open the pages.

#include "operator/shell/menu_handlers.h"

namespace tavix::app {

void install_camera_setup();
// With network-direct nodes: byte 856 of their configuration block says the
// External Camera page is open (1) or shut (0); the block is sent whole.
void nwd_external_camera_page(int open);
// Commands 412 (camera axis), 413 (external camera), 414 (camera format),
// and the camera menu's 10103 and 10104.
void install_camera_menu(shell::MenuServices& services);

}  // namespace tavix::app
