#include "operator/tavix/core_wiring.h"

#include "root/core/axis_evaluators.h"
#include "root/core/downloads.h"
#include "root/core/plan_commands.h"

namespace tavix {

void install_builtin_core() {
  using namespace tavix::root;
  // Planning with the curve evaluators' camera speed and caches; no tick
  // thread takes the go-to's ready message here.
  static CurvePlanServices<PlanServices> services(core_state());
  static PlannerRunPlanning planning(core_state());
  static CoreAxisEvaluators curve_evaluators(core_state());
  static GotoEvaluators evaluators(core_state(), curve_evaluators);
  PlanningSeams& seams = planning_seams();
  seams.services = &services;
  seams.run.planning = &planning;
  seams.run.evals = &evaluators;
}

}  // namespace tavix
