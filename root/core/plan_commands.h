#pragma once
// The planner's host commands: the move record (68), the root flags (79,
// 80), go-to targets (46, 57) and the go-to to them (47). They run on
// RootMain over the process's core state, with the evaluators and planning
// services the composition root installed (planning_seams()).

#include <cstdint>

#include "root/core/dispatcher.h"
#include "root/core/plan_services.h"
#include "root/core/planner.h"
#include "root/core/run_state_seams.h"

namespace tavix::root {

// What the process's planner and tick loop use; filled by the composition
// root before the controller's threads start. Null members take the defaults.
struct PlanningSeams {
  RunSeams run;
  PlanServices* services = nullptr;
};
PlanningSeams& planning_seams();

// The process's planner (over core_state() and planning_seams()).
Planner& core_planner();

std::int16_t cmd_setmovedata(CommandArgs& a);
std::int16_t cmd_setrootflag(CommandArgs& a);
std::int16_t cmd_getrootflag(CommandArgs& a);
std::int16_t cmd_setgototarget(CommandArgs& a);
std::int16_t cmd_setgotofrom(CommandArgs& a);
std::int16_t cmd_gotogotopos(CommandArgs& a);

// The go-to evaluator in front of the evaluators of every other kind.
class GotoEvaluators final : public AxisEvaluators {
 public:
  GotoEvaluators(CoreState& s, AxisEvaluators& inner) : s_(s), inner_(inner) {}
  void begin_tick(const AxisTables& axes) override { inner_.begin_tick(axes); }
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
  std::optional<std::int32_t> mimic_follow(int axis, double t, const AxisTables& axes) override {
    return inner_.mimic_follow(axis, t, axes);
  }
  void clear_cache(int axis) override { inner_.clear_cache(axis); }
  std::optional<double> postroll_first_end(int axis) override { return inner_.postroll_first_end(axis); }
  double postroll_value(int axis, double t) override { return inner_.postroll_value(axis, t); }
  double postroll_velocity(int axis, double t) override { return inner_.postroll_velocity(axis, t); }

 private:
  CoreState& s_;
  AxisEvaluators& inner_;
};

// Run planning the planner fills: an axis's go-to rebuilt mid go-to.
class PlannerRunPlanning : public RunPlanning {
 public:
  explicit PlannerRunPlanning(CoreState& s) : s_(s) {}
  void retarget_goto(int axis, double r_rtime, float r_gotolen, std::int32_t target) override;

 private:
  CoreState& s_;
};

}  // namespace tavix::root
