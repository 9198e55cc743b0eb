#pragma once
// Program-wide state the main menu and its handlers share.

#include <string>

namespace tavix::shell {

struct MenuState {
  bool undo_enabled = false;        // from the key Undo at start-up
  int control_bar_layout = 10600;   // the run-control-bar layout in use, 10600 .. 10606
  bool rig_safety_from_menu = false;
};
MenuState& menu_state();
void reset_menu_state();

}  // namespace tavix::shell
