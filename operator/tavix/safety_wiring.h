#pragma once
// The safety and miscellaneous setup pages and the stored go-to positions,
// installed in the operator program: their menu commands, main-window
// timer 6, the hardware start's downloads and the hand-held box's stored
// position buttons.

#include "operator/shell/command_map.h"

namespace tavix::app {

void install_safety_pages(shell::CommandMap& map);

}  // namespace tavix::app
