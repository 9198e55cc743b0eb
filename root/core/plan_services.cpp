#include "root/core/plan_services.h"

#include "root/core/tick_handoff.h"

namespace tavix::root {

namespace {
constexpr std::uint8_t TM_SETREADY = 6;
constexpr std::uint8_t TM_GOTO = 7;
}  // namespace

PlanServices& default_plan_services() {
  static PlanServices none;
  return none;
}

void HandoffPlanServices::post_setready() { handoff_.sendtick_byte(TM_SETREADY); }
void HandoffPlanServices::post_goto() { handoff_.sendtick_byte(TM_GOTO); }

}  // namespace tavix::root
