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
  // The VTRs as the tick's device seams have them.
  bool vtr_on(int vtr) override;
  void vtr_preroll_params(std::int32_t& m, std::int32_t& x) override;
  void vtr_setpreroll(int vtr, std::int32_t frames) override;
  bool vtr_in_point_matches(int vtr, std::int32_t frames) override;

 private:
  TickHandoff& handoff_;
};

}  // namespace tavix::root
