#include "operator/moveengine/tracking_points.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <string>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/param_kind.h"
#include "operator/moveengine/axis_retime.h"
#include "common/rigdata.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/precalc.h"
#include "root/curves/lens_model.h"

namespace tavix::engine {

namespace {

constexpr int kFlagCartsPriority = 2;
constexpr int kFlagHeadMode = 9;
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

std::uint16_t editttpoint(std::int16_t k, float* value) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  wayp* w = m.cwayp;
  if (w == nullptr || value == nullptr || k < 0 || k >= kVirtualAxes) return set_status(2);
  const int mode = m.jobflags[kFlagTargetTracking];
  if (mode == 1 && is_blank_value(w->target)) {
    engine_print("Z:\tEditing\ta tt point with\ta blank\ttarget ?? \n");
    return set_status(4);
  }
  const Rigdata* rig = engine_host().rig_record();
  const int roll_axis = rig != nullptr ? rig->i32(rig::kAxisRoll) : -1;
  const bool has_roll_axis = roll_axis >= 0 && roll_axis < m.naxes;
  const int keep = m.jobflags[kFlagKeepHorizon];
  const auto na = static_cast<std::size_t>(m.naxes);

  // Where the waypoint stands now (a position it does not hold counts as 0).
  std::array<float, kMaxAxes> kin{};
  for (std::size_t a = 0; a < na; ++a) {
    const float p = w->pos[a];
    kin[a] = is_blank_value(p) ? 0.0f : p * axis_scales(static_cast<int>(a)).internal;
  }
  float roll = has_roll_axis ? kin[static_cast<std::size_t>(roll_axis)] : 0.0f;
  if (keep == 2) roll = w->horizon;
  if (keep == 1) roll = 0.0f;
  CartValues cart = w->cart;
  if (const std::uint16_t s =
          engine_axisxyz(std::span<const float>(kin.data(), na), w->target, roll, cart);
      s != 0) {
    return set_status(s);
  }

  // The edited value; angles come in degrees.
  const auto ki = static_cast<std::size_t>(k);
  const float v = *value;
  const bool angle = k >= 6 && k <= 8;
  cart[ki] = angle && !is_blank_value(v) ? v / kDegPerRad : v;
  float horizon = w->horizon;
  if (k == 8) horizon = is_blank_value(v) ? v : v / kDegPerRad;

  // The roll the waypoint keeps.
  if (keep == 2) {
    cart[8] = horizon;
  } else if (keep == 1) {
    cart[8] = 0.0f;
  } else if (has_roll_axis && m.jobflags[kFlagHeadMode] == 1) {
    const auto r = static_cast<std::size_t>(roll_axis);
    cart[8] = w->pos[r] * axis_scales(roll_axis).internal;
  }

  if (m.jobflags[kFlagCartsPriority] != 0) {
    w->cart = cart;
    w->horizon = horizon;
  } else {
    // The solves start from the references of the waypoints before this one.
    (void)job_host().refscan();
    std::array<float, kMaxAxes> table = kin;
    float distance = w->target;
    if (const std::uint16_t s = engine_invkine(cart, distance, std::span<float>(table.data(), na), w->time); s != 0) {
      return set_status(s);
    }
    w->horizon = horizon;
    for (std::size_t a = 0; a < na; ++a) {
      const AxisScales sc = axis_scales(static_cast<int>(a));
      if ((sc.type & kTypeTargetTracking) != 0 || (static_cast<int>(a) == roll_axis && keep == 3)) {
        w->pos[a] = is_blank_value(table[a]) ? table[a] : table[a] / sc.internal;
      }
    }
    if (mode == 1 && rig != nullptr) w->target = root::td2md(distance, lens0_record(), *rig);
  }
  m.recalc.needmove = 1;
  return set_status(0);
}

std::uint16_t redistribute(std::int16_t axis) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  if (const std::uint16_t s = precalc(); s != 0) return s;
  if (axis != -1) return set_status(axisretime(axis));
  MoveState& m = move_state();
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) return set_status(7);
  const float first = m.firstwayp->time;
  const float T = m.lastwayp->time - first;
  // A move of no length has no time to share out.
  if (!(T != 0.0f)) return set_status(7);
  const int mode = m.jobflags[kFlagTargetTracking];
  const Rigdata* rig = engine_host().rig_record();
  const bool planar = rig != nullptr && rig->model() == 7;
  std::vector<float> dist;
  if (mode == 1 || mode == 2) {
    for (wayp* w = m.firstwayp; w != nullptr && w->next != nullptr; w = w->next) {
      wayp* n = w->next;
      if (n->ttpoint == 0) {
        const float u = (n->time - first) / T;
        engine_print("Z: Non TT point at time  %4.3f %4.3f %4.3f\n", static_cast<double>(u), static_cast<double>(first),
                     static_cast<double>(T));
        std::array<float, kMaxAxes> pos{};
        CartValues cart{};
        const std::uint16_t s =
            job_host().ttruntime(u, std::span<float>(pos.data(), static_cast<std::size_t>(m.naxes)), cart, 0);
        // Without the camera point of this waypoint there is no distance.
        if (s != 0) return set_status(s);
        for (std::size_t k = 0; k < 3; ++k) n->cart[k] = cart[k];
      }
      const float dx = n->cart[0] - w->cart[0];
      const float dy = n->cart[1] - w->cart[1];
      const float dz = planar ? 0.0f : n->cart[2] - w->cart[2];
      dist.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
  } else {
    const int a12 = rig != nullptr ? rig->i32(rig::kAxisNorthSouth) : -1;
    const int a11 = rig != nullptr ? rig->i32(rig::kAxisEastWest) : -1;
    const auto valid = [&](int a) { return a >= 0 && a < m.naxes; };
    if (!planar || !valid(a12) || !valid(a11)) return set_status(7);
    const auto kin = [&](const wayp& w, int a) {
      const auto ai = static_cast<std::size_t>(a);
      const float p = w.pos[ai];
      if (!is_blank_value(p)) return p * axis_scales(a).internal;
      const float u = (w.time - first) / T;
      return static_cast<float>(root::cseg_eval(root::cseg_find(m.curves.fitted[ai].get(), nullptr, u), u)) *
             axis_scales(a).internal;
    };
    for (wayp* w = m.firstwayp; w != nullptr; w = w->next) {
      w->cart[0] = kin(*w, a12);
      w->cart[1] = kin(*w, a11);
      if (w->prev != nullptr) dist.push_back(std::hypot(w->cart[0] - w->prev->cart[0], w->cart[1] - w->prev->cart[1]));
    }
  }
  float D = 0.0f;
  for (float d : dist) D += d;
  root::CsegChain ease = root::cseg_ease(0.0f, D, T, m.Fairup[0] / 100.0f, m.Fairdn[0] / 100.0f, m.Fairuptype[0],
                                         m.Fairdntype[0]);
  if (!ease) {
    engine_print("Z: Out of memory on distances in re-distribute function\n");
    return set_status(1);
  }
  float S = 0.0f;
  std::size_t i = 0;
  for (wayp* w = m.firstwayp; w != nullptr && w->next != nullptr; w = w->next) {
    w->time = std::trunc(first + root::pos2data(ease.get(), S) + 0.5f);
    if (i < dist.size()) S += dist[i++];
  }
  m.recalc.needmove = 1;
  return set_status(0);
}

}  // namespace tavix::engine
