/*
 * Sets and reads waypoint values by kind number, converting between the operator's units and the
 * stored ones. A set passes the guard, lets focus_update, zoom_update or iris_update work out a
 * lens axis position, and only then writes the current waypoint and asks for a recalculation.
 * Reads take no guard, so they also work on a locked move. Both directions take the focal unit
 * from lens_unit, so a focal length reads back as entered only while that unit stays the same.
 */
#include "operator/moveengine/notional_values.h"

#include <cmath>

#include "operator/moveengine/camera_speed_points.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/move_lists.h"

namespace tavix::engine {

namespace {

// Per-head zoom-axis table of a multi-head rig (Rigdata byte 792).
constexpr std::size_t kRigZoomAxisTable = 792 / 4;
constexpr std::int32_t kRigMultiHead = 9;

// Positions are divided by this scale, so zero or a non-finite value would spoil the stored
// position.
bool usable_scale(float s) { return std::isfinite(s) && s != 0.0f; }

// The lens unit type of a focal length kind: the zoom mode, or for kinds
// 18..25 on a multi-head rig the lens unit type of that head's zoom axis.
int lens_unit(std::int16_t kind) {
  const MoveState& m = move_state();
  int u = m.jobflags[kFlagZoomMode];
  if (kind >= 18 && kind <= 25) {
    const Rigdata* rig = engine_host().rig_record();
    if (rig != nullptr && rig->model() == kRigMultiHead) {
      // Kind 19 is head 1 and reads word 198 + 1 = 199; a negative entry or a missing axis record
      // keeps the zoom mode's unit.
      const int axis = rig->i32(kRigZoomAxisTable + static_cast<std::size_t>(kind - 18));
      if (const Axisdata* rec = axis >= 0 ? engine_host().axis_record(axis) : nullptr) u = rec->control_mode;
    }
  }
  return u;
}

// Focal length as the operator gives it -> as stored (metres or radians).
float focal_in(float v, int u) {
  // A blank is told by its bit pattern, which scaling could alter, so it passes through as it is.
  if (is_blank_value(v)) return v;
  switch (u) {
    case 3: return v / kDegPerRad;  // angle of view in degrees
    case 4: return v / 100.0f;
    default: return v / 1000.0f;    // millimetres
  }
}

// Stored focal length -> as the operator sees it.
float focal_out(float v, int u) {
  if (is_blank_value(v)) return v;
  switch (u) {
    case 3: return v * kDegPerRad;
    case 4: return v * 100.0f;
    default: return v * 1000.0f;
  }
}

// A lens axis position computed for the current waypoint: `apply` false
// leaves the axis alone; `ok` false refuses the whole call.
struct AxisUpdate {
  bool ok = true;
  bool apply = false;
  int axis = -1;
  float pos = 0.0f;
};

// Internal Scale of a lens axis of the move, when usable.
bool lens_axis_scale(int axis, float* scale) {
  // The range test comes first, so the host is asked only about axes of this move; on false the
  // caller's scale is left unwritten.
  if (axis < 0 || axis >= move_state().naxes) return false;
  const Axisdata* rec = engine_host().axis_record(axis);
  if (rec == nullptr || !usable_scale(rec->internal_scale)) return false;
  *scale = rec->internal_scale;
  return true;
}

// Without a focus axis the default result lets the value be stored alone. A blank, or any distance
// with computer focus off, goes to the axis unchanged; otherwise the lens turns the distance into
// a position, which is divided by the axis scale.
AxisUpdate focus_update(int lens_slot, float v) {
  AxisUpdate up;
  const LensRole role = engine_host().lens_role(lens_slot);
  if (role.focus_axis < 0) return up;
  up.axis = role.focus_axis;
  if (is_blank_value(v) || move_state().jobflags[kFlagComputerFocus] == 0) {
    up.ok = up.axis < move_state().naxes;
    up.apply = up.ok;
    up.pos = v;
    return up;
  }
  float scale = 0.0f;
  if (role.lens == nullptr || !lens_axis_scale(up.axis, &scale)) return {false};
  up.apply = true;
  up.pos = root::md2fp(v, role.lens->data) / scale;
  return up;
}

AxisUpdate zoom_update(float v, int u) {
  AxisUpdate up;
  const LensRole role = engine_host().lens_role(0);
  if (role.zoom_axis < 0) return up;
  up.axis = role.zoom_axis;
  // Tested before the unit, so a blank reaches the zoom axis even in a mode where a number would
  // not, such as 4.
  if (is_blank_value(v)) {
    up.ok = up.axis < move_state().naxes;
    up.apply = up.ok;
    up.pos = v;
    return up;
  }
  if (u != 2 && u != 3) return up;  // other units leave the zoom axis alone
  float scale = 0.0f;
  if (role.lens == nullptr || !lens_axis_scale(up.axis, &scale)) return {false};
  up.apply = true;
  up.pos = (u == 2 ? root::fl2zpos(v / 1000.0f, *role.lens, role.gate)
                   : root::fov2zpos(v / kDegPerRad, *role.lens, role.gate)) /
           scale;
  return up;
}

AxisUpdate iris_update(float v) {
  AxisUpdate up;
  const LensRole role = engine_host().lens_role(0);
  // Iris mode is tested before the blank, so with it off even a blank leaves the axis alone while
  // the caller still stores the f-stop.
  if (role.iris_axis < 0 || move_state().jobflags[kFlagIrisMode] == 0) return up;
  up.axis = role.iris_axis;
  if (is_blank_value(v)) {
    up.ok = up.axis < move_state().naxes;
    up.apply = up.ok;
    up.pos = v;
    return up;
  }
  float scale = 0.0f;
  if (role.lens == nullptr || !lens_axis_scale(up.axis, &scale)) return {false};
  up.apply = true;
  up.pos = root::fstop2iris(v, *role.lens) / scale;
  return up;
}

std::uint16_t set_speed_point(float v) {
  MoveState& m = move_state();
  speedpnt* p = m.cspnt;
  if (p == nullptr) return set_status(2);
  // A blank deletes only a point that has a successor; the last one stores the blank as its speed.
  if (is_blank_value(v) && p->next != nullptr) {
    engine_print("Z:\tDelete the speed point \n");
    return delspnt();
  }
  p->speed = v;
  m.recalc.needmove = 1;
  return 0;
}

}  // namespace

std::uint16_t setnotval(std::int16_t kind, const float* v) {
  // The guard comes before engstatus is cleared, so the 57 of a locked move stays stored.
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  m.engstatus = 0;
  if (kind < 0) return set_status(2);
  // Speed belongs to the current speed point, so it is handled before a current waypoint is
  // required.
  if (kind == 3) return set_speed_point(*v);
  if (kind == 5 || kind == 9 || kind >= 26) {
    if (m.cwayp != nullptr) m.recalc.needmove = 1;
    return 0;
  }
  if (kind == 8) {
    const Rigdata* rig = engine_host().rig_record();
    if (rig != nullptr && rig->i32(rig::kAxisLift) >= 0) engine_print("Z:\tNot\tyet\timplemented...\n");
    if (m.cwayp != nullptr) m.recalc.needmove = 1;
    return 0;
  }
  wayp* w = m.cwayp;
  if (w == nullptr) return set_status(2);
  const float value = *v;
  // Work out any lens axis first, so that a refusal changes nothing.
  AxisUpdate axis;
  if (kind == 0 || (kind >= 10 && kind <= 17)) {
    axis = focus_update(kind == 0 ? 0 : kind - 10, value);
    if (!axis.ok) return set_status(2);
    w->foc_target = value;
  } else if (kind == 1 || (kind >= 18 && kind <= 25)) {
    const int u = lens_unit(kind);
    axis = zoom_update(value, u);
    if (!axis.ok) return set_status(2);
    w->focal = focal_in(value, u);
    w->cart[12] = w->focal;
  } else if (kind == 2) {
    w->horizon = is_blank_value(value) ? value : value / kDegPerRad;
    w->cart[8] = w->horizon;
  } else if (kind == 4) {
    axis = iris_update(value);
    if (!axis.ok) return set_status(2);
    w->fstop = value;
  } else if (kind == 6) {
    w->horizon = value;
  } else if (kind == 7) {
    w->foc_target = value;
  }
  // Wherever apply is set the axis was checked against naxes, so this index stays inside the move.
  if (axis.apply) w->pos[axis.axis] = axis.pos;
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t getnotval(std::int16_t kind, float* v) {
  MoveState& m = move_state();
  m.engstatus = 0;
  if (kind < 0) return set_status(2);
  if (kind == 5) return get_speed_point_realtime(v);
  if (kind == 3) {
    if (m.cspnt == nullptr) return set_status(2);
    give_float(v, m.cspnt->speed);
    return 0;
  }
  if (kind == 8 || kind == 9 || kind >= 26) {
    give_float(v, 0.0f);
    return 0;
  }
  const wayp* w = m.cwayp;
  if (w == nullptr) return set_status(2);
  if (kind == 0 || kind == 7 || (kind >= 10 && kind <= 17)) {
    give_float(v, w->foc_target);
  } else if (kind == 1 || (kind >= 18 && kind <= 25)) {
    // The unit is looked up at read time: a stored 0.05 reads as 50 in millimetres but as 5 under
    // zoom mode 4.
    give_float(v, focal_out(w->focal, lens_unit(kind)));
  } else if (kind == 2) {
    give_float(v, is_blank_value(w->horizon) ? w->horizon : w->horizon * kDegPerRad);
  } else if (kind == 4) {
    give_float(v, w->fstop);
  } else {  // 6
    give_float(v, w->horizon);
  }
  return 0;
}

}  // namespace tavix::engine
