#pragma once
// The position evaluators as the core reaches them: the evaluator kinds of
// the run-state machine (the move's own binding, pre-roll, post-roll,
// camera, mimic) played from the plan's curves and the core's records, and
// the evaluator questions that move planning asks.
//
// Threads: CoreAxisEvaluators runs on the tick thread, and on the host-link
// thread while a move is prepared (idle run states, when the tick plays no
// curve); CurvePlanServices on the host-link thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "root/core/state/plan_services.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/axis_eval.h"

namespace tavix::root {

// The evaluator that plays a binding of the move.
AxisEval evaluator_of(MoveEvaluator binding);

// The core's records, the plan's curves and this tick's values as the
// evaluators read them (the previous demand: the ring's row one tick old).
EvalInputs core_eval_inputs(const CoreState& s, const AxisTables& axes);

class CoreAxisEvaluators final : public AxisEvaluators {
 public:
  // `svc` gives target tracking, the horizon roll and live control to the
  // evaluators (null: none of them there).
  explicit CoreAxisEvaluators(CoreState& s, EvalServices* svc = nullptr) : s_(s), svc_(svc) {}

  void begin_tick(const AxisTables& axes) override;
  std::optional<std::int32_t> evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) override;
  bool evaluate_to(EvalKind kind, int axis, double t, const AxisTables& axes, std::int32_t& out) override;
  void clear_cache(int axis) override;
  std::optional<double> postroll_first_end(int axis) override;
  double postroll_value(int axis, double t) override;
  double postroll_velocity(int axis, double t) override;

 private:
  CoreState& s_;
  EvalServices* svc_;
  // The context of this tick: settings, roles and inputs read once a tick,
  // not once an axis, and used only on the thread that runs the tick.
  std::optional<EvalContext> tick_ctx_;
  std::atomic<std::thread::id> tick_thread_{};
};

// Planning's questions to the evaluators (camera speed, the caches a new
// move clears), over a base that answers the rest.
template <class Base>
class CurvePlanServices : public Base {
 public:
  template <class... Args>
  explicit CurvePlanServices(CoreState& s, Args&&... args) : Base(std::forward<Args>(args)...), s_(s) {}
  float varicamspeed(CoreState& s, double t, float fallback) override;
  void clear_mimic_adjust() override { s_.eval.mimic_adjust.fill(0.0f); }
  void clear_value_caches() override { s_.eval.curves.cart_cache.fill(nullptr); }
  void clear_axis_cache(int axis) override;
  void posrecs_ini(int granularity) override {
    if (LiveRecordingSetup* r = live_recording_setup().load(std::memory_order_acquire)) r->posrecs_ini(granularity);
  }
  void cartposrecs_ini(int granularity) override {
    if (LiveRecordingSetup* r = live_recording_setup().load(std::memory_order_acquire)) r->cartposrecs_ini(granularity);
  }

 private:
  CoreState& s_;
};

// The camera speed at t with `fallback` as the camera's base speed when the
// camera-axis command has set none.
float core_varicamspeed(CoreState& s, double t, float fallback);
// The run clock's step scale at t (camera speed over the move's rate).
float core_camspeedratio(CoreState& s, double t);

// The film camera's speed over the move, from the planned camera curves, over
// a base that answers the rest of the camera (or every other device).
template <class Base>
class CurveRunDevices : public Base {
 public:
  template <class... Args>
  explicit CurveRunDevices(CoreState& s, Args&&... args) : Base(std::forward<Args>(args)...), s_(s) {}
  double camspeedratio(double t) override { return core_camspeedratio(s_, t); }
  float varicamspeed(double t) override { return core_varicamspeed(s_, t, s_.plan.r_fps); }

 private:
  CoreState& s_;
};

template <class Base>
float CurvePlanServices<Base>::varicamspeed(CoreState& s, double t, float fallback) {
  return core_varicamspeed(s, t, fallback);
}

template <class Base>
void CurvePlanServices<Base>::clear_axis_cache(int axis) {
  if (axis < 0 || axis >= kEvalAxes) return;
  s_.eval.curves.move_cache[static_cast<std::size_t>(axis)] = nullptr;
  s_.eval.curves.recorded_cache[static_cast<std::size_t>(axis)] = nullptr;
}

}  // namespace tavix::root
