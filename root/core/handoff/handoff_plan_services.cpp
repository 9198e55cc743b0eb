/*
 * Forwards planning's two go-to posts as one-byte messages to the tick side, and answers VTR
 * questions by building a DeviceRoles from the planning seams on each call, so no device is
 * remembered between calls.
 */
#include "root/core/handoff/handoff_plan_services.h"

#include "root/core/handoff/tick_handoff.h"
#include "root/core/plan/core_planner.h"
#include "root/core/state/tick_message_numbers.h"

namespace tavix::root {

// Blocks until the tick side takes the byte; a time-out or stop is not reported to the caller.
void HandoffPlanServices::post_setready() { handoff_.sendtick_byte(TM_SETREADY); }
void HandoffPlanServices::post_goto() { handoff_.sendtick_byte(TM_GOTO); }

// The VTRs of the tick's device seams (an installed object, else none).
bool HandoffPlanServices::vtr_on(int vtr) { return DeviceRoles(planning_seams().run).vtrs.vtr_on(vtr); }
void HandoffPlanServices::vtr_preroll_params(std::int32_t& m, std::int32_t& x) {
  DeviceRoles(planning_seams().run).vtrs.vtr_preroll_params(m, x);
}
void HandoffPlanServices::vtr_setpreroll(int vtr, std::int32_t frames) {
  DeviceRoles(planning_seams().run).vtrs.vtr_setpreroll(vtr, frames);
}
bool HandoffPlanServices::vtr_in_point_matches(int vtr, std::int32_t frames) {
  return DeviceRoles(planning_seams().run).vtrs.vtr_in_point_matches(vtr, frames);
}

}  // namespace tavix::root
