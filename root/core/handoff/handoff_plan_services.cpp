#include "root/core/handoff/handoff_plan_services.h"

#include "root/core/handoff/tick_handoff.h"
#include "root/core/state/tick_message_numbers.h"

namespace tavix::root {

void HandoffPlanServices::post_setready() { handoff_.sendtick_byte(TM_SETREADY); }
void HandoffPlanServices::post_goto() { handoff_.sendtick_byte(TM_GOTO); }

}  // namespace tavix::root
