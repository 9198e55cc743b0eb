#pragma once
// The lens pages installed in the operator program: the lens menu's entries
// (301 + n), head 0's current lens (10120), Set Lens Current (3301), Depth
// of Field (6017) with its live values on timer 7, the engine's lens coefficients and the lens listing's reader.

#include "operator/shell/menu_handlers.h"

namespace tavix::app {

void install_lens_setup(shell::MenuServices& services);

}  // namespace tavix::app
