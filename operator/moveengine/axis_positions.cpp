#include "operator/moveengine/axis_positions.h"

#include <array>
#include <cmath>
#include <span>

#include "common/blank.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/unwrap.h"

namespace tavix::engine {

namespace {

bool valid_axis(int axis) { return axis >= 0 && axis < move_state().naxes; }

const root::cseg* roll_curve(int axis, int post) {
  const MoveCurves& c = move_state().curves;
  const auto a = static_cast<std::size_t>(axis);
  return post != 0 ? c.postroll[a].get() : c.preroll[a].get();
}

}  // namespace

float HostPlayback::current_position(int axis) {
  const float p = job_host().axis_position(axis);
  return is_blank_value(p) || !std::isfinite(p) ? 0.0f : p;
}

std::int32_t HostPlayback::evaluate(EvalKind /*kind*/, int axis, float t) {
  float v = 0.0f;
  if (job_host().axis_evaluator(axis, t, &v) == 0) return trunc_i32(v);
  return eval_hold(axis, t, *this);
}

HostPlayback& host_playback() {
  static HostPlayback playback;
  return playback;
}

float axispos(int axis, float t, const root::cseg** cache) {
  if (!valid_axis(axis)) return 0.0f;
  return static_cast<float>(evaluate_axis(axis, t, host_playback(), cache)) * axis_scales(axis).display;
}

std::int32_t prerollpos(int axis, float t) {
  if (!valid_axis(axis)) return 0;
  const root::cseg* head = roll_curve(axis, 0);
  if (const root::cseg* seg = root::cseg_find(head, nullptr, t); seg != nullptr) {
    return trunc_i32(static_cast<float>(root::cseg_eval(seg, t)));
  }
  return trunc_i32(host_playback().current_position(axis) / axis_scales(axis).display);
}

std::int32_t postrollpos(int axis, float t) {
  if (!valid_axis(axis)) return 0;
  const root::cseg* seg = root::cseg_find(roll_curve(axis, 1), nullptr, t);
  return seg != nullptr ? trunc_i32(static_cast<float>(root::cseg_eval(seg, t))) : 0;
}

float rollpos(int axis, float t, int post) {
  if (!valid_axis(axis) || roll_curve(axis, post) == nullptr) return blank_float();
  const std::int32_t units = post != 0 ? postrollpos(axis, t) : prerollpos(axis, t);
  return static_cast<float>(units) * axis_scales(axis).display;
}

float varicamspeed(float t) {
  const root::cseg* curve = move_state().curves.notional[3].get();
  if (const root::cseg* seg = root::cseg_find(curve, nullptr, t); seg != nullptr) {
    return static_cast<float>(root::cseg_eval(seg, t));
  }
  return move_fps();
}

std::uint16_t tt_runtime(float t, int mode) {
  JobState& j = job_state();
  const auto na = static_cast<std::size_t>(move_state().naxes);
  return job_host().ttruntime(t, std::span<float>(j.run_pos.data(), na), j.run_cart, mode);
}

void run_tracking_step(float t) {
  MoveState& m = move_state();
  if (m.jobflags[kFlagTargetTracking] == 0) return;
  if (t == 0.0f) run_initlargeangle(0.0f);
  (void)tt_runtime(t, 1);
  m.runprep.last_tt_time = t;
}

void run_initlargeangle(float t) {
  RunPrep& r = move_state().runprep;
  std::array<float, kMaxAxes> scales{};
  UnwrapContext c = unwrap_context(r.rig, r.roll_ref, scales, [](float u) { (void)tt_runtime(u, 0); });
  initlargeangle(t, c);
}

}  // namespace tavix::engine
