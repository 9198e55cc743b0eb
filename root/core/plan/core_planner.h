#pragma once
// The process's planner and what it plans with: the seams the composition
// root fills (evaluators, run planning, planning services, the tick
// message operations), the go-to evaluator in front of the others, and run
// planning done by the planner.

#include <cstdint>
#include <optional>

#include "root/core/plan/planner.h"
#include "root/core/state/plan_services.h"
#include "root/core/state/run_state_seams.h"

namespace tavix::root {

class TickMessageOps;

// What the process's planner and tick loop use; filled by the composition
// root before the controller's threads start. Null members take the defaults.
struct PlanningSeams {
  RunSeams run;
  PlanServices* services = nullptr;
  TickMessageOps* tick_ops = nullptr;  // board and device work of tick messages
};
PlanningSeams& planning_seams();

// The process's planner (over core_state() and planning_seams()), built at
// first use from the seams installed then.
Planner& core_planner();
// Drops the process's planner; the next use builds it again from the seams.
void reset_core_planner();

// The go-to evaluator in front of the evaluators of every other kind.
class GotoEvaluators final : public ForwardingEvaluators {
 public:
  GotoEvaluators(CoreState& s, AxisEvaluators& inner) : ForwardingEvaluators(inner), s_(s) {}
  std::optional<std::int32_t> evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) override {
    if (kind == EvalKind::Goto) return goto_eval(s_, axis, t);
    return inner_.evaluate(kind, axis, t, axes);
  }
  bool evaluate_to(EvalKind kind, int axis, double t, const AxisTables& axes, std::int32_t& out) override {
    if (kind == EvalKind::Goto) {
      out = goto_eval(s_, axis, t);
      return true;
    }
    return inner_.evaluate_to(kind, axis, t, axes, out);
  }

 private:
  CoreState& s_;
};

// Run planning the planner fills: stops and post-rolls, the move's start,
// camera runs and stops, mimic go-tos, an axis's go-to rebuilt mid go-to.
// `planner` null: the process's planner (core_planner()), taken at each use.
class PlannerRunPlanning : public RunPlanning {
 public:
  explicit PlannerRunPlanning(CoreState& s, Planner* planner = nullptr) : s_(s), planner_(planner) {}
  void stopmove(int arg) override;
  void compute_stop(int emergency, int end_of_shoot) override { (void)planner().ComputeStop(emergency, end_of_shoot); }
  void startmove() override { planner().startmove(); }
  void stopcamera(int axis) override { planner().stopcamera(axis); }
  void runcameraduringgoto(int axis) override { planner().runcameraduringgoto(axis); }
  void othermimicgoto(int axis, int state) override { planner().othermimicgoto(axis, state); }
  void retarget_goto(int axis, double r_rtime, float r_gotolen, std::int32_t target) override;

 protected:
  Planner& planner() { return planner_ ? *planner_ : core_planner(); }

 private:
  CoreState& s_;
  Planner* planner_;
};

}  // namespace tavix::root
