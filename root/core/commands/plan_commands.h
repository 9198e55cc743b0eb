#pragma once
// The planner's host commands: the move record (68), the root flags (79,
// 80), go-to targets (46, 57) and the go-to to them (47). They run on
// RootMain over the process's core state, with the evaluators and planning
// services the composition root installed (planning_seams()).

#include <cstdint>

#include "root/core/commands/dispatcher.h"
#include "root/core/state/plan_services.h"
#include "root/core/plan/core_planner.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_state_seams.h"

namespace tavix::root {

std::int16_t cmd_setmovedata(CommandArgs& a);
std::int16_t cmd_setrootflag(CommandArgs& a);
std::int16_t cmd_getrootflag(CommandArgs& a);
std::int16_t cmd_setgototarget(CommandArgs& a);
std::int16_t cmd_setgotofrom(CommandArgs& a);
std::int16_t cmd_gotogotopos(CommandArgs& a);

}  // namespace tavix::root
