/*
 * Switches a toggle from code and brings its bound controls up to date. The request passes the run
 * check, the range check and the callback in that order, and only then is the int written and the
 * controls refreshed. The last callback status and the cap control are kept in one shared state
 * object.
 */
#include "operator/widgets/toggle_switch.h"

#include "common/log.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::widgets {

ToggleSwitchState& toggle_switch_state() {
  static ToggleSwitchState s;
  return s;
}
void reset_toggle_switch_state() { toggle_switch_state() = ToggleSwitchState{}; }

// A null descriptor or a toggle held by a run also returns 0, so 0 alone does not prove that the
// state changed.
int change_multi_toggle(ToggleDesc* desc, int state, int /*flag*/) {
  if (desc == nullptr) {
    log_error("Invalid call to change multi toggle with NULL window for state %d\n", state);
    return 0;
  }
  // While a run holds the settings, a toggle not active at run time may
  // only go back to its first state.
  if (widget_state().run_active != 0 && desc->active_at_run_time == 0 && state != 0) return 0;
  if (state < 0 || state >= desc->count) state = 0;
  const int old = desc->value != nullptr ? *desc->value : 0;
  int status = 0;
  if (desc->callback != nullptr) {
    status = static_cast<std::int16_t>(
        desc->callback(state, desc->argument == kNoToggleArgument ? 0 : desc->argument));
    toggle_switch_state().last_status = status;
  }
  log_level(5, "Toggle to state %d from state %d of %d states\n", state, old, desc->count);
  if (status != 0) {
    // With a count of 0 the state is 0 but has no name, so the list is not read.
    const char* name = desc->names != nullptr && state < desc->count ? desc->names[state] : "";
    log_level(1, "Toggling to state %d - %s did not work code %d\n", state, name, status);
    return status;
  }
  // The int is written before the loop because shown_text reads the label from it.
  if (desc->value != nullptr) *desc->value = state;
  for (ui::Window* w : desc->bound_controls) {
    if (w == nullptr || !w->created()) continue;
    if (auto* t = dynamic_cast<CToggleButton*>(w)) t->set_text(t->shown_text());
    if (auto* c = dynamic_cast<ui::ComboBox*>(w)) c->set_current(state);
    w->invalidate();
  }
  ToggleSwitchState& ts = toggle_switch_state();
  if (desc == ts.cap_desc && ts.cap_control != nullptr && ts.cap_control->created()) ts.cap_control->invalidate();
  return status;
}

}  // namespace tavix::widgets
