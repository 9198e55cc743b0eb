#include "root/core/plan/axis_evaluators.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavix::root {

namespace {

bool in_table(int axis) { return axis >= 0 && axis < kEvalAxes; }

// Indexed by MoveEvaluator.
constexpr std::array<AxisEval, kMoveEvaluatorCount> kEvaluatorOf = {
    AxisEval::Mimic,     AxisEval::Copy,       AxisEval::Camera, AxisEval::MimicPlay, AxisEval::Horizon,
    AxisEval::OuterArm,  AxisEval::Interaxial, AxisEval::Curve,  AxisEval::TT,        AxisEval::TrackFocus,
    AxisEval::Focus,     AxisEval::Zoom,       AxisEval::Iris,   AxisEval::Shutter,   AxisEval::Aux,
};
static_assert(static_cast<int>(MoveEvaluator::AuxScaled) == kMoveEvaluatorCount - 1);
static_assert(static_cast<int>(MoveEvaluator::Interocular) == 6 && static_cast<int>(MoveEvaluator::Autofocus) == 9);

}  // namespace

AxisEval evaluator_of(MoveEvaluator binding) {
  const auto i = static_cast<std::size_t>(binding);
  return i < kEvaluatorOf.size() ? kEvaluatorOf[i] : AxisEval::Mimic;
}

EvalInputs core_eval_inputs(const CoreState& s, const AxisTables& axes) {
  EvalInputs in;
  const auto n = static_cast<std::size_t>(std::clamp(axes.naxes, 0, kEvalAxes));
  const auto& prev_row = axes.ring[static_cast<std::size_t>((axes.head + 1) % kDemandHistory)];
  // Tables not sized for their records have nothing to play.
  if (axes.axis.size() >= n && prev_row.size() >= n) {
    in.axis = std::span<const Axisdata>(axes.axis.data(), n);
    in.prev_demand = prev_row.data();
  }
  in.move_curve = s.plan.movecurve;
  in.preroll_curve = s.plan.precurve;
  in.postroll_curve = s.plan.postcurve;
  in.move = &s.rec.move;
  in.camera_base_speed = s.eval.camera.base_speed != 0.0f ? s.eval.camera.base_speed : s.plan.r_fps;
  in.mimic_state = axes.mimic_state;
  in.cart_mimic_state = axes.cart_mimic_state;
  in.rig = &s.rec.rig;
  in.lens0 = &s.rec.lens[0];
  in.camaxis = s.rec.camaxis;
  in.tick_s = s.timing.r_ticktime;
  const int per_second = std::max(1, static_cast<int>(std::lround(s.timing.ticks_per_second)));
  in.tick_in_second = s.timing.total_ticks % per_second;
  in.runstate = s.run.r_runstate;
  in.gate = s.plan.aperture_width;  // the lens model takes its standard gate for 0
  return in;
}

float core_varicamspeed(CoreState& s, double t, float fallback) {
  EvalInputs in = core_eval_inputs(s, s.axes);
  if (s.eval.camera.base_speed == 0.0f) in.camera_base_speed = fallback;
  EvalContext c = make_eval_context(s.eval, in, s.rec.focus_axis[0], nullptr);
  return varicamspeed(c, t);
}

float core_camspeedratio(CoreState& s, double t) {
  EvalContext c = make_eval_context(s.eval, core_eval_inputs(s, s.axes), s.rec.focus_axis[0], nullptr);
  return camspeedratio(c, t);
}

void CoreAxisEvaluators::begin_tick(const AxisTables& axes) {
  tick_ctx_.emplace(make_eval_context(s_.eval, core_eval_inputs(s_, axes), s_.rec.focus_axis[0], svc_));
  tick_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

namespace {

std::int32_t dispatch(EvalContext& c, const CoreState& s, EvalKind kind, int axis, double t, const AxisTables& axes) {
  switch (kind) {
    case EvalKind::Move: return evaluate_axis(c, evaluator_of(s.plan.binding[static_cast<std::size_t>(axis)]), axis, t);
    case EvalKind::Preroll: return evaluate_axis(c, AxisEval::Preroll, axis, t);
    case EvalKind::Postroll: return evaluate_axis(c, AxisEval::Postroll, axis, t);
    case EvalKind::Camera: return evaluate_axis(c, AxisEval::Camera, axis, t);
    case EvalKind::Mimic: return evaluate_axis(c, AxisEval::Mimic, axis, t);
    // Go-to and zeroing curves are played by their own evaluators; alone
    // this one holds the axis.
    case EvalKind::Goto:
    case EvalKind::Zero:
    case EvalKind::None: break;
  }
  return axes.cmd(axis, 1);
}

// Away from the tick: a context of its own for the one call.
[[gnu::noinline]] std::int32_t dispatch_fresh(CoreState& s, EvalServices* svc, EvalKind kind, int axis, double t,
                                              const AxisTables& axes) {
  EvalContext c = make_eval_context(s.eval, core_eval_inputs(s, axes), s.rec.focus_axis[0], svc);
  return dispatch(c, s, kind, axis, t, axes);
}

}  // namespace

bool CoreAxisEvaluators::evaluate_to(EvalKind kind, int axis, double t, const AxisTables& axes, std::int32_t& out) {
  if (kind == EvalKind::None) return false;
  if (!axes.valid_axis(axis) || !in_table(axis)) return false;
  // The tick's context on the tick thread; elsewhere (move preparation on
  // the host-link thread) a fresh one.
  if (tick_ctx_ && std::this_thread::get_id() == tick_thread_.load(std::memory_order_relaxed)) {
    out = dispatch(*tick_ctx_, s_, kind, axis, t, axes);
  } else {
    out = dispatch_fresh(s_, svc_, kind, axis, t, axes);
  }
  return true;
}

std::optional<std::int32_t> CoreAxisEvaluators::evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) {
  std::int32_t out = 0;
  if (!evaluate_to(kind, axis, t, axes, out)) return std::nullopt;
  return out;
}

void CoreAxisEvaluators::clear_cache(int axis) {
  if (!in_table(axis)) return;
  s_.eval.curves.move_cache[static_cast<std::size_t>(axis)] = nullptr;
  s_.eval.curves.recorded_cache[static_cast<std::size_t>(axis)] = nullptr;
}

std::optional<double> CoreAxisEvaluators::postroll_first_end(int axis) {
  if (!in_table(axis)) return std::nullopt;
  const cseg* head = s_.plan.postcurve[static_cast<std::size_t>(axis)].get();
  if (head == nullptr) return std::nullopt;
  return head->end;
}

double CoreAxisEvaluators::postroll_value(int axis, double t) {
  if (!in_table(axis)) return 0.0;
  const cseg* head = s_.plan.postcurve[static_cast<std::size_t>(axis)].get();
  return cseg_eval(cseg_find(head, nullptr, static_cast<float>(t)), t);
}

double CoreAxisEvaluators::postroll_velocity(int axis, double t) {
  if (!in_table(axis)) return 0.0;
  const cseg* head = s_.plan.postcurve[static_cast<std::size_t>(axis)].get();
  const auto ft = static_cast<float>(t);
  return cseg_vel(cseg_find(head, nullptr, ft), ft);
}

}  // namespace tavix::root
