/*
 * Reads and writes single fields of the current waypoint, plus the frame of the current
 * camera-speed point. A setter passes its guard, checks any axis index, stores the value and
 * raises recalc flags; no curve is refitted here. Getters mostly hand back the stored field, but
 * gettension and getvelocity evaluate the slope of curves already fitted, so a value just set does
 * not show there until the move has been recalculated.
 */
#include "operator/moveengine/waypoint_fields.h"

#include <cmath>

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"

namespace tavix::engine {

namespace {

// The nearest earlier waypoint with a set time, walking back over blank ones.
const wayp* timed_predecessor(const wayp* w) {
  // Only a blank time disqualifies a waypoint; one marked skip still counts as a predecessor.
  for (const wayp* p = w->prev; p != nullptr; p = p->prev) {
    if (!is_blank_value(p->time)) return p;
  }
  return nullptr;
}

// Nearest whole frame, halves away from zero.
float round_frame(float v) {
  // 2.5 gives 3 and -2.5 gives -3; -0.4 truncates from -0.9 to -0, which the next line turns into
  // 0.
  const float r = std::trunc(v > 0.0f ? v + 0.5f : v - 0.5f);
  return r == 0.0f ? 0.0f : r;  // no negative zero
}

std::uint16_t set_camera_point_frame(float v) {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  speedpnt* p = m.cspnt;
  if (p == nullptr) return set_status(2);
  m.engstatus = 0;
  p->frame = v;
  // The ramp may not end before its own point: moving the frame to 40 with a ramp end of 30 lifts
  // the ramp end to 40. The last point and a blank ramp end are left alone.
  if (p->next != nullptr && !is_blank_value(p->rampend) && p->rampend < p->frame) p->rampend = p->frame;
  m.recalc.needmove = 1;
  return 0;
}

// A plain float field of the current waypoint; `bez` also asks for new paths.
std::uint16_t set_float_field(float wayp::*field, const float* v, bool bez) {
  // There is no comparison with the old value, so storing the same number again still asks for a
  // recalculation.
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  MoveState& m = move_state();
  m.cwayp->*field = *v;
  m.recalc.needmove = 1;
  if (bez) m.recalc.needbez = 1;
  return 0;
}

std::uint16_t get_float_field(float wayp::*field, float* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  give_float(out, move_state().cwayp->*field);
  return 0;
}

// Axis n of the move's per-axis arrays: 2 when it is not an axis of the move.
bool is_move_axis(int n) { return n >= 0 && n < move_state().naxes; }
// Takes an int so that a negative index from the caller is refused before it reaches an array.
bool is_virtual_axis(int n) { return n >= 0 && n < kVirtualAxes; }

// (first time, last time) span of the move and the current waypoint's place
// on the normalised move time; span 1 when the move has no length.
struct MovePlace {
  float span;
  float t;
};
// Call only after begin_waypoint_getter has succeeded, since the waypoint pointers are used
// unchecked. With waypoints at 0, 50 and 100 and the current one at 50, the span is 100 frames and
// t is 0.5. A lone waypoint gives span 1 and t 0, which keeps the divisions here and in the
// callers defined.
MovePlace current_place() {
  const MoveState& m = move_state();
  float span = m.lastwayp->time - m.firstwayp->time;
  if (span == 0.0f) span = 1.0f;
  return {span, (m.cwayp->time - m.firstwayp->time) / span};
}

// The slope is per unit of normalised move time, so callers divide by the move's length in
// seconds. A time that no segment covers reads as 0, not as an error.
float slope_at(const root::cseg* chain, float t) {
  const root::cseg* seg = root::cseg_find(chain, nullptr, t);
  return seg != nullptr ? root::cseg_vel(seg, t) : 0.0f;
}

}  // namespace

std::uint16_t setwaytime(std::int16_t kind, const float* v) {
  if (kind != 0 && kind != 3) return set_camera_point_frame(*v);
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  MoveState& m = move_state();
  wayp* w = m.cwayp;
  if (kind == 0) {
    // The bit test also matches a pattern that does not compare equal to itself, such as a NaN;
    // the == test also matches 0 with -0. An unchanged time raises no flags.
    if (same_bits(*v, w->time) || *v == w->time) return 0;
    w->time = is_blank_value(*v) ? *v : round_frame(*v);
    m.recalc.needmove = 1;
    m.recalc.needwalk = 1;
    return 0;
  }
  // Relative to the last earlier timed waypoint; later timed waypoints keep
  // their spacing.
  const wayp* base = timed_predecessor(w);
  // With the base at 50, a value of 30 gives frame 80. Without an earlier timed waypoint the value
  // is taken as an absolute frame. Unlike kind 0, nothing is rounded.
  const float new_time = (base != nullptr && !is_blank_value(*v)) ? *v + base->time : *v;
  if (same_bits(new_time, w->time) || new_time == w->time) return 0;
  const float old_time = w->time;
  w->time = new_time;
  m.recalc.needmove = 1;
  m.recalc.needwalk = 1;
  // A blank carries no shift: the later waypoints keep their times.
  if (!is_blank_value(old_time) && !is_blank_value(new_time)) {
    // Moving this waypoint from 100 to 80 gives a shift of -20, so a later one at 150 goes to 130.
    // The old time has to be saved before the store above.
    const float shift = new_time - old_time;
    for (wayp* later = w->next; later != nullptr; later = later->next) {
      if (!is_blank_value(later->time)) later->time += shift;
    }
  }
  return 0;
}

std::uint16_t getwaytime(std::int16_t kind, float* out) {
  MoveState& m = move_state();
  if (kind != 0 && kind != 3) {
    if (m.cspnt == nullptr) return set_status(2);
    m.engstatus = 0;
    give_float(out, m.cspnt->frame);
    return 0;
  }
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  const wayp* w = m.cwayp;
  float v = w->time;
  // Mirrors the setter: frame 80 after a base at 50 reads as 30, and with no base the absolute
  // frame is returned.
  if (kind == 3 && !is_blank_value(v)) {
    if (const wayp* base = timed_predecessor(w)) v -= base->time;
  }
  give_float(out, v);
  return 0;
}

// The last argument says whether the tracking paths must be rebuilt too: target, hold frames and
// move frames ask for it, fdxlen only for a new move.
std::uint16_t settarget(const float* v) { return set_float_field(&wayp::target, v, true); }
std::uint16_t gettarget(float* out) { return get_float_field(&wayp::target, out); }
std::uint16_t setfdxlen(const float* v) { return set_float_field(&wayp::fdxlen, v, false); }
std::uint16_t getfdxlen(float* out) { return get_float_field(&wayp::fdxlen, out); }
std::uint16_t setholdframes(const float* v) { return set_float_field(&wayp::holdframes, v, true); }
std::uint16_t getholdframes(float* out) { return get_float_field(&wayp::holdframes, out); }
std::uint16_t setmoveframes(const float* v) { return set_float_field(&wayp::moveframes, v, true); }
std::uint16_t getmoveframes(float* out) { return get_float_field(&wayp::moveframes, out); }

// The exclusive-or has to see the old type, so the store comes last. Going from 0x100 to 0x200
// differs within the mask and recalculates; 0x101 to 0x102 does not.
std::uint16_t setfdxtype(const std::int16_t* v) {
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  MoveState& m = move_state();
  // Only the fade/dissolve bits 8..9 change the move.
  if (((*v ^ m.cwayp->fdxtype) & 0x300) != 0) m.recalc.needmove = 1;
  m.cwayp->fdxtype = *v;
  return 0;
}

std::uint16_t getfdxtype(std::int16_t* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  give_int16(out, move_state().cwayp->fdxtype);
  return 0;
}

std::uint16_t setposhold(const std::int16_t* v) {
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  MoveState& m = move_state();
  m.cwayp->poshold = *v;
  m.recalc.needmove = 1;
  m.recalc.needbez = 1;
  return 0;
}

std::uint16_t getposhold(std::int16_t* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  give_int16(out, move_state().cwayp->poshold);
  return 0;
}

std::uint16_t getnextposhold(std::int16_t* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  const wayp* next = move_state().cwayp->next;
  // The last waypoint has no successor: status 2, with the caller's value untouched.
  if (next == nullptr) return set_status(2);
  give_int16(out, next->poshold);
  return 0;
}

std::uint16_t setposition(const float* v) {
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  MoveState& m = move_state();
  const int axis = m.caxis;
  float scale = 0.0f;
  // The range test comes first, so the scale lookup and the array are reached only with a valid
  // axis of the move.
  if (!is_move_axis(axis) || !axis_display_scale(axis, &scale)) return set_status(2);
  // With a Display Scale of 2, an entered 3 is stored as 1.5.
  m.cwayp->pos[axis] = to_internal(*v, scale);
  const EngineHost& host = engine_host();
  if ((host.axis_record(axis)->type & 0x04) != 0) m.recalc.needbez = 1;  // target-tracking axis
  const std::int16_t mimic = host.axis_mimic_state(axis);
  // The position is stored in either case; states 1 and 4 only hold back the move recalculation,
  // not the path request above.
  if (mimic != 1 && mimic != 4) m.recalc.needmove = 1;  // a mimic-driven axis keeps its recording
  return 0;
}

std::uint16_t getposition(float* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  MoveState& m = move_state();
  const int axis = m.caxis;
  float scale = 0.0f;
  if (!is_move_axis(axis) || !axis_display_scale(axis, &scale)) return set_status(2);
  give_float(out, to_display(m.cwayp->pos[axis], scale));
  return 0;
}

namespace {
bool is_angle_entry(int n) { return n >= 6 && n <= 8; }
}  // namespace

std::uint16_t setwaycart(std::int16_t n, const float* v) {
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  if (!is_virtual_axis(n)) return set_status(2);
  MoveState& m = move_state();
  float value = *v;
  // Entered in degrees, stored in radians: 90 becomes about 1.5708. A blank skips the division so
  // that it stays a blank.
  if (is_angle_entry(n) && !is_blank_value(value)) value /= kDegPerRad;
  m.cwayp->cart[n] = value;
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t getwaycart(std::int16_t n, float* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  if (!is_virtual_axis(n)) return set_status(2);
  float value = move_state().cwayp->cart[n];
  if (is_angle_entry(n) && !is_blank_value(value)) value *= kDegPerRad;
  give_float(out, value);
  return 0;
}

std::uint16_t settension(std::int16_t n, const float* v) {
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  float scale = 0.0f;
  if (!is_move_axis(n) || !axis_display_scale(n, &scale)) return set_status(2);
  MoveState& m = move_state();
  const float value = to_internal(*v, scale);
  // Compared after conversion, in internal units, so only a change to the stored bits triggers a
  // recalculation.
  if (!same_bits(value, m.cwayp->tension[n])) {
    m.cwayp->tension[n] = value;
    m.recalc.needmove = 1;
  }
  return 0;
}

// Returns the curve's slope at the waypoint, not the stored tension. When the keep-horizon flag is
// 2, the rig's roll axis is read from the notional curve and converted from radians to degrees
// instead of by its Display Scale.
std::uint16_t gettension(std::int16_t n, float* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  MoveState& m = move_state();
  if (!is_move_axis(n)) return set_status(2);
  const Rigdata* rig = engine_host().rig_record();
  const bool horizon_roll =
      rig != nullptr && rig->i32(rig::kAxisRoll) == n && m.jobflags[kFlagKeepHorizon] == 2;
  float scale = kDegPerRad;
  if (!horizon_roll && !axis_display_scale(n, &scale)) return set_status(2);
  const MovePlace place = current_place();
  const root::cseg* chain = horizon_roll ? m.curves.notional[2].get() : m.curves.fitted[n].get();
  // A span of 100 frames at 25 frames per second lasts 4 seconds, so a slope of 8 becomes 2 per
  // second. The absolute value keeps the slope's sign even if the span is negative.
  const float per_second = slope_at(chain, place.t) / std::fabs(place.span / move_fps());
  give_float(out, per_second * scale);
  return 0;
}

std::uint16_t setgradient(std::int16_t n, const float* v) {
  if (std::uint16_t s = begin_waypoint_setter(); s != 0) return s;
  if (!is_move_axis(n)) return set_status(2);
  MoveState& m = move_state();
  // Gradients are stored as given, without the unit conversion that tensions get.
  if (!same_bits(*v, m.cwayp->gradient[n])) {
    m.cwayp->gradient[n] = *v;
    m.recalc.needmove = 1;
  }
  return 0;
}

std::uint16_t getgradient(std::int16_t n, float* out) {
  if (std::uint16_t s = begin_waypoint_getter(); s != 0) return s;
  if (!is_move_axis(n)) return set_status(2);
  give_float(out, move_state().cwayp->gradient[n]);
  return 0;
}

std::uint16_t setvelocity(std::int16_t n, const float* v) {
  if (std::uint16_t s = begin_waypoint_setter(3); s != 0) return s;
  if (!is_virtual_axis(n)) return set_status(2);
  MoveState& m = move_state();
  float value = *v;
  const float cam = m.camspeed[0];
  if (cam != 0.0f && !is_blank_value(value)) {
    // Turns a rate into a change over the whole move: with a span of 100 and a camera speed of 25,
    // an entered 2 is stored as 8. A camera speed of 0 would divide by zero, so the value is then
    // stored as entered.
    value *= std::fabs((m.lastwayp->time - m.firstwayp->time) / cam);
  }
  m.cwayp->vel[n] = value;
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t getvelocity(std::int16_t n, float* out) {
  MoveState& m = move_state();
  // Tracking and curve type are tested before the waypoint, so 34 or 12 takes precedence over a
  // missing waypoint's 3.
  if (m.jobflags[kFlagTargetTracking] == 0) return set_status(34);
  if (m.jobflags[kFlagCurveType] == 1) return set_status(12);
  if (std::uint16_t s = begin_waypoint_getter(3); s != 0) return s;
  if (!is_virtual_axis(n)) return set_status(2);
  const MovePlace place = current_place();
  const float slope = slope_at(m.curves.tt_curve[n].get(), place.t);
  // Taken from the tracking curve, not from the stored vel entry, and given without any display
  // scaling.
  give_float(out, slope / (place.span / move_fps()));
  return 0;
}

std::uint16_t setwparam(std::int16_t n, const float* v) {
  if (std::uint16_t s = begin_waypoint_setter(3); s != 0) return s;
  if (!is_virtual_axis(n)) return set_status(2);
  MoveState& m = move_state();
  // Stored without conversion or comparison, so each successful call asks for a new move.
  m.cwayp->wparam[n] = *v;
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t getwparam(std::int16_t n, float* out) {
  if (std::uint16_t s = begin_waypoint_getter(3); s != 0) return s;
  if (!is_virtual_axis(n)) return set_status(2);
  give_float(out, move_state().cwayp->wparam[n]);
  return 0;
}

}  // namespace tavix::engine
