/*
 * Wraps the move engine's calls for run control, which works in plain ints while the engine takes
 * 16-bit numbers. Numbers from the caller are range-checked, clamped or reduced to a flag before
 * they are narrowed, and a refused one returns kBadIndex without reaching the engine. The engine
 * keeps a current waypoint and a current axis, so calls that read an axis value first select the
 * axis and then read. Zero means success throughout, and some wrappers also log a failure before
 * handing the status back.
 */
#include "operator/runcontrol/engine_calls.h"

#include <chrono>
#include <limits>

#include "common/engine_error.h"
#include "common/log.h"
#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/camera_speed.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/limit_results.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/runjob.h"
#include "operator/moveengine/waypoint_fields.h"

namespace tavix::runcontrol {

namespace {
// The engine takes 16-bit numbers; anything outside is refused, never wrapped.
bool fits16(int v) { return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max(); }
// A bare narrowing: callers must check with fits16 or bound the value first, since 40000 would
// turn into -25536 and address something else.
std::int16_t i16(int v) { return static_cast<std::int16_t>(v); }
constexpr EngineStatus kBadIndex = E_EXTENT;

void log_failure(const char* what, EngineStatus s) {
  // Only the low 8 bits of the status pick the error text.
  log_error("%s%s", what, engine_error_line(s & 0xFF).c_str());
}
}  // namespace

EngineStatus tio_first_waypoint_v() { return engine::wayp_first(); }
// Just the number's range is tested here; whether that waypoint exists is for the engine to
// answer.
EngineStatus tio_get_point_v(int n) { return fits16(n) && n >= 0 ? engine::wayp_get(i16(n)) : kBadIndex; }
EngineStatus tio_next_waypoint_v() { return engine::wayp_next(); }
EngineStatus tio_previous_waypoint_v() { return engine::wayp_prev(); }
EngineStatus tio_get_waypoint_time_v(float* frames) { return engine::getwaytime(0, frames); }

EngineStatus tio_get_next_hold(int* hold) {
  std::int16_t v = 0;
  const EngineStatus s = engine::getnextposhold(&v);
  // Written only on success, so on failure the caller's variable keeps its old value.
  if (s == 0) *hold = v;
  return s;
}

EngineStatus tio_get_position(int axis, float* value) {
  if (!fits16(axis) || axis < 0) return kBadIndex;
  // getposition takes no axis, so it depends on this selection. The axis stays selected
  // afterwards, which matters to a caller that is stepping through axes itself.
  if (EngineStatus s = engine::axis_get(i16(axis)); s != 0) return s;
  return engine::getposition(value);
}

EngineStatus tio_set_camera_speed_v(int selector, float value) {
  if (!fits16(selector)) return kBadIndex;
  const EngineStatus s = engine::setcamvel(i16(selector), &value);
  if (s != 0) {
    log_error("Error setting Cam speed/percentage to %3.2f ", static_cast<double>(value));
    log_failure("", s);
  } else {
    log_level(15, "Set the camera speed/percent to %3.2f\n", static_cast<double>(value));
  }
  return s;
}

EngineStatus tio_set_all_active_v(int flag) {
  if (!fits16(flag)) return kBadIndex;
  return engine::setactive(2, i16(flag));
}

EngineStatus tio_get_axis_active_v(int axis, int* inactive) {
  if (!fits16(axis) || axis < 0) return kBadIndex;
  // As in tio_get_position, the axis is selected first and remains the engine's current one on
  // return.
  if (EngineStatus s = engine::axis_get(i16(axis)); s != 0) return s;
  std::int16_t v = 0;
  const EngineStatus s = engine::getactive(1, &v);
  if (s == 0) *inactive = v;
  return s;
}

EngineStatus tio_set_move_duration_v(int mode, float seconds) {
  // Any non-zero mode is passed as 1, so no range check is needed; the log line shows the caller's
  // own number.
  const EngineStatus s = engine::setmovedur(i16(mode != 0 ? 1 : 0), seconds);
  if (s != 0) {
    log_error("Error setting move duration to %3.2f mode %d; ", static_cast<double>(seconds), mode);
    log_failure("", s);
  }
  return s;
}

EngineStatus tio_set_move_start_time_v(float fraction) {
  const EngineStatus s = engine::setmovestart(fraction);
  if (s != 0) log_error("Error setting move start time to %3.2f; ", static_cast<double>(fraction));
  return s;
}

EngineStatus tio_set_move_end_time_v(float fraction) {
  const EngineStatus s = engine::setmoveend(fraction);
  if (s != 0) log_error("Error setting move end time to %3.2f; ", static_cast<double>(fraction));
  return s;
}

EngineStatus tio_set_pre_post_hold_v(int slot, float frames) {
  if (slot != 0 && slot != 1) return kBadIndex;
  // Whole frames, kept inside the engine's 16-bit field.
  float f = frames;
  // Written as a negated test so that NaN also becomes 0, along with negatives; converting NaN to
  // an integer would be undefined.
  if (!(f > 0.0f)) f = 0.0f;
  if (f > 32767.0f) f = 32767.0f;
  // The cast drops the fraction: 12.7 frames become 12, and 40000 was already cut to 32767 above.
  return engine::setprepost(i16(slot), static_cast<std::int16_t>(f));
}

EngineStatus tio_precalc() {
  log_level(6, "Now call precalc ---");
  // A steady clock keeps the measured time right even if the system time is changed during the
  // calculation.
  const auto t0 = std::chrono::steady_clock::now();
  const EngineStatus s = engine::precalc();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  log_level(5, "Precalc took %4.3f secs \n", secs);
  if (s != 0) {
    // The log line depends on the verbosity, but the status is returned either way, so callers
    // must test it rather than rely on the log.
    if (log_verbosity() > 0) log_failure("Error doing precalcs: ", s);
  } else {
    log_level(5, "Successfully completed precalcs\n");
  }
  return s;
}

EngineStatus tio_runjob() {
  const EngineStatus s = engine::runjob(0);
  // E_BADMOVE is returned without a log line; the caller has to tell it apart from the other
  // failures and report it.
  if (s != 0 && s != E_BADMOVE) log_failure("Error on runjob; ", s);
  return s;
}

namespace {
using Reader = std::uint16_t (*)(std::int16_t, std::int16_t, float*);
// Shared by the limit readers below, which differ only in the engine function they pass. Unlike
// tio_get_position, the axis goes along as an argument and no axis_get is made here. A negative
// axis or one above 32767 is refused and *value is left untouched.
EngineStatus read_axis(Reader r, int axis, float* value) {
  if (!fits16(axis) || axis < 0) return kBadIndex;
  return r(0, i16(axis), value);
}
}  // namespace

EngineStatus tio_max_travel_fault_v(int a, float* v) { return read_axis(engine::maxtravfault, a, v); }
EngineStatus tio_max_travel_frame_v(int a, float* v) { return read_axis(engine::maxtravframe, a, v); }
EngineStatus tio_min_travel_fault_v(int a, float* v) { return read_axis(engine::mintravfault, a, v); }
EngineStatus tio_min_travel_frame_v(int a, float* v) { return read_axis(engine::mintravframe, a, v); }
EngineStatus tio_over_speed_fault_v(int a, float* v) { return read_axis(engine::overspeedfault, a, v); }
EngineStatus tio_over_speed_frame_v(int a, float* v) { return read_axis(engine::overspeedframe, a, v); }
EngineStatus tio_reverse_speed_fault_v(int a, float* v) { return read_axis(engine::revspeedfault, a, v); }
EngineStatus tio_reverse_speed_frame_v(int a, float* v) { return read_axis(engine::revspeedframe, a, v); }
EngineStatus tio_over_accel_fault_v(int a, float* v) { return read_axis(engine::overaccelfault, a, v); }
EngineStatus tio_over_accel_frame_v(int a, float* v) { return read_axis(engine::overaccelframe, a, v); }
EngineStatus tio_over_decel_fault_v(int a, float* v) { return read_axis(engine::overdecelfault, a, v); }
EngineStatus tio_over_decel_frame_v(int a, float* v) { return read_axis(engine::overdecelframe, a, v); }
EngineStatus tio_limit_fault_a(int a, float* v) { return read_axis(engine::limitfaulta, a, v); }
EngineStatus tio_limit_fault_b(int a, float* v) { return read_axis(engine::limitfaultb, a, v); }

// The pointer goes straight to the engine, which may both read and write through it, so the caller
// should set the value before the call.
EngineStatus tio_get_fastest_frames(float* io) { return engine::getfastest(io); }

}  // namespace tavix::runcontrol
