// The move-editing wrappers: point lists, axes, bezier paths, per-axis
// values, positions and notional values, run-time values, scaling, mimic
// curves and kinematic parameters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"
#include "common/movedata.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/engine_api_support.h"
#include "operator/link/engine_status.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {

using namespace api;

namespace {

constexpr float kDegreesPerRadian = 57.29577951308232f;
// Ceiling for distances handed back to callers. It is compared after conversion, so it counts in
// display units.
constexpr float kLargest = 99999.0f;

// Lists: 0 waypoints, 2 target-tracking waypoints, anything else speed points.
bool waypoints(int list) { return list == 0 || list == 2; }

// The axis record's controller type flags that mark a lens axis.
constexpr std::int32_t kFocusFlag = 0x20, kZoomFlag = 0x40, kIrisFlag = 0x80;
// Job flags read here.
constexpr int kFlagKeepHorizon = 10, kFlagAlgorithm = 25;
// Rig-record words naming the target-distance axis and the horizon axis.
constexpr std::size_t kRigTargetAxis = 1, kRigHorizonAxis = 8;

// The zero defaults matter: an axis outside the table gets no lens flag and mode 0, so it matches
// none of the lens tests below.
struct AxisRole {
  std::int32_t type = 0;
  int lens_mode = 0;
};
// Copies just the two fields the routing needs. The index is checked here, so callers may pass an
// axis number without testing it against the table first.
AxisRole role(int axis) {
  if (axis < 0 || axis >= kAxisTableSize) return {};
  const Axisdata& a = axis_table_state().table[static_cast<std::size_t>(axis)];
  return {a.type, a.control_mode};
}
int job_flag(int n) { return engine::move_state().jobflags[static_cast<std::size_t>(n)]; }
int rig_axis(std::size_t word) { return engine::move_state().runprep.rig.i32(word); }
bool high_speed() { return engine::job_state().record.i32(mvd::robot_high_speed) != 0; }

// Display units to metres and back, leaving blanks alone.
float to_metres(float v) { return is_blank_value(v) ? v : units_to_internal(v); }
float from_metres(float v) { return is_blank_value(v) ? v : units_from_internal(v); }
// An upper limit only: 120000 becomes 99999, while negative values pass unchanged. The blank test
// keeps a blank marker from being turned into a real distance.
float capped(float v) { return !is_blank_value(v) && v > kLargest ? kLargest : v; }

// The notional kinds that tio_set_notval takes in display units: 0 and 10 to 17 inclusive. Kind 12
// is converted to metres, for example, and kind 4 is passed on as given.
bool length_kind(int kind) { return kind == 0 || (kind >= 10 && kind <= 17); }

// The notional kind of a lens axis or one the job flags route (-1: its
// position).
int routed_kind(int axis, bool reading) {
  // The lens tests come first, so a lens axis with a matching mode keeps its lens kind whatever
  // the job flags say. A lens axis whose mode matches nothing, such as a zoom axis in mode 1,
  // falls through to the job flags like an ordinary axis.
  const AxisRole r = role(axis);
  if ((r.type & (kFocusFlag | kZoomFlag | kIrisFlag)) != 0) {
    if ((r.type & kFocusFlag) != 0 && r.lens_mode == 1) return 0;
    // 100 is a marker for tio_get_position, which must catch it before calling getnotval. When
    // writing, a focus axis in mode 2 skips this line and goes on to the later tests.
    if (reading && (r.type & kFocusFlag) != 0 && r.lens_mode == 2) return 100;  // the target distance
    if ((r.type & kZoomFlag) != 0 && r.lens_mode > 1) return 1;
    if ((r.type & kIrisFlag) != 0 && r.lens_mode != 0) return 4;
  }
  const engine::MoveState& m = engine::move_state();
  // Tested before the algorithm flag, so an axis that is both the horizon and the target axis gets
  // kind 2 while the keep-horizon flag is 2.
  if (m.jobflags[kFlagKeepHorizon] == 2 && axis == m.runprep.rig.i32(kRigHorizonAxis)) return 2;
  // With any nonzero algorithm flag a focus axis becomes kind 7, and that wins over kind 6 if the
  // rig record names the same axis as its target axis.
  if (m.jobflags[kFlagAlgorithm] != 0) {
    if ((r.type & kFocusFlag) != 0) return 7;
    if (axis == m.runprep.rig.i32(kRigTargetAxis)) return 6;
  }
  return -1;
}

// The notional kind an axis stands for while it is edited (-1: its position).
// Most axes are neither lens axes nor routed by a job flag: that answer is
// found here at once, as the editor asks for every cell it reads.
inline int notional_kind(const engine::MoveState& m, int axis, bool reading) {
  // This shortcut must answer -1 only where routed_kind would do so too. A new route added there
  // for a non-lens axis needs its condition added to the test below, or it will never be reached.
  const bool lens = (role(axis).type & (kFocusFlag | kZoomFlag | kIrisFlag)) != 0;
  if (!lens && m.jobflags[kFlagKeepHorizon] != 2 && m.jobflags[kFlagAlgorithm] == 0) return -1;
  return routed_kind(axis, reading);
}

}  // namespace

// ---- Point lists ----

Status tio_first_point(int list) {
  return logged(waypoints(list) ? E().firstwayp() : E().firstspdpnt(), E_EXTENT, "Error selecting first point; ");
}

Status tio_next_point(int list) {
  const Status s = waypoints(list) ? E().nextwayp() : E().nextspdpnt();
  // E_EXTENT is left out of the error log but is still returned, so a caller stepping through the
  // list can tell it from success.
  if (s != 0 && s != E_EXTENT) {
    log_error("Error selecting next point; ");
    print_engine_error(s);
  }
  return s;
}

Status tio_previous_point(int list) {
  return logged(waypoints(list) ? E().prevwayp() : E().prevspdpnt(), E_EXTENT, "Error selecting previous waypoint; ");
}

Status tio_get_point(int list, int n) {
  // The engine takes 16-bit numbers, so the range is checked before narrowing. Plainly cut to 16
  // bits, 70000 would become 4464 and name a different point.
  if (!fits16(n)) return kRefused;
  Status s = 0;
  if (list == 0) {
    s = E().getwayp(to16(n));
  } else if (list == 2) {
    // Fetching by number is where list 2 has an engine entry of its own; stepping, inserting,
    // adding and deleting treat lists 0 and 2 alike.
    s = E().getttwayp(to16(n));
  } else {
    s = E().getspdpnt(to16(n));
  }
  return logged(s, E_EXTENT, "Error getting point %d, code: %d: ", n, s);
}

Status tio_insert_waypoint(int list) {
  // The job is marked before the engine is called, here and in the other edits, so it stays marked
  // even when the engine then reports an error.
  mark();
  const Status s = waypoints(list) ? E().inswayp() : E().insspdpnt();
  return logged(s, -1, "Error inserting a point code %d;", s);
}
Status tio_add_waypoint(int list) {
  mark();
  return logged(waypoints(list) ? E().addwayp() : E().addspdpnt(), -1, "Error adding a waypoint;");
}
Status tio_delete_waypoint(int list) {
  mark();
  return logged(waypoints(list) ? E().delwayp() : E().delspdpnt(), -1, "Error deleting waypoint; ");
}
Status tio_store_positions() {
  mark();
  return logged(E().store(), -1, "Error storing positions into current waypoint; ");
}
Status tio_store_position() {
  mark();
  return logged(E().sstore(), -1, "Error storing position into current waypoint; ");
}
Status tio_get_speed_point_value(int mode, float* value) {
  if (!fits16(mode)) return kRefused;
  return logged(E().getrampend(to16(mode), value), -1, "Error getting speed point value; ");
}
Status tio_set_speed_point_value(int mode, float value) {
  if (!fits16(mode)) return kRefused;
  // Marking comes after the range check, so a refused mode leaves the job unmarked.
  mark();
  return logged(E().setrampend(to16(mode), &value), -1, "Error setting speed point value; ");
}
Status tio_insert_time(float frames) { return E().inserttime(frames); }
Status tio_blank_values(int which) {
  // A long move takes the engine a while: the long time-out covers it.
  const bool long_move = engine::move_state().nwayp > 200;
  // Applies from 201 waypoints upwards; a move of exactly 200 keeps the ordinary time-out. The
  // decision is held in long_move so that the call below, which ends the long time-out, is made in
  // the same cases.
  if (long_move) tio_set_link_timeout(storage::main_settings().Precal_Timeout);
  mark();
  // An argument that does not fit becomes a status here instead of an early return, so the
  // time-out is still put back on that path.
  const Status s = fits16(which) ? E().blankvals(to16(which)) : Status{E_EXTENT};
  // This sets the configured PPI_Timeout and does not recall the earlier value. A caller that had
  // chosen another time-out must set it again after blanking a long move.
  if (long_move) tio_set_link_timeout(storage::main_settings().PPI_Timeout);
  return s;
}
Status tio_check_editable(int, float) {
  // Plain edits that follow rely on the job being marked here.
  mark();
  return E().checkedit();
}

// ---- Axes ----

Status tio_first_axis() { return logged(E().firstaxis(), -1, "Error selecting first axis; "); }
Status tio_next_axis() { return logged(E().nextaxis(), -1, "Error selecting next axis; "); }
Status tio_previous_axis() { return logged(E().prevaxis(), -1, "Error getting previous axis; "); }

// ---- Bezier paths ----

namespace {
// Range check and call in one step for the bezier entries that take a single number. The entry is
// not called when the number does not fit, and the caller gets E_EXTENT, not the kRefused of the
// point and axis wrappers.
Status with16(int v, const EngineEntry<Status(std::int16_t)>& f) { return fits16(v) ? f(to16(v)) : Status{E_EXTENT}; }
}  // namespace

Status tio_select_bezier_path(int kind, int path) {
  if (!fits16(kind) || !fits16(path)) return kept(E_EXTENT);
  return kept(E().selbezpath(to16(kind), to16(path)));
}
Status tio_first_bezier_point() { return E().firstbezp(); }
Status tio_select_bezier_point(int n) { return with16(n, E().selbezp); }
Status tio_next_bezier_point() { return E().nextbezp(); }
Status tio_previous_bezier_point() { return E().prevbezp(); }
// The comma operator runs mark() first and then yields the status of the engine call. The one-line
// edits below rely on the same order.
Status tio_insert_bezier_point(int kind) { return mark(), with16(kind, E().insbezp); }
Status tio_add_bezier_point(int kind) { return mark(), with16(kind, E().addbezp); }
Status tio_delete_bezier_point() { return mark(), E().delbezp(); }
Status tio_reset_bezier_point() { return mark(), E().resetbezp(); }
Status tio_mark_bezier_changed() { return mark(), E().markbezp(); }
Status tio_select_control_point(int n) {
  // Selecting is normally not an edit, so other numbers leave the job unmarked; number 9 marks it
  // before the selection.
  if (n == 9) mark();
  return with16(n, E().selcpoint);
}
Status tio_set_bezier_point(int n, float v) {
  // Marked before the number is checked, so a call that returns E_EXTENT has still marked the job,
  // unlike set_axis_value.
  mark();
  return fits16(n) ? E().Setbezpnt(to16(n), v) : Status{E_EXTENT};
}
Status tio_get_control_point(int n, float* v) {
  const Status s = fits16(n) ? E().getcpoint(to16(n), v) : Status{E_EXTENT};
  return logged(s, -1, "Error getting control point # %d: ", n);
}
Status tio_set_bezier_magnitude(float v) { return mark(), E().setbezmag(v); }
Status tio_set_view_angle(int view, float v) {
  mark();
  return kept(fits16(view) ? E().setviewangle(to16(view), v) : Status{E_MISC});
}
Status tio_get_view_angle(int view, float* v) {
  return kept(fits16(view) ? E().getviewangle(to16(view), v) : Status{E_MISC});
}
Status tio_get_bezier_point_value(int n, float* value) {
  return fits16(n) ? E().getbezpval(to16(n), value) : Status{E_EXTENT};
}

// ---- Per-axis values at the current waypoint ----

namespace {
using Setter = EngineEntry<Status(std::int16_t, const float*)>;
using Getter = EngineEntry<Status(std::int16_t, float*)>;
// Shared path of the setters below: check the number, mark the job, call the entry. The entry
// wants a pointer, so it gets the address of the local copy v. The number need not be an axis, as
// tio_set_waypoint_param passes a parameter number through the same path.
Status set_axis_value(const Setter& f, int axis, float v) {
  if (!fits16(axis)) return kRefused;
  mark();
  return kept(f(to16(axis), &v));
}
// Reads do not mark the job. When the number is refused the entry is not called and *v keeps what
// the caller had in it.
Status get_axis_value(const Getter& f, int axis, float* v) { return fits16(axis) ? f(to16(axis), v) : kRefused; }
}  // namespace

Status tio_set_tension(int a, float v) { return set_axis_value(E().settension, a, v); }
Status tio_get_tension(int a, float* v) { return get_axis_value(E().gettension, a, v); }
Status tio_set_gradient(int a, float v) { return set_axis_value(E().setgradient, a, v); }
Status tio_get_gradient(int a, float* v) { return get_axis_value(E().getgradient, a, v); }
Status tio_set_velocity(int a, float v) { return set_axis_value(E().setvelocity, a, v); }
Status tio_get_velocity(int a, float* v) { return get_axis_value(E().getvelocity, a, v); }
Status tio_set_waypoint_param(int n, float v) { return set_axis_value(E().setwayparam, n, v); }
Status tio_get_waypoint_param(int n, float* v) { return get_axis_value(E().getwayparam, n, v); }
// The pointer is read before set_axis_value checks n, so v must point to a value even when n turns
// out to be refused.
Status tio_set_waypoint_cart(int n, const float* v) { return set_axis_value(E().setwaycart, n, *v); }
Status tio_get_waypoint_cart(int n, float* v) {
  if (!fits16(n)) return kRefused;
  // The axis is selected before its value is read. If the selection fails, that status is returned
  // and *v is not written.
  if (const Status s = select_axis(n); s != 0) return s;
  return E().getwaycart(to16(n), v);
}
Status tio_edit_tt_point(int axis, float value) {
  if (!fits16(axis)) return kRefused;
  mark();
  return E().editttpnt(to16(axis), &value);
}
Status tio_set_axis_curve_offset(int how, int axis, float value) {
  if (!fits16(how) || !fits16(axis)) return kept(E_EXTENT);
  return kept(E().curveoffset(to16(how), to16(axis), value));
}

// ---- Positions, times, holds and notional values ----

Status tio_set_position(const float* value, int axis, int notional) {
  if (!fits16(axis)) return kRefused;
  mark();
  // setpos and setnotval are given no axis number, so the axis has to be selected first. A failed
  // selection must end the call, or the value could go to whichever axis was selected before.
  if (const Status s = select_axis(axis); s != 0) return s;
  // Passing false for reading keeps the marker 100 out, so the kind here is -1 or one that
  // setnotval is given. A focus axis in lens mode 1 gives kind 0 and its value is converted to
  // metres; a zoom axis in mode 2 gives kind 1 and its value goes through as typed.
  const int kind = notional != 0 ? notional_kind(engine::move_state(), axis, false) : -1;
  Status s = 0;
  if (kind < 0) {
    s = E().setpos(value);
  } else {
    // Kinds 0, 6 and 7 stand for lengths; the horizon, zoom and iris do not.
    const float v = kind == 0 || kind == 6 || kind == 7 ? to_metres(*value) : *value;
    s = E().setnotval(to16(kind), &v);
  }
  return logged(s, -1, "Error setting position; ");
}

Status tio_get_position(float* value, int axis, int notional) {
  if (!fits16(axis)) return kRefused;
  const engine::MoveState& m = engine::move_state();
  if (const Status s = select_axis(axis, m); s != 0) return s;
  const int kind = notional != 0 ? notional_kind(m, axis, true) : -1;
  // The target distance has its own engine entry, and that wrapper does the unit conversion, the
  // cap and the logging, so nothing more is applied here.
  if (kind == 100) return tio_get_target_distance(value);
  // The working copy starts from the caller's value, so *value must be initialised on entry. It is
  // written back only on success; a failed read leaves it alone.
  float v = *value;
  Status s = 0;
  if (kind < 0) {
    // The editor reads every cell through here: the plain read stays short.
    s = E().getpos(&v);
    // Success leaves at once, past the unit and logging steps. A failure drops through to the
    // shared error report at the end.
    if (s == 0) {
      *value = v;
      return kept(0);
    }
  } else {
    s = E().getnotval(to16(kind), &v);
    if (s == 0 && kind == 1) log_level(5, "Got the zoom notional value as %3.2f \n", static_cast<double>(v));
    // Mirrors tio_set_position: the kinds converted to metres there are converted back here, so a
    // value that is read and written again keeps its units.
    if (s == 0 && (kind == 0 || kind == 6 || kind == 7)) v = from_metres(v);
  }
  if (s == 0) *value = v;
  return logged(s, -1, "Error getting position; ");
}

Status tio_set_position_time(int kind, const float* value) {
  if (!fits16(kind)) return kRefused;
  mark();
  return logged(E().settime(to16(kind), value), -1, "Error setting position time; ");
}
Status tio_get_position_time(int kind, float* value) {
  if (!fits16(kind)) return kRefused;
  return logged(E().gettime(to16(kind), value), -1, "Error getting position time; ");
}

Status tio_set_target_distance(const float* value) {
  mark();
  // Converted into a local, so the caller's number stays in display units. A blank goes to the
  // engine still blank.
  const float metres = to_metres(*value);
  return logged(E().settarget(&metres), -1, "Error setting target distance; ");
}
Status tio_get_target_distance(float* value) {
  float metres = 0.0f;
  const Status s = logged(E().gettarget(&metres), -1, "Error getting target distance; ");
  // Conversion comes before the cap because the limit is in display units. After an error the
  // caller's value is untouched.
  if (s == 0) *value = capped(from_metres(metres));
  return s;
}

Status tio_set_notval(int kind, const float* value) {
  if (!fits16(kind)) return kRefused;
  mark();
  // The converted value goes into a local and the engine is given its address, leaving the
  // caller's number in display units.
  const float v = length_kind(kind) ? to_metres(*value) : *value;
  return logged(E().setnotval(to16(kind), &v), -1, "Error setting notval %d; ", kind);
}
Status tio_get_notval(int kind, float* value) {
  if (!fits16(kind)) return kRefused;
  float v = *value;
  const Status s = E().getnotval(to16(kind), &v);
  logged(s, -1, "Error getting notval type %d %d; ", kind, s);
  if (s == 0) *value = kind == 0 ? capped(from_metres(v)) : v;
  return s;
}

Status tio_get_hold(int* value) { return kept(read16(E().gethold, value)); }
Status tio_get_next_hold(int* value) { return kept(read16(E().getnexthold, value)); }
Status tio_set_hold(int value) {
  if (!fits16(value)) return kRefused;
  const std::int16_t v = to16(value);
  return kept(E().setposhold(&v));
}
Status tio_get_hold_time(float* frames) { return kept(E().getholdtime(frames)); }
Status tio_set_hold_time(float frames) { return kept(E().setholdtime(&frames)); }
Status tio_get_move_frames(float* frames) { return kept(E().getmoveframes(frames)); }
Status tio_set_move_frames(float frames) { return kept(E().setmoveframes(&frames)); }

// ---- Run-time values ----

Status tio_get_run_position(float time, float* value, int axis, int notional) {
  if (!fits16(axis)) return kRefused;
  if (const Status s = select_axis(axis); s != 0) return s;
  // One variable serves both ways: the engine reads the time from v and puts the position in its
  // place. The other run-value readers that pass &v do the same, so v must be loaded with the time
  // before each call.
  float v = time;
  // The print-outs read every frame of every axis through here: the plain
  // read stays short.
  Status s = E().getrunpos(&v);
  if (s != 0) return logged(s, -1, "Error getting runpos at time %3.2f; ", static_cast<double>(time));
  keep_status(0);
  *value = v;
  // The plain position is already stored by now. If a notional conversion below fails, *value
  // still holds that plain position, and only the status shows that it is not the notional one.
  if (notional == 0) return s;
  const AxisRole r = role(axis);
  if ((r.type & kFocusFlag) != 0 && (r.lens_mode == 1 || r.lens_mode == 2)) {
    // Works in place on v, which still holds the plain position. The result is then taken as
    // metres and turned into display units.
    s = tio_convert_lens_value(1, &v);
    if (s == 0) *value = from_metres(v);
    return s;
  }
  // These kind numbers match those in routed_kind. The horizon is tested first, so a zoom axis
  // that is also the kept horizon axis reads as kind 2. If nothing matches, kind stays -1 and the
  // plain position stands.
  int kind = -1;
  if (axis == rig_axis(kRigHorizonAxis) && job_flag(kFlagKeepHorizon) == 2) {
    kind = 2;
  } else if ((r.type & kZoomFlag) != 0 && r.lens_mode > 1) {
    kind = 1;
  } else if ((r.type & kIrisFlag) != 0 && r.lens_mode != 0) {
    kind = 4;
  }
  return kind < 0 ? s : tio_get_notional_run_position(kind, time, value);
}

namespace {
// A run velocity or acceleration of an axis, reported `scale` times the
// engine's figure unless the move record's high-speed flag is set.
Status run_rate(const EngineEntry<Status(std::int16_t, float*)>& entry, const char* what, float scale, float time,
                float* value, int axis) {
  if (!fits16(axis)) return kRefused;
  if (const Status s = select_axis(axis); s != 0) return s;
  // The time goes in through v and the rate comes back in it, so the log line below has to print
  // the separate time argument.
  float v = time;
  const Status s = logged(entry(to16(axis), &v), -1, "Error getting %s at time %3.2f; ", what, static_cast<double>(time));
  // An engine figure of 2 is reported as 12 for velocity and 72 for acceleration; with the
  // high-speed flag set both are reported as 2.
  if (s == 0) *value = high_speed() ? v : v * scale;
  return s;
}
}  // namespace

Status tio_get_run_velocity(float time, float* value, int axis) {
  return run_rate(E().getrunvel, "runvel", 6.0f, time, value, axis);
}
// The factor is the square of the velocity factor, 6 times 6, so the two have to be changed
// together.
Status tio_get_run_acceleration(float time, float* value, int axis) {
  return run_rate(E().getrunacc, "runacc", 36.0f, time, value, axis);
}

Status tio_get_notional_run_position(int kind, float time, float* value) {
  if (!fits16(kind)) return kRefused;
  float v = time;
  const Status s = logged(E().getnotrunpos(to16(kind), &v), -1, "Error getting Notional runpos at time %3.2f for axis %d; ",
                          static_cast<double>(time), kind);
  // Written only on success. tio_get_run_position relies on this, as it passes a value that
  // already holds the plain position.
  if (s == 0) *value = v;
  return s;
}

namespace {
// A target-tracking run value of Cartesian index `axis`; the angles (6..8)
// come from the engine in radians.
Status tt_run_value(const EngineEntry<Status(std::int16_t, float*)>& entry, int axis, float time, float* value,
                    bool degrees) {
  if (!fits16(axis)) return kRefused;
  float v = time;
  const Status s = entry(to16(axis), &v);
  // Returning here leaves *value untouched on error, so callers must look at the status before
  // they use or scale the result. On success an angle at index 7 of 1.5708 comes out as about 90
  // when degrees is set, while index 5 is passed on unchanged.
  if (s != 0) return s;
  *value = degrees && axis >= 6 && axis <= 8 && !is_blank_value(v) ? v * kDegreesPerRadian : v;
  return s;
}
}  // namespace

Status tio_get_tt_run_position(int axis, float time, float* value) {
  return logged(tt_run_value(E().getttrunpos, axis, time, value, true), -1,
                "Error getting TT runpos at time %3.2f for axis %d; ", static_cast<double>(time), axis);
}
Status tio_get_tt_run_velocity(int axis, float time, float* value) {
  return logged(tt_run_value(E().getttrunvel, axis, time, value, true), -1,
                "Error getting TT run vel for axis %d at time %4.3f; ", axis, static_cast<double>(time));
}
Status tio_get_tt_run_acceleration(int axis, float time, float* value) {
  const Status s = tt_run_value(E().getttrunacc, axis, time, value, false);
  // The status is tested first because tt_run_value writes nothing when it fails; without the test
  // the caller's old number would be multiplied.
  if (s == 0 && !high_speed()) *value *= 36.0f;
  return logged(s, -1, "Error getting tt runacc at time %3.2f; ", static_cast<double>(time));
}

Status tio_get_tt_run_carts(float time, std::span<float, 9> values) {
  // Read into a local array first, so the caller's nine values are either all replaced or, on
  // error, all left as they were.
  std::array<float, 9> v{};
  const Status s = logged(E().getruncarts(time, v), -1, "Error getting TT run carts at time %3.2f ; ", static_cast<double>(time));
  if (s != 0) return s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // With nine slots, testing for 6 and above is enough to pick out the angles 6 to 8. Blanks are
    // copied as they are, since multiplying one would stop it being recognised as blank.
    values[i] = i >= 6 && !is_blank_value(v[i]) ? v[i] * kDegreesPerRadian : v[i];
  }
  return s;
}

Status tio_get_tt_run_positions(float time, std::span<float, 16> values) {
  std::array<float, 16> v{};
  const Status s =
      logged(E().getruncarts(time, v), -1, "Error getting TT run carts at time %3.2f ; ", static_cast<double>(time));
  if (s != 0) return s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The same engine entry is given sixteen slots here, so the upper bound is needed: slots 9 to
    // 15 are not converted and must be copied unchanged.
    values[i] = i >= 6 && i <= 8 && !is_blank_value(v[i]) ? v[i] * kDegreesPerRadian : v[i];
  }
  return s;
}

Status tio_get_tt_position(int axis, float* value) {
  return logged(E().getttpos(static_cast<std::int16_t>(axis), value), -1, "Error getting TT pos for axis %d; ", axis);
}

Status tio_get_run_positions(float time, std::span<float> values) { return kept(E().getrunposall(time, values)); }
Status tio_get_run_velocities(float time, std::span<float> values) { return kept(E().getrunvelall(time, values)); }
Status tio_get_run_accelerations(float time, std::span<float> values) { return kept(E().getrunaccall(time, values)); }
Status tio_redistribute_tt_points(int axis) { return E().redistribute(static_cast<std::int16_t>(axis)); }
Status tio_redistribute_all_tt_points() { return E().redistribute(-1); }

// ---- Scaling, mimic curves, kinematic parameters ----

Status tio_select_scaling_set(int set) { return fits16(set) ? E().selscaling(to16(set)) : Status{E_EXTENT}; }
Status tio_set_scaling_vector(int column, float v) {
  if (!fits16(column)) return E_EXTENT;
  mark();
  return E().setscalevec(to16(column), v);
}
Status tio_get_scaling_vector(int column, float* v) { return fits16(column) ? E().getscalevec(to16(column), v) : Status{E_EXTENT}; }
Status tio_get_scaling_reference(int set, int index, float* v) {
  // Four sets of three values each. These bounds are far inside 16 bits, so no separate fits16
  // check is needed before narrowing.
  if (set < 0 || set > 3 || index < 0 || index > 2) return E_EXTENT;
  return E().getscaleref(to16(set), to16(index), v);
}
Status tio_select_mimic_curve(int code) { return fits16(code) ? E().selmimic(to16(code)) : Status{E_EXTENT}; }
// The segment is chosen by the selection held in the move state, not by an argument, so that
// selection has to be in place before this is called.
Status tio_next_mimic_segment() { return E().nextmimicseg(engine::move_state().mimic_edit.selection); }
// Adds the segment set value by value to mimic curve `code` (an axis, or a
// Cartesian slot plus 0x100).
Status tio_start_mimic_edit(int code) { return fits16(code) ? E().addmimicseg(to16(code)) : Status{E_EXTENT}; }
// The status for a number that does not fit differs by group: E_FIELDTYPE for segment values,
// E_PARAMNUM for the edit and smoothing calls, E_EXTENT for selections.
Status tio_get_mimic_segment_value(int n, float* v) { return fits16(n) ? E().getmimicseg(to16(n), v) : Status{E_FIELDTYPE}; }
Status tio_set_mimic_segment_value(int n, float v) { return fits16(n) ? E().setmimicseg(to16(n), v) : Status{E_FIELDTYPE}; }
Status tio_mimic_edit(int op, float v) { return fits16(op) ? E().mimicedit(to16(op), v) : Status{E_PARAMNUM}; }
Status tio_set_smoothing(int kind, float v) { return fits16(kind) ? E().setsmoothing(to16(kind), v) : Status{E_PARAMNUM}; }
Status tio_super_smooth(int flags) { return fits16(flags) ? E().supersmooth(to16(flags)) : Status{E_PARAMNUM}; }
Status tio_convert_to_mimic(int kind, float index) {
  // The index arrives as a float and is made whole before the range check, so the check sees the
  // same number the engine will be given.
  const std::int32_t n = engine::trunc_i32(index);
  if (!fits16(kind) || !fits16(n)) return kept(E_AXIS);
  return kept(E().convmimic(to16(kind), to16(n)));
}
Status engine_truncate_mimic() {
  float fraction = 0.0f;
  // No stop frame, no cut: the link's status says why.
  if (const Status s = ctl_get_stop_frame(0, &fraction); s != 0) return kept(s);
  return kept(E().truncatemimic(fraction));
}
Status engine_stop_mimic() { return kept(E().stopmimic()); }
Status engine_insert_mimic(float* frames) {
  float f = 0.0f;
  const Status s = kept(E().insmimic(&f));
  // The pointer is optional. When given, it is written even after an error, with whatever the
  // engine left in f, or 0 if it wrote nothing, so the status decides whether the count means
  // anything.
  if (frames != nullptr) *frames = f;
  return s;
}
Status tio_flip_mimic(int kind, int n) {
  if (!fits16(kind) || !fits16(n)) return kept(E_AXIS);
  mark();
  return kept(E().mimicreverse(to16(kind), to16(n)));
}
Status tio_goto_to_move() {
  mark();
  return logged(E().gototomove(), -1, "Error turning the goto into a move; ");
}
Status tio_select_kinematics(int module) {
  // Modules 0 to 12 are accepted. Any other number returns status 22 before anything is logged or
  // sent to the engine.
  if (module < 0 || module > 12) return 22;
  log_level(3, "Select Kinematics module %d\n", module);
  return E().selkinemodule(to16(module));
}
Status tio_set_kine_param(int n, int type, float value) {
  if (!fits16(n) || !fits16(type)) return 23;
  return E().setkineparam(to16(n), to16(type), value);
}
Status tio_get_kine_param(char name[30], int* type, float* value, int n) {
  // Emptied first, so a caller that prints the name after a refused number gets an empty string
  // and not old text. On that path type and value are not written.
  if (name != nullptr) name[0] = '\0';
  if (!fits16(n)) return 23;
  return E().getkineparam(to16(n), name, type, value);
}
Status tio_get_arm_length(int which, float* value) {
  if (!fits16(which)) return E_FIELDNUM;
  // Read into a local because value may be null: the change report below needs the length even
  // when the caller does not want it.
  float v = 0.0f;
  const Status s = E().getarmlen(to16(which), &v);
  if (s != 0) return s;
  if (value != nullptr) *value = v;
  constexpr int kArmReach = 15;
  // The last length printed is remembered, so repeated reads stay quiet. Successive readings of
  // 1.2, 1.2 and 1.5 print the 1.5 but not the second 1.2. Lengths other than number 15 are never
  // printed here.
  if (which == kArmReach && v != engine_readings().arm_length_said) {
    engine_readings().arm_length_said = v;
    engine::engine_print("Z: Default arm is %6.3f\t\n", static_cast<double>(v));
  }
  return 0;
}

}  // namespace tavix::link
