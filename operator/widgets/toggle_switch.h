#pragma once
// change_multi_toggle: the one way code switches a multi-state toggle
// (ToggleDesc) to a given state, the way a click would: the descriptor's
// callback may refuse, a run in progress holds toggles not active at run
// time, and every control bound to the descriptor shows the new state.

#include "operator/widgets/toggle_button.h"

namespace tavix::widgets {

struct ToggleSwitchState {
  int last_status = 0;  // the last callback status
  // The capping-shutter toggle and the side menu's cap control, when they exist.
  ToggleDesc* cap_desc = nullptr;
  CToggleButton* cap_control = nullptr;
};
ToggleSwitchState& toggle_switch_state();
void reset_toggle_switch_state();

// Switches `desc` to `state` (a state past the last becomes 0); `flag` is
// not read. Returns the callback's status (0 when switched).
int change_multi_toggle(ToggleDesc* desc, int state, int flag = 0);

}  // namespace tavix::widgets
