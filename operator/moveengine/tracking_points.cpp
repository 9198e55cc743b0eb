#include "operator/moveengine/tracking_points.h"

#include <cstring>
#include <string>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/param_kind.h"
#include "common/rigdata.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr int kFlagCartsPriority = 2;
// Above a quarter turn the head hangs under the arm.
constexpr float kOverslungAngle = 1.5707964f;
constexpr int kRigTypeMultiHead = 9;

std::uint16_t fail(std::uint16_t status, int wayp_index, int axis) {
  TrackingState& ts = tracking_state();
  ts.err_wayp = static_cast<std::int16_t>(wayp_index);
  ts.err_axis = static_cast<std::int16_t>(axis);
  move_state().valkind = static_cast<std::uint16_t>(ParamKind::Int16);
  return status;
}

bool has_cart(const wayp& w) {
  for (float v : w.cart) {
    if (!is_blank_value(v)) return true;
  }
  return false;
}

bool holds(const wayp& w) { return !is_blank_value(w.holdframes) && w.holdframes > 0.0f; }

}  // namespace

std::uint16_t initxyzpos() {
  MoveState& m = move_state();
  TrackingState& ts = tracking_state();
  int tt = -1;
  for (int a = 0; a < m.naxes; ++a) {
    if (axis_scales(a).type == kTypeTargetTracking) {
      tt = a;
      break;
    }
  }
  if (tt < 0) {
    engine_print("Z: Error target tracking, but no target tracking axes ?? \n");
    return 15;
  }
  m.first_tt_axis = static_cast<std::int16_t>(tt);
  const int mode = m.jobflags[kFlagTargetTracking];
  const Rigdata* rig = engine_host().rig_record();
  ts.overslung = 0;
  if (const int mount = rig != nullptr ? rig->i32(rig::kAxisOuterArm) : -1;
      mount >= 0 && mount < m.naxes && mode != 0 && m.firstwayp != nullptr) {
    const float p = m.firstwayp->pos[static_cast<std::size_t>(mount)];
    const bool over = !is_blank_value(p) && p * axis_scales(mount).internal > kOverslungAngle;
    ts.overslung = over ? 1 : 0;
    engine_print(over ? "R: Initxyzpos Overslung\n" : "R: Initxyzpos Underslung\n");
  }
  m.nttwayp = 0;
  ts.ttsamples = 0;
  if (m.jobflags[kFlagCartsPriority] == 1) {
    for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
      if (w->skip != 0 || !has_cart(*w)) continue;
      ++m.nttwayp;
      ts.ttsamples = static_cast<std::int16_t>(ts.ttsamples + (holds(*w) ? 2 : 1));
    }
    return 0;
  }
  const bool check_axes = rig == nullptr || rig->model() != kRigTypeMultiHead;
  int i = 0;
  for (wayp* w = m.firstwayp; w != nullptr; w = w->next, ++i) {
    if (w->skip != 0) continue;
    // A blank target compares as a large number: only mode 1 treats it as none.
    const bool no_target = (!is_blank_value(w->target) && !(w->target > 0.0f)) || (mode == 1 && is_blank_value(w->target));
    bool point = false;
    if (no_target) {
      if (w == m.firstwayp || w == m.lastwayp) return fail(4, i, -1);
    } else if (mode == 2) {
      point = !is_blank_value(w->pos[static_cast<std::size_t>(tt)]);
    } else {
      point = mode == 1 || mode == 3;
    }
    if (point) {
      ++m.nttwayp;
      ts.ttsamples = static_cast<std::int16_t>(ts.ttsamples + (holds(*w) ? 2 : 1));
    }
    w->ttpoint = point ? 1 : 0;
    if (!check_axes) continue;
    for (int a = 0; a < m.naxes; ++a) {
      if (axis_scales(a).type != kTypeTargetTracking) continue;
      const bool blank = is_blank_value(w->pos[static_cast<std::size_t>(a)]);
      if (point && blank) {
        const Axisdata* rec = engine_host().axis_record(a);
        const std::string name = rec != nullptr ? std::string(rec->name.data(), strnlen(rec->name.data(), rec->name.size())) : "";
        engine_print("R: Blank value for TT axis %s %d waypoint %d\n", name.c_str(), a, i);
        return fail(6, i, a);
      }
      if (!point && !blank) return fail(4, i, -1);
    }
  }
  return 0;
}

std::uint16_t getttpos(std::int16_t k, float* out) {
  MoveState& m = move_state();
  const wayp* w = m.cwayp;
  if (w == nullptr || out == nullptr || k < 0 || k >= kVirtualAxes) return set_status(2);
  const float first = m.firstwayp->time;
  const float span = m.lastwayp->time - first;
  // Fitted curves run over normalised move time, 0 at the first waypoint.
  const float u = (w->time - first) / (span != 0.0f ? span : 0.5f);
  const Rigdata* rig = engine_host().rig_record();
  const int roll_axis = rig != nullptr ? rig->i32(rig::kAxisRoll) : -1;
  std::array<float, kMaxAxes> kin{};
  float roll = 0.0f;
  for (int a = 0; a < m.naxes; ++a) {
    const auto ai = static_cast<std::size_t>(a);
    const AxisScales sc = axis_scales(a);
    const float p = w->pos[ai];
    if (is_blank_value(p) && sc.type == kTypeMaster && m.curves.fitted[ai]) {
      kin[ai] = static_cast<float>(root::cseg_eval(root::cseg_find(m.curves.fitted[ai].get(), nullptr, u), u)) *
                sc.internal;
    } else {
      // A position the waypoint does not hold counts as 0.
      kin[ai] = is_blank_value(p) ? 0.0f : p * sc.internal;
    }
    if (a == roll_axis) roll = kin[ai];
  }
  m.valkind = static_cast<std::uint16_t>(ParamKind::Float);
  if (is_blank_value(w->target) || w->target == 0.0f) {
    engine_print("Z:\tGet\ttt pos with\tblank/0.0 target distance \n");
    *out = blank_float();
    return set_status(0);
  }
  CartValues cart = w->cart;
  const std::uint16_t s =
      engine_axisxyz(std::span<const float>(kin.data(), static_cast<std::size_t>(m.naxes)), w->target, roll, cart);
  if (s == 0) *out = cart[static_cast<std::size_t>(k)];
  return set_status(s);
}

}  // namespace tavix::engine
