#pragma once
// Planning services of a controller with a tick thread: the go-to's tick
// messages go through the hand-off to the tick loop.

#include "root/core/state/plan_services.h"

namespace tavix::root {

class TickHandoff;

class HandoffPlanServices : public PlanServices {
 public:
  explicit HandoffPlanServices(TickHandoff& handoff) : handoff_(handoff) {}
  void post_setready() override;
  void post_goto() override;

 private:
  TickHandoff& handoff_;
};

}  // namespace tavix::root
