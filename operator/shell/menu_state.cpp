/*
 * Holds the single MenuState, made on first use; a reset assigns defaults in place, so references
 * stay valid.
 */
#include "operator/shell/menu_state.h"

namespace tavix::shell {

MenuState& menu_state() {
  static MenuState s;
  return s;
}

void reset_menu_state() { menu_state() = MenuState{}; }

}  // namespace tavix::shell
