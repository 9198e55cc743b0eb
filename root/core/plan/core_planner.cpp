#include "root/core/plan/core_planner.h"

#include <atomic>
#include <mutex>

#include "root/core/state/run_vars.h"

namespace tavix::root {

namespace {
// Built under the lock at first use; the tick thread then only loads the
// pointer. Never destroyed: the planner refers to the core state, which the
// program's end may destroy first.
struct PlannerSlot {
  std::mutex lock;
  std::optional<Planner> planner;
  std::atomic<Planner*> ready{nullptr};
};
PlannerSlot& planner_slot() {
  static auto* s = new PlannerSlot;
  return *s;
}
}  // namespace

PlanningSeams& planning_seams() {
  static PlanningSeams seams;
  return seams;
}

Planner& core_planner() {
  static AxisEvaluators no_evaluators;
  PlannerSlot& slot = planner_slot();
  if (Planner* p = slot.ready.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.planner) {
    const PlanningSeams& seams = planning_seams();
    slot.planner.emplace(core_state(), seams.run.evals ? *seams.run.evals : no_evaluators,
                         seams.services ? *seams.services : default_plan_services(),
                         [] { return static_cast<int>(run_vars().r_runstate.load()); });
    slot.planner->set_device_seams(seams.run);
    slot.ready.store(&*slot.planner, std::memory_order_release);
  }
  return *slot.planner;
}

void reset_core_planner() {
  PlannerSlot& slot = planner_slot();
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.ready.store(nullptr, std::memory_order_release);
  slot.planner.reset();
}

void PlannerRunPlanning::stopmove(int arg) {
  const int zero_axis = s_.run.r_runstate == rs::R_PSTR ? s_.run.zero_axis : -1;
  (void)planner().stopmove(arg);
  // A stop that ended a zeroing's post-roll at once ends the zeroing as the
  // post-roll's end would have: normal limits back on the board, result 3.
  if (zero_axis >= 0 && s_.run.r_runstate == rs::R_STOP) {
    s_.timing.tick_due |= limits_normal(zero_axis);
    s_.run.zero_axis = -1;
    if (s_.run.zero_result == 0) s_.run.zero_result = 3;
  }
}

void PlannerRunPlanning::retarget_goto(int axis, double r_rtime, float r_gotolen, std::int32_t target) {
  if (!s_.axes.valid_axis(axis)) return;
  const auto i = static_cast<std::size_t>(axis);
  PlanState& p = s_.plan;
  const float now = static_cast<float>(r_rtime);
  const float from = static_cast<float>(s_.axes.cmd(axis));
  CsegChain rest = makegoto(from, static_cast<float>(target), r_gotolen - now, 0.5f, 0.5f);
  // The new curve runs on the go-to clock from now on.
  for (cseg* c = rest.get(); c != nullptr; c = c->next) {
    c->start += now;
    c->end += now;
  }
  p.gotocurve[i] = std::move(rest);
  p.goto_cache[i] = nullptr;
}

}  // namespace tavix::root
