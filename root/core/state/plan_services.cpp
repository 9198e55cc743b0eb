#include "root/core/state/plan_services.h"

namespace tavix::root {

PlanServices& default_plan_services() {
  static PlanServices none;
  return none;
}

}  // namespace tavix::root
