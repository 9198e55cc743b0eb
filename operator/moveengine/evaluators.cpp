#include "operator/moveengine/evaluators.h"

#include <cmath>
#include <limits>

#include "common/axis_types.h"
#include "common/rigdata.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

// Axis type values (the engine form of the Axisdata type word).

// Job flags that choose evaluators.
constexpr int kFlagKeepHeadLevel = 9;
constexpr int kFlagScaling = 19;
constexpr int kFlagAutofocus = 25;

// The mimic state in which a zoom axis plays its recorded move.
constexpr std::int16_t kZoomMimicPlays = 3;

// Whole internal units of a position; false when no int32 holds it (not a
// number, or beyond +-2^31), where a plain conversion would be undefined.
bool whole_units(double v, std::int32_t& out) {
  constexpr double kLow = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (!(v > kLow - 1.0 && v < kHigh + 1.0)) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t rig_slot(const Rigdata* rig, std::size_t slot) { return rig != nullptr ? rig->i32(slot) : -1; }

EvalKind choose(int a, const EvaluatorRecord& rec) {
  const MoveState& m = move_state();
  EngineHost& host = engine_host();
  const Axisdata* ax = host.axis_record(a);
  const std::int32_t type = ax != nullptr ? ax->type : 0;
  const Rigdata* rig = host.rig_record();
  const auto& f = m.jobflags;
  const bool tracking = f[kFlagTargetTracking] != 0;
  const bool autofocus = f[kFlagAutofocus] != 0;
  const std::int16_t mimic = host.axis_mimic_state(a);

  if (m.axis_inactive[static_cast<std::size_t>(a)] == 1) return EvalKind::Hold;
  if (type == kTypeCopy) return EvalKind::Copy;
  if (type == kTypeLive) return EvalKind::Hold;
  if (type == kTypeZoom) {
    if (f[kFlagZoomMode] != 0) return EvalKind::Zoom;
    return mimic == kZoomMimicPlays ? EvalKind::MimicMove : EvalKind::Curve;
  }
  if (mimic != 0) return EvalKind::MimicMove;
  if ((type & kTypeIndependent) != 0 || type == kTypeFdx) {
    if (a == rig_slot(rig, rig::kAxisRoll)) return EvalKind::Horizon;
    if (a == rig_slot(rig, rig::kAxisOuterArm) && f[kFlagKeepHeadLevel] != 0) return EvalKind::HeadLevel;
    if (a == rec.interocular_axis && rec.stereo_mode == 1) return EvalKind::Interocular;
    if (type == kTypeIndependent) return EvalKind::Curve;
    return tracking ? EvalKind::TT : EvalKind::Curve;
  }
  if (type == kTypeTargetTracking) {
    EvalKind k = EvalKind::Curve;
    if (tracking) {
      k = EvalKind::TT;
    } else if (a == rig_slot(rig, rig::kAxisRoll)) {
      k = EvalKind::Horizon;
    }
    if (autofocus && a == rig_slot(rig, rig::kAxisTrack)) k = EvalKind::Autofocus;
    return k;
  }
  if (type == kTypeCamera) return EvalKind::Camera;
  if (type == kTypeFocus) {
    EvalKind k = f[kFlagComputerFocus] != 0 ? EvalKind::Focus : EvalKind::Curve;
    if (autofocus && a == host.lens_role(0).focus_axis) k = EvalKind::Autofocus;
    return k;
  }
  if (type == kTypeIris) {
    return f[kFlagIrisMode] != 0 || f[kFlagCamSpeedMode] == 3 ? EvalKind::Iris : EvalKind::Curve;
  }
  if (type == kTypeShutter) return f[kFlagCamSpeedMode] != 0 ? EvalKind::Shutter : EvalKind::Curve;
  if (type == kTypeMinAux) {
    const int scaling = f[kFlagScaling];
    return tracking && (scaling == 6 || scaling == 7) ? EvalKind::AuxScaled : EvalKind::Curve;
  }
  return EvalKind::Hold;
}

}  // namespace

EvaluatorTable& evaluator_table() {
  static EvaluatorTable table;
  return table;
}

int hostevaluators(const EvaluatorRecord& record) {
  EvaluatorTable& t = evaluator_table();
  t.reset();
  const int n = move_state().naxes;
  for (int a = 0; a < n; ++a) t.kind[static_cast<std::size_t>(a)] = choose(a, record);
  t.count = n;
  return n;
}

std::int32_t eval_hold(int axis, float /*t*/, PlaybackEvaluators& sources) {
  const Axisdata* ax = engine_host().axis_record(axis);
  const float scale = ax != nullptr ? ax->display_scale : 0.0f;
  // A missing or zero scale leaves the position as it is rather than dividing by 0.
  const float v = scale != 0.0f ? sources.current_position(axis) / scale : sources.current_position(axis);
  if (std::isnan(v)) return 0;
  std::int32_t units = 0;
  if (whole_units(v, units)) return units;
  // A reading beyond the int32 range keeps its sign rather than wrapping.
  return v > 0.0f ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
}

namespace {

std::int32_t curve_at(int axis, float t, PlaybackEvaluators& sources, const root::cseg** cache) {
  const MoveState& m = move_state();
  if (axis < 0 || axis >= m.naxes) return 0;
  const root::cseg* seg = root::cseg_find(m.curves.fitted[static_cast<std::size_t>(axis)].get(), cache, t);
  if (seg == nullptr) return eval_hold(axis, t, sources);
  // A curve value that is not a number or lies beyond what an axis position
  // can hold is no place to send the axis: it holds where it is.
  std::int32_t units = 0;
  return whole_units(root::cseg_eval(seg, t), units) ? units : eval_hold(axis, t, sources);
}

}  // namespace

std::int32_t eval_curve(int axis, float t, PlaybackEvaluators& sources) { return curve_at(axis, t, sources, nullptr); }

std::int32_t evaluate_axis(int axis, float t, PlaybackEvaluators& sources) {
  return evaluate_axis(axis, t, sources, nullptr);
}

std::int32_t evaluate_axis(int axis, float t, PlaybackEvaluators& sources, const root::cseg** cache) {
  const EvaluatorTable& table = evaluator_table();
  if (axis < 0 || axis >= table.count) return 0;
  switch (const EvalKind k = table.kind[static_cast<std::size_t>(axis)]) {
    case EvalKind::Hold:
      return eval_hold(axis, t, sources);
    case EvalKind::Curve:
      return curve_at(axis, t, sources, cache);
    default:
      return sources.evaluate(k, axis, t);
  }
}

}  // namespace tavix::engine
