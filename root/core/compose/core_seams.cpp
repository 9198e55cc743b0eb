#include "root/core/compose/core_seams.h"

#include "root/core/compose/horizon_services.h"

#include "root/core/plan/axis_evaluators.h"
#include "root/core/process/serial_threads.h"
#include "root/core/commands/boot_pipe.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/commands/plan_commands.h"
#include "root/core/commands/run_commands.h"
#include "root/core/commands/run_commands_rows.h"
#include "root/core/handoff/handoff_plan_services.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/handoff/tick_post.h"
#include "root/core/tick/triggers.h"
#include "root/core/zeroing/zeroing.h"
#include "root/curves/kinematics_models.h"

namespace tavix::root {

void install_core_seams() {
  // The rig models: one table for the tick, the command handlers and, inside
  // the operator program, the move engine.
  install_kinematic_models();
  static HorizonPlanServices<XyzPlanServices<TriggerPlanServices<CurvePlanServices<HandoffPlanServices>>>> services(
      core_state(), core_state(), tick_handoff());
  static CoreZeroBoard zero_board(core_state());
  static ZeroingRunPlanning planning(core_state(), zero_board);
  static HorizonEvalServices eval_services(core_state());
  static CoreAxisEvaluators curve_evaluators(core_state(), &eval_services);
  static GotoEvaluators goto_evaluators(core_state(), curve_evaluators);
  static ZeroEvaluators evaluators(planning, goto_evaluators);
  PlanningSeams& seams = planning_seams();
  seams.services = &services;
  seams.run.planning = &planning;
  seams.run.evals = &evaluators;
  static CurveRunDevices<RunDevices> devices(core_state());
  seams.run.devices = &devices;
  static CoreTriggerOutputs triggers(core_state(), trigger_state(), &command_state().trigger_test_mask);
  seams.run.triggers = &triggers;
  static HandoffTickPost post(tick_handoff());
  CommandSeams& commands = command_seams();
  commands.post = &post;
  commands.devices = &devices;
  commands.planner = &core_planner();
  set_bootrequest(&core_bootrequest);
  device_seams().start_spacemouse = &spacemouse_start;
}

}  // namespace tavix::root
