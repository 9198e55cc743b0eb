/*
 * Reads the rig's present axis positions into the current waypoint and derives from them the lens
 * and horizon values the waypoint also carries. A reading goes from display to internal units for
 * pos, then by the axis's internal scale to the kinematic value the lens functions take. A chain
 * of case helpers, where returning true claims the axis, decides which derived field that value
 * fills; store walks the active axes, sstore takes the selected one. Both then mark the move for
 * recalculation. The two conversion functions at the end work on the selected axis and leave the
 * waypoint alone.
 */
#include "operator/moveengine/store_positions.h"

#include <cmath>

#include "common/axis_types.h"
#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr float kRadPerDeg = 0.017453292f;
constexpr float kDefaultDistance = 2.0f;

// What the lens cases need: roles, lens 0 and the rig's slots.
struct LensContext {
  LensRole role;
  // -1 matches no axis index, so without a rig record neither the roll nor the node case applies.
  int roll_axis = -1;
  int node_axis = -1;  // rig slot 1: the axis of the lens-node geometry
  explicit LensContext() : role(engine_host().lens_role(0)) {
    if (const Rigdata* rig = engine_host().rig_record()) {
      roll_axis = rig->i32(rig::kAxisRoll);
      node_axis = rig->i32(rig::kAxisTrack);
    }
  }
};

// Live position of an axis in the units the lens functions take; a negative axis or a blank
// reading counts as 0. With display scale 10 and internal scale 0.001, a position of 12.5 gives
// 0.00125.
float kinematic_present(int axis) {
  if (axis < 0) return 0.0f;
  const float p = job_host().axis_position(axis);
  if (is_blank_value(p)) return 0.0f;
  const AxisScales sc = axis_scales(axis);
  return p / sc.display * sc.internal;
}

// Claims the focus axis while computer focus is on. Mode 2 stores the distance in target, any
// other non-zero mode in foc_target, and the field not chosen keeps its value. Without a lens the
// axis is not claimed and the later cases get their turn.
bool focus_case(const LensContext& c, int i, float z, wayp& w) {
  const std::int16_t cf = move_state().jobflags[kFlagComputerFocus];
  if (i != c.role.focus_axis || cf == 0 || c.role.lens == nullptr) return false;
  const float md = root::fp2md(z, c.role.lens->data);
  (cf == 2 ? w.target : w.foc_target) = md;
  return true;
}

bool zoom_case(const LensContext& c, int i, float z, wayp& w) {
  const MoveState& m = move_state();
  const std::int16_t zm = m.jobflags[kFlagZoomMode];
  if (i != c.role.zoom_axis || zm == 0 || c.role.lens == nullptr) return false;
  const root::LensModel& lens = *c.role.lens;
  // A non-zero mode other than 2, 3 or 4 still claims the axis but leaves focal as it was.
  if (zm == 2) {
    w.focal = root::zpos2fl(z, lens, c.role.gate);
  } else if (zm == 3) {
    w.focal = root::zpos2fov(z, lens, c.role.gate);
  } else if (zm == 4) {
    const std::int16_t cf = m.jobflags[kFlagComputerFocus];
    // Field size depends on distance, so it uses the field that the computer focus mode fills, or
    // 2.0 when that mode is neither 1 nor 2.
    const float d = cf == 1 ? w.foc_target : cf == 2 ? w.target : kDefaultDistance;
    w.focal = root::fieldsize(z, d, lens, c.role.gate);
  }
  return true;
}

bool iris_case(const LensContext& c, int i, float z, wayp& w) {
  if (i != c.role.iris_axis || move_state().jobflags[kFlagIrisMode] == 0 || c.role.lens == nullptr) return false;
  w.fstop = root::iris2fstop(z, *c.role.lens);
  return true;
}

bool autofocus_on() { return move_state().jobflags[25] != 0; }

// One fp2dist call yields both node and distance; this case keeps the node, in horizon, and
// autofocus_case keeps the distance. Both axes are read live and not from pos, so it does not
// matter which of them the loop in store reaches first.
bool node_case(const LensContext& c, int i, wayp& w) {
  if (i != c.node_axis || !autofocus_on() || c.role.lens == nullptr) return false;
  float node = 0.0f, dist = 0.0f;
  root::fp2dist(kinematic_present(c.node_axis), kinematic_present(c.role.focus_axis), c.role.lens->data, node, dist);
  w.horizon = node;
  return true;
}

// Both callers try focus_case earlier, so computer focus takes precedence over autofocus on the
// focus axis.
bool autofocus_case(const LensContext& c, int i, wayp& w) {
  if (i != c.role.focus_axis || !autofocus_on() || c.role.lens == nullptr) return false;
  float node = 0.0f, dist = 0.0f;
  root::fp2dist(kinematic_present(c.node_axis), kinematic_present(c.role.focus_axis), c.role.lens->data, node, dist);
  w.foc_target = dist;
  return true;
}

// Present position of axis i in internal units (blank stays blank).
float present_internal(int i) {
  return to_internal(job_host().axis_position(i), axis_scales(i).display);
}

// Normalised time of a waypoint; 0 for a move without a span.
float normalised_time(const wayp& w) {
  const MoveState& m = move_state();
  // Waypoints at 0, 50 and 100 give 0, 0.5 and 1. An infinite or NaN span is treated like a zero
  // one.
  const float span = m.lastwayp->time - m.firstwayp->time;
  return span != 0.0f && std::isfinite(span) ? (w.time - m.firstwayp->time) / span : 0.0f;
}

}  // namespace

std::uint16_t store() {
  // The guard precedes every write and the waypoint check, so a locked move reports its own status
  // even with no current waypoint.
  if (const std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  set_status(0);
  if (m.cwayp == nullptr) return set_status(2);
  wayp& w = *m.cwayp;
  const LensContext c;
  for (int i = 0; i < m.naxes; ++i) {
    if (m.axis_inactive[static_cast<std::size_t>(i)] != 0) continue;
    const float p = present_internal(i);
    if (is_blank_value(p)) continue;  // no reading from the rig: keep what is stored
    w.pos[static_cast<std::size_t>(i)] = p;
    const float z = p * axis_scales(i).internal;
    // The position is already stored; these cases only add derived values, and the first to claim
    // the axis ends its turn.
    if (focus_case(c, i, z, w) || zoom_case(c, i, z, w) || iris_case(c, i, z, w)) continue;
    if (i == c.roll_axis && m.jobflags[kFlagKeepHorizon] == 2) {
      // This copies the horizon the waypoint already holds; sstore samples the live one instead.
      w.cart[8] = w.horizon;
      continue;
    }
    if (node_case(c, i, w)) continue;
    autofocus_case(c, i, w);
  }
  // Paths built from the old position no longer fit; timelockv, for one, refuses with 36 while
  // needbez is set.
  m.recalc.needbez = 1;
  m.recalc.needmove = 1;
  return set_status(0);
}

std::uint16_t sstore() {
  if (const std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  set_status(0);
  if (m.cwayp == nullptr) return set_status(2);
  const int i = m.caxis;
  if (i < 0 || i >= m.naxes) return set_status(2);
  wayp& w = *m.cwayp;
  const LensContext c;
  const AxisScales sc = axis_scales(i);
  float p = present_internal(i);
  if (is_blank_value(p)) return set_status(2);  // no reading from the rig: keep what is stored
  // Truncation is towards zero (10.7 to 10, -10.7 to -10) and comes before the lens cases, so
  // derived values belong to the stored position and not to the raw reading.
  p = std::trunc(p);
  w.pos[static_cast<std::size_t>(i)] = p;
  const float z = p * sc.internal;

  // With the iris mode on, the iris axis skips the roll, node and autofocus cases, which keeps the
  // precedence store gives it.
  const bool iris_mode_axis = i == c.role.iris_axis && m.jobflags[kFlagIrisMode] != 0;
  if (!focus_case(c, i, z, w) && !zoom_case(c, i, z, w)) {
    bool done = false;
    if (!iris_mode_axis) {
      if (i == c.roll_axis && m.jobflags[kFlagKeepHorizon] == 2) {
        w.horizon = job_host().live_horizon() * kRadPerDeg;
        w.cart[8] = w.horizon;
        done = true;
      } else {
        done = node_case(c, i, w) || autofocus_case(c, i, w);
      }
    }
    if (!done) iris_case(c, i, z, w);
  }

  // A scaling offset axis stores where the scaling reference puts it.
  if (sc.type == kTypeMinAux && m.jobflags[kFlagTargetTracking] != 0 && !is_blank_value(w.time) &&
      m.firstwayp != nullptr) {
    const std::int32_t mode = job_state().record.i32(mrec::kScaleMode);
    if (mode == 3 || mode == 4) {
      float v = 0.0f;
      const std::uint16_t s = job_host().scaling_offset_position(i, normalised_time(w), &v);
      // On failure the truncated position stays and this status is what the function returns, with
      // the recalculation flags still set below.
      set_status(s);
      if (s == 0) w.pos[static_cast<std::size_t>(i)] = v;
    }
  }
  m.recalc.needbez = 1;
  m.recalc.needmove = 1;
  return m.engstatus;
}

// With controlling entries 0, 10, 20 and axis entries 0, 5, 20, an input of 10 gives 5; convlens
// reads the same table backwards.
std::uint16_t lookupval(float in, float* out) {
  const MoveState& m = move_state();
  const int i = m.caxis;
  if (out == nullptr || i < 0 || i >= m.naxes) return set_status(2);
  const Axisdata* rec = engine_host().axis_record(i);
  if (rec == nullptr || (axis_scales(i).type & 0x02) == 0) return set_status(2);
  const int n = root::tablecount(rec->lookup_controller.data(), rec->lookup_axis.data(),
                                 static_cast<int>(rec->lookup_axis.size()));
  const root::CsegChain curve = root::tablecurve(rec->lookup_controller.data(), rec->lookup_axis.data(), n);
  if (curve.empty()) return set_status(2);
  give_float(out, root::calc_algo(curve.get(), in));
  return set_status(0);
}

std::uint16_t convlens(std::int16_t way, float* v) {
  const MoveState& m = move_state();
  const int i = m.caxis;
  if (i < 0 || i >= m.naxes) return set_status(2);
  const Axisdata* rec = engine_host().axis_record(i);
  if (rec == nullptr) return set_status(2);
  const AxisScales sc = axis_scales(i);
  if ((sc.type & 0x20) != 0) {
    const root::LensModel* lens = engine_host().lens_role(0).lens;
    if (lens == nullptr) return set_status(21);
    // v is input and result. With scales 10 and 0.001, a position of 12.5 becomes 0.00125 before
    // fp2md; the other way undoes the scaling after md2fp.
    const float r = way != 0 ? root::fp2md(*v / sc.display * sc.internal, lens->data)
                             : root::md2fp(*v, lens->data) / sc.internal * sc.display;
    give_float(v, r);
    return set_status(0);
  }
  if ((sc.type & 0x02) != 0) {
    // The lookup table gives this axis's position for the controlling
    // axis's; read backwards, it gives the controlling position for v.
    const int n = root::tablecount(rec->lookup_axis.data(), rec->lookup_controller.data(),
                                   static_cast<int>(rec->lookup_axis.size()));
    // Swapping the two columns makes the axis position the input. The direction argument plays no
    // part for a lookup axis.
    root::CsegChain inverse = root::tablecurve(rec->lookup_axis.data(), rec->lookup_controller.data(), n);
    if (inverse.empty()) return set_status(2);
    give_float(v, root::calc_algo(inverse.get(), *v));
    return set_status(0);
  }
  if ((sc.type & 0xC0) != 0) return set_status(7);
  return set_status(2);
}

}  // namespace tavix::engine
