/*
 * Zeroes one axis at a time as a state machine. zeroaxes picks the axis, builds a demand curve and
 * sets the first run state; from then on evaluate samples the curve for the demand, while tick
 * reads the board's state word and moves to the next state. A usual seek finds the reference,
 * backs off slowly, counts two markers, moves to the second, adds the zero offset and sets the
 * register to 0. CoreZeroBoard passes requests to the board, or imitates one for a dummy axis. The
 * states share s_.run, and board results are ORed into tick_due.
 */
#include "root/core/zeroing/zeroing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/axis_types.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/core/tick/run_state.h"
#include "root/core/handoff/tick_messages.h"

namespace tavix::root {

using namespace zs;

namespace {

// Guards the ramp time v / acc: with a zero, infinite or NaN acceleration the callers take their
// shortest ramp instead.
bool finite_nonzero(float v) { return std::isfinite(v) && v != 0.0f; }

// Whole ticks of `seconds`, rounded up, at least `min_seconds`.
std::int32_t ticks_of(float seconds, float min_seconds, float tick) {
  const float t = std::max(seconds, min_seconds);
  // The small subtraction stops float rounding from adding a tick: 0.5 s at 0.02 s may come out as
  // 25.00001 and must still give 25. The tick must be above 0.
  return static_cast<std::int32_t>(std::ceil(t / tick - 1e-4f));
}

// These styles take the limit bits of the state word as their reference, so the limits have to be
// overridden while they seek.
bool limit_style(int style) { return style == 1 || style == 6; }
// For these styles leaving the reference is itself the datum, so no markers are counted, and they
// back off at a thirtieth of the zero velocity instead of a sixth.
bool opto_style(int style) { return style >= 5 && style <= 7; }

// The name may fill its array with no terminator, so the scan is bounded by the array size.
std::string name_of(const Axisdata& a) {
  std::size_t n = 0;
  while (n < a.name.size() && a.name[n] != '\0') ++n;
  return std::string(a.name.data(), n);
}

}  // namespace

// Works out a ramp up to the zero velocity, in counts. With velocity 10, acceleration 4 and
// display scale 0.01, T is 2.5 cut to 2 s, accel 500, vel 1000 and dist 500 * 4 / 2 = 1000 counts.
// The display scale must not be 0; zeroaxes refuses such an axis before it seeks.
SeekCurve seek_curve(const Axisdata& a, bool reverse) {
  SeekCurve c;
  const float acc = a.max_acceleration * a.preroll_factor;
  const float v = a.zero_velocity;
  // No usable acceleration: the shortest ramp rather than a division by 0.
  c.T = finite_nonzero(acc) ? std::trunc(std::fabs(v / acc)) : 0.0f;
  // Written as a negated comparison so that a NaN time also ends up as 0.5 s.
  if (!(c.T >= 0.5f)) c.T = 0.5f;
  c.accel = (v / c.T) / a.display_scale;
  c.vel = v / a.display_scale;
  c.dist = c.accel * c.T * c.T / 2.0f;
  if (reverse) {
    c.accel = -c.accel;
    c.vel = -c.vel;
    c.dist = -c.dist;
  }
  return c;
}

// Builds a move that starts and ends at rest exactly offset counts away. Times are rounded up to
// whole ticks first and the velocity and acceleration worked out again from them, so the sum still
// comes to the offset. An empty curve means the inputs allow no move; state_reached checks for it.
OffsetMove offset_move(float from, float offset, float vel, float acc, float tick) {
  OffsetMove m;
  if (!(vel > 0.0f) || !(acc > 0.0f) || !std::isfinite(vel) || !std::isfinite(acc) || !(tick > 0.0f)) return m;
  // Ramping to full speed and back covers vel * vel / acc: at 100 and 50 that is 200 counts, so an
  // offset of 150 never reaches full speed, while 300 gets a cruise.
  if (std::fabs(offset) < vel * vel / acc) {
    // Triangle: accelerate for t, decelerate for t.
    const std::int32_t n = ticks_of(std::sqrt(std::fabs(offset / acc)), 0.5f, tick);
    // For offset 150, acceleration 50 and a 0.02 s tick: 1.732 s becomes 87 ticks or 1.74 s,
    // giving a peak velocity of 86.2 and an acceleration of 49.5.
    const float t = static_cast<float>(n) * tick;
    const float v = offset / t;
    const float a = v / t;
    m.curve = cseg_new(0.0f, t, from, 0.0f, a, 0.0f);
    (void)m.curve.append(cseg_new(t, t, from + offset / 2.0f, v, -a, 0.0f));
    m.ticks = 2 * n;
    return m;
  }
  // Trapezoid: ramp r, cruise c, ramp r.
  const std::int32_t nr = ticks_of(vel / acc, 0.5f, tick);
  const std::int32_t nc = ticks_of((std::fabs(offset) - vel * vel / acc) / vel, 0.5f, tick);
  const float r = static_cast<float>(nr) * tick;
  const float c = static_cast<float>(nc) * tick;
  // Each ramp covers v * r / 2 and the cruise v * c, so v * (r + c) is the whole offset, sign
  // included. For 300 counts at 100 and 50, r is 2 s and c is 1 s, so v is 100.
  const float v = offset / (r + c);
  const float a = v / r;
  m.curve = cseg_new(0.0f, r, from, 0.0f, a, 0.0f);
  (void)m.curve.append(cseg_new(r, c, from + v * r / 2.0f, v, 0.0f, 0.0f));
  (void)m.curve.append(cseg_new(r + c, r, from + v * r / 2.0f + v * c, v, -a, 0.0f));
  m.ticks = 2 * nr + nc;
  return m;
}

// ---- Board side ----

TickMessageOps& CoreZeroBoard::ops() {
  // Operations given to this object come first, then those installed in the planning seams. The
  // seams are looked up on each call, so a later installation is picked up.
  if (ops_) return *ops_;
  TickMessageOps* installed = planning_seams().tick_ops;
  return installed ? *installed : no_tick_message_ops();
}

// Indexes without a range check, so callers test valid_axis first.
bool CoreZeroBoard::dummy(int axis) const { return s_.axes.axis[static_cast<std::size_t>(axis)].pipe == kPipeDummy; }

// Gives the state word: reference bits at the bottom and the marker phase from bit 8 up. A real
// axis is asked through its board; for a dummy the word is worked out from the position tables.
std::int32_t CoreZeroBoard::state(int axis) {
  if (!s_.axes.valid_axis(axis)) return 0;
  if (!dummy(axis)) {
    std::int32_t word = 0;
    s_.timing.tick_due |= ops().getaxisstate_bd(axis, word);
    return word;
  }
  const Axisdata& a = s_.axes.axis[static_cast<std::size_t>(axis)];
  const double origin = origin_[static_cast<std::size_t>(axis)];
  std::int32_t word = 0;
  // The reference: from Zero At onwards in the seek direction.
  if (a.display_scale != 0.0f && std::isfinite(a.zero_at) && a.zero_velocity != 0.0f) {
    // position_at takes out of origin_ what it adds to the tables, so this sum does not jump when
    // the register is set. Setting 500 to 0 leaves 0 + 500, and the simulated reference stays
    // where it was.
    const double here = (s_.axes.act(axis) + origin) * static_cast<double>(a.display_scale);
    const double dir = a.zero_velocity > 0.0f ? 1.0 : -1.0;
    if ((here - a.zero_at) * dir >= 0.0) word |= limit_style(a.zero_style) ? (1 << 1) : kZsSensor;
  }
  // A zero marker crossed between the demands three and two ticks back
  // (the delay a board reports it with; one more for the camera's sensor).
  const int lag = a.type == kTypeCamera ? 1 : 0;
  const double pitch = a.type == kTypeCamera ? (a.internal_scale != 0.0f ? std::fabs(1.0 / a.internal_scale) : 0.0)
                                             : 4.0 * std::fabs(static_cast<double>(a.lines_per_frame));
  std::int32_t phase = kZsNoMarker;
  // A pitch below one count, which includes the 0 of an unset scale, gives no markers and keeps
  // the divisions below away from 0.
  if (pitch >= 1.0) {
    const double p3 = s_.axes.cmd(axis, 3 + lag) + origin;
    const double p2 = s_.axes.cmd(axis, 2 + lag) + origin;
    const double k3 = std::floor(p3 / pitch);
    const double k2 = std::floor(p2 / pitch);
    // Markers stand at multiples of the pitch. With pitch 1000, a step from 990 to 1010 changes
    // the floor from 0 to 1, the marker is at 1000 and the phase is 32 * 10 / 20 = 16. Taking the
    // larger floor gives the same marker when moving down.
    if (k3 != k2) {
      const double mark = std::max(k3, k2) * pitch;
      phase = std::clamp(static_cast<std::int32_t>(std::lround(32.0 * (mark - p3) / (p2 - p3))), 0, 31);
    }
  }
  return word | (phase << 8);
}

int CoreZeroBoard::position_at(int axis, std::int32_t counts) {
  if (!s_.axes.valid_axis(axis)) return 0;
  AxisTables& t = s_.axes;
  const std::int32_t shift = counts - t.cmd(axis);
  // The whole demand history moves by the same amount, so the differences between ticks, from
  // which velocities are taken, do not see a jump.
  for (int k = 0; k < kDemandHistory; ++k) t.cmd(axis, k) += shift;
  for (int k = 0; k < 3; ++k) t.act(axis, k) += shift;
  if (dummy(axis)) {
    origin_[static_cast<std::size_t>(axis)] -= shift;
    return 0;
  }
  // Sent to the board: its position register is what the next tick reads back.
  return ops().axisposat(axis, counts, 1);
}

int CoreZeroBoard::limits_override(int axis) {
  // An invalid or dummy axis returns 0, which changes nothing when the caller ORs it into
  // tick_due. The four requests below follow the same rule.
  return s_.axes.valid_axis(axis) && !dummy(axis) ? ops().limitsoverride_bd(axis) : 0;
}

int CoreZeroBoard::limits_normal(int axis) {
  return s_.axes.valid_axis(axis) && !dummy(axis) ? ops().limitsnormal_bd(axis) : 0;
}

int CoreZeroBoard::send_params(int axis) {
  return s_.axes.valid_axis(axis) && !dummy(axis) ? ops().sendaxisparams(axis) : 0;
}

int CoreZeroBoard::enable(int axis) {
  return s_.axes.valid_axis(axis) && !dummy(axis) ? ops().enableaxis_bd(axis) : 0;
}

int CoreZeroBoard::disable(int axis) {
  return s_.axes.valid_axis(axis) && !dummy(axis) ? ops().disableaxis_bd(axis) : 0;
}

int CoreZeroBoard::reset_history(int axis) {
  if (!s_.axes.valid_axis(axis)) return 0;
  if (!dummy(axis)) return ops().resetaxispos(axis);
  AxisTables& t = s_.axes;
  const std::int32_t at = t.act(axis);
  // Every past demand becomes the actual position, so velocities taken from the history start from
  // 0.
  for (int k = 0; k < kDemandHistory; ++k) t.cmd(axis, k) = at;
  return 0;
}

// ---- The state machine ----

Axisdata& Zeroing::ax() { return s_.axes.axis[static_cast<std::size_t>(s_.run.zero_axis)]; }

// Curves are built to start at time 0, so the run time goes back to 0 with each new curve or
// state. States count their waits and timeouts in ncycles from here.
void Zeroing::reset_clock(std::int32_t ncycles) {
  RunStateVars& r = s_.run;
  r.r_rtime_base = 0.0f;
  r.r_rtime = 0.0;
  r.ncycles = ncycles;
  r.r_timeinc = tt();
}

// Callers work out the stop with ComputeStop or zerostop first; this then hands the axes over to
// it and restarts the clock.
void Zeroing::to_postroll() {
  setevaluators(s_, EvalKind::Postroll);
  reset_clock(1);
}

bool Zeroing::evaluate(int axis, double t, std::int32_t& out) {
  // With no curve, another axis or a time outside the curve the answer is false and out is left
  // untouched.
  if (axis != s_.run.zero_axis || curve_.empty()) return false;
  // cache_ is carried from sample to sample of one curve, so the places that build a new curve
  // also set it back to null.
  const CurveSample c = cseg_sample(curve_.get(), &cache_, static_cast<float>(t));
  if (!c.found) return false;
  out = to_counts(c.position, s_.axes.cmd(axis, 1));
  return true;
}

// Starts zeroing an axis and returns the board results of the start. Styles that need no motion,
// and refusals, finish here and release the axis; the others leave a curve, a run state and a
// fresh clock for tick. An invalid axis changes nothing.
int Zeroing::zeroaxes(int axis) {
  RunStateVars& r = s_.run;
  if (!s_.axes.valid_axis(axis)) return 0;
  // Must be set before ax() is called, as ax() finds its record through it.
  r.zero_axis = axis;
  Axisdata& a = ax();
  const std::int32_t style = a.zero_style;
  const float demand = static_cast<float>(s_.axes.cmd(axis));
  if (s_.rec.move.i32(mvd::log_level) >= 6) {
    logmsg("Z: Z Ax %d. Style %d, pos %4.3f\n", axis, style, static_cast<double>(demand * a.display_scale));
  }
  curve_.reset();
  cache_ = nullptr;
  missed_ = 0;
  int due = 0;
  if (a.type == kTypeCamera) {
    if (isblank(a.zero_offset)) {
      const double per_frame = a.display_scale != 0.0f ? 1.0 / std::fabs(a.display_scale) : 1.0;
      // Cuts the position back to a whole frame without moving: with display scale 0.001 a frame
      // is 1000 counts, and demand 2345 is registered as 2000.
      const double frame = std::trunc(demand / per_frame) * per_frame;
      logmsg("Z: Direct zero camera at %4.2f\n", frame);
      due |= board_.position_at(axis, static_cast<std::int32_t>(frame));
      reset_clock();
      r.r_runstate = rs::R_STOP;
      r.zero_axis = -1;
      return due;
    }
    // The camera searches to and fro around its start. For f = 1000 it goes to +125, -250, +500
    // and -532 counts, so the last sweep alone covers 1032, more than a frame, and has to cross a
    // marker.
    const float f = a.internal_scale != 0.0f ? 1.0f / a.internal_scale : 0.0f;
    curve_ = cseg_append(0.0f, 0.5f, demand, 0.0f, 0.0f, demand + f / 8.0f, 0.0f, 0.0f);
    cseg* c = curve_.tail();
    c = cseg_append(0.5f, 1.5f, demand + f / 8.0f, 0.0f, 0.0f, demand - f / 4.0f, 0.0f, 0.0f, c);
    c = cseg_append(1.5f, 3.0f, demand - f / 4.0f, 0.0f, 0.0f, demand + f / 2.0f, 0.0f, 0.0f, c);
    (void)cseg_append(3.0f, 4.5f, demand + f / 2.0f, 0.0f, 0.0f, demand - (f / 2.0f + 32.0f), 0.0f, 0.0f, c);
    zero_ticks_ = static_cast<std::int32_t>(4.5f / tt());
    r.r_runstate = R_ZCAM;
  } else if (style == 0) {
    due |= board_.position_at(axis, 0);
    r.zero_result = 0;
    r.zero_axis = -1;
    return due;
  } else if (a.display_scale == 0.0f || !std::isfinite(a.display_scale) || style > 8 || style < 0) {
    // The seek curves divide by the display scale, so an axis without a usable one is refused with
    // result 2 before a curve is built.
    logmsg("Z: Axis %d cannot be zeroed: style %d, display scale %4.3f\n", axis, style,
           static_cast<double>(a.display_scale));
    r.zero_result = 2;
    r.zero_axis = -1;
    return due;
  } else if (style == 8) {
    start_calibration();
  } else if (style == 3 || style == 7) {
    // Styles 3 and 7 may start on their sensor. If so the axis first drives backwards off it in
    // R_OFFL, then seeks as usual; without a reply the direction cannot be chosen.
    const std::int32_t w = board_.state(axis);
    if (w == kNoStateReply) {
      logmsg("Z: Axis %d not zeroed: its board did not answer for its sensor\n", axis);
      r.zero_result = 2;
      r.zero_axis = -1;
      return due;
    }
    const bool on = (w & kZsSensor) != 0;
    logmsg(on ? "Z: Axis %d started on the limit\n" : "Z: Axis %d started off the limit\n", axis);
    start_seek(on);
    r.r_runstate = on ? R_OFFL : R_ZSEK;
  } else {
    start_seek(false);
    r.r_runstate = R_ZSEK;
  }
  // The axis is about to be driven onto its limit as the reference. Trip, timeout and the end
  // states set the limits back to normal.
  if (limit_style(style)) due |= board_.limits_override(axis);
  s_.axes.active_eval[static_cast<std::size_t>(axis)] = EvalKind::Zero;
  reset_clock();
  return due;
}

void Zeroing::start_calibration() {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  Axisdata& a = ax();
  logmsg("Z: Calib Zero ax %d vel %4.3f %% Current %d%%\n", axis,
         static_cast<double>(a.zero_velocity), static_cast<int>(a.homing_current));
  // The reduced current is the axis's own record changed: the record as it
  // came goes back whatever ends the calibration.
  saved_ = a;
  saved_axis_ = axis;
  a.trip_limit = 250;
  // homing_current is a percentage: 40 with a current limit of 5 gives 2.
  a.current_limit = a.homing_current * a.current_limit / 100.0f;
  s_.timing.tick_due |= board_.send_params(axis);
  start_seek(false);
  r.r_runstate = R_CAL1;
}

// Puts the whole saved record back and forgets it, so a second call, or one from a style that
// saved nothing, does nothing. Changes made to the live record since the save are lost, so results
// must be written after this.
void Zeroing::restore_calibrated_axis() {
  if (!saved_) return;
  const int axis = saved_axis_;
  if (s_.axes.valid_axis(axis)) {
    s_.axes.axis[static_cast<std::size_t>(axis)] = *saved_;
    s_.timing.tick_due |= board_.send_params(axis);
    logmsg("Z: Axis %d calibration ended: its own record and current restored\n", axis);
  }
  saved_.reset();
  saved_axis_ = -1;
}

void Zeroing::settle_at_end() {
  const int axis = s_.run.zero_axis;
  // Without its curve the axis no longer gets zeroing demands that push on against the end. Power
  // is cycled and the history reset before the evaluators go back to Mimic.
  curve_.reset();
  s_.timing.tick_due |= board_.disable(axis);
  s_.timing.tick_due |= board_.enable(axis);
  s_.timing.tick_due |= board_.reset_history(axis);
  setevaluators(s_, EvalKind::Mimic);
  s_.axes.active_eval[static_cast<std::size_t>(axis)] = EvalKind::Mimic;
}

// Seeking an end: the axis has stalled there when it moved less than 50
// counts in each of the last two ticks, looked at from the 101st tick on.
void Zeroing::state_calib_seek(bool second) {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  const AxisTables& t = s_.axes;
  if (r.ncycles > zero_ticks_) {
    if (second) {
      logmsg("Z: Ran out of time zero 2 calib axis %d\n", axis);
    } else {
      logmsg("Z: Timeout Cal0 axis %d ncycles %d zeroticks %d\n", axis, r.ncycles, zero_ticks_);
    }
    timeout();
    return;
  }
  const std::int32_t moved = t.act(axis, 0) - t.act(axis, 1);
  const std::int32_t moved2 = t.act(axis, 1) - t.act(axis, 2);
  // The first 100 ticks are skipped because an axis still ramping up also moves little. After
  // that, moves of 30 and 20 counts mean a stall, while 30 and 60 do not.
  if (r.ncycles < 101 || std::abs(moved) >= 50 || std::abs(moved2) >= 50) return;
  if (second) {
    logmsg("Z: Found -ve limit at %d ncycles %d zmoved %d zmoved2 %d\n", t.act(axis), r.ncycles, moved, moved2);
  } else {
    logmsg("Z: Found +ve limit at %4.3f ncycles %d zmoved %d zmoved2 %d\n",
           static_cast<double>(t.act(axis)) * ax().display_scale, r.ncycles, moved, moved2);
  }
  settle_at_end();
  r.r_runstate = second ? R_CAL4 : R_CAL2;
  reset_clock();
}

// Runs a fixed schedule at the first end: register 0 at tick 20, reduced current at 30, enable at
// 31, and from 33 the seek the other way. The equality tests need ncycles to pass through each of
// these values.
void Zeroing::state_calib_first_end() {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  Axisdata& a = ax();
  if (r.ncycles == 20) {
    logmsg("Z: ZCALSTP1 zero axis %4.3f\n", r.r_rtime);
    s_.timing.tick_due |= board_.position_at(axis, 0);
  } else if (r.ncycles == 30 && saved_) {
    // Taken from the saved record, not the live one, whose limit is already reduced: 40 % of 5 is
    // 2, but 40 % of that 2 would be 0.8.
    a.current_limit = saved_->homing_current * saved_->current_limit / 100.0f;
    s_.timing.tick_due |= board_.send_params(axis);
  } else if (r.ncycles == 31) {
    s_.timing.tick_due |= board_.enable(axis);
  } else if (r.ncycles >= 33) {
    s_.timing.tick_due |= board_.reset_history(axis);
    // The position of the first end, read after the register was set, so it can be compared with
    // the second end's.
    was_at_ = s_.axes.act(axis);
    start_seek(true);
    s_.axes.active_eval[static_cast<std::size_t>(axis)] = EvalKind::Zero;
    r.r_runstate = R_CAL3;
    reset_clock();
  }
}

void Zeroing::state_calib_second_end() {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  if (r.ncycles == 20) {
    s_.timing.tick_due |= board_.reset_history(axis);
    return;
  }
  if (r.ncycles == 21) {
    // Comes before the limits and offset are written at tick 23; restoring later would overwrite
    // them with the saved values.
    restore_calibrated_axis();
    return;
  }
  if (r.ncycles < 23) return;
  s_.timing.tick_due |= board_.reset_history(axis);
  Axisdata& a = ax();
  const std::int32_t now_at = s_.axes.act(axis);
  // The travel between the ends in display units, a backlash short of each.
  const float span =
      static_cast<float>(was_at_ - now_at) * a.display_scale - 2.0f * a.backlash_offset;
  a.max_limit = a.zero_velocity > 0.0f ? span : 0.0f;
  a.min_limit = a.zero_velocity <= 0.0f ? span : 0.0f;
  const float at = a.display_scale != 0.0f ? a.backlash_offset / a.display_scale : 0.0f;
  const std::int32_t register_counts = static_cast<std::int32_t>(a.zero_velocity > 0.0f ? -at : at);
  s_.timing.tick_due |= board_.position_at(axis, register_counts);
  logmsg("Z: wasat %7.3f  nowat %7.3f   zeroed at %4.3f\n", static_cast<double>(was_at_) * a.display_scale,
         static_cast<double>(now_at) * a.display_scale, static_cast<double>(register_counts) * a.display_scale);
  // The axis stands at the end opposite to the zero velocity, so an offset with the velocity's
  // sign leads back into the travel: velocity 5 and offset -3 give 3.
  if (a.zero_offset * a.zero_velocity < 0.0f) a.zero_offset = -a.zero_offset;
  // No stop curve is running, so state_reached must not wait for an earlier count.
  r.r_postticks = 0;
  r.r_runstate = R_ZFN2;
  reset_clock();
}

// Replaces the curve with a ramp and a steady run from the present demand, and sets the timeout to
// their full length: 2 s plus a zero_time of 30 s at 0.02 s is 1600 ticks. Callers set the run
// state, evaluator and clock.
void Zeroing::start_seek(bool reverse) {
  const Axisdata& a = ax();
  const SeekCurve c = seek_curve(a, reverse);
  const float demand = static_cast<float>(s_.axes.cmd(s_.run.zero_axis));
  curve_ = cseg_new(0.0f, c.T, demand, 0.0f, c.accel, 0.0f);
  (void)curve_.append(cseg_new(c.T, a.zero_time, demand + c.dist, c.vel, 0.0f, 0.0f));
  cache_ = nullptr;
  zero_ticks_ = static_cast<std::int32_t>((c.T + a.zero_time) / tt());
}

// Ends zeroing at once with result 1 and no planned stop. The axis number is released last because
// ax() and the limits call still need it.
void Zeroing::trip() {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  restore_calibrated_axis();
  curve_.reset();
  reset_clock();
  r.r_runstate = rs::R_STOP;
  s_.axes.active_eval[static_cast<std::size_t>(axis)] = EvalKind::Mimic;
  // Limits overridden for the seek go back to normal even on a trip.
  if (limit_style(ax().zero_style)) s_.timing.tick_due |= board_.limits_normal(axis);
  r.zero_axis = -1;
  r.zero_result = 1;
}

// Ends zeroing with result 2. Unlike trip, it plans a stop and goes through the post-roll, as the
// axis may still be moving.
void Zeroing::timeout() {
  RunStateVars& r = s_.run;
  restore_calibrated_axis();
  curve_.reset();
  r.zero_result = 2;
  (void)planner_.ComputeStop(0, 0);
  to_postroll();
  r.r_runstate = rs::R_PSTR;
  s_.timing.tick_due |= board_.limits_normal(r.zero_axis);
}

// Counts and logs the miss without ending anything; the calling state decides, and the next reply
// sets the count back to 0.
void Zeroing::no_reply() {
  ++missed_;
  logmsg("Z: Axis %d zeroing: its board missed a state reply (%d in a row)\n", s_.run.zero_axis, missed_);
}

void Zeroing::fail_no_reply(const char* doing) {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  logmsg("Z: Axis %d not zeroed: its board missed a state reply while %s\n", axis, doing);
  curve_.reset();
  r.zero_result = 2;
  (void)planner_.ComputeStop(0, 0);
  to_postroll();
  r.r_runstate = rs::R_PSTR;
  s_.timing.tick_due |= board_.limits_normal(axis);
}

void Zeroing::tick() {
  RunStateVars& r = s_.run;
  // Checked before any state runs, since they index the axis tables with this number.
  if (!s_.axes.valid_axis(r.zero_axis)) {
    r.r_runstate = rs::R_STOP;
    r.zero_axis = -1;
    return;
  }
  switch (r.r_runstate) {
    case R_ZSEK: state_seek(); return;
    case R_ZFND: state_found(); return;
    case R_ZCNT: state_count(); return;
    case R_ZFN2: state_reached(); return;
    case R_ZCAM: state_camera(); return;
    case R_ZMOV:
      if (r.ncycles <= zero_ticks_) return;
      curve_.reset();
      s_.axes.active_eval[static_cast<std::size_t>(r.zero_axis)] = EvalKind::Mimic;
      // Gives the axis 25 ticks at the end of the move before R_ZEND sets the register.
      zero_ticks_ = 25;
      r.r_runstate = R_ZEND;
      reset_clock();
      return;
    case R_ZEND:
      if (r.ncycles < zero_ticks_) return;
      // A calibrated axis keeps the register its second end gave it.
      if (ax().zero_style != 8) s_.timing.tick_due |= board_.position_at(r.zero_axis, 0);
      s_.timing.tick_due |= board_.limits_normal(r.zero_axis);
      r.zero_axis = -1;
      reset_clock();
      r.r_runstate = rs::R_STOP;
      return;
    case R_OFFL: {
      const std::int32_t w = board_.state(r.zero_axis);
      if (w == kNoStateReply) {
        no_reply();
        // Checked here as well, so that a board that stays silent cannot hold the axis in this
        // state.
        if (r.ncycles >= zero_ticks_) timeout();
        return;
      }
      missed_ = 0;
      if (w & kZsTripped) return trip();
      if (w & kZsSensor) {
        if (r.ncycles >= zero_ticks_) timeout();
        return;
      }
      logmsg("Z: Just moved off the limit, reverse and go back on\n");
      curve_.reset();
      planner_.zerostop();
      r.r_runstate = R_OFLD;
      to_postroll();
      return;
    }
    case R_OFLD:
      // Waits for the stop to run out, then frees its curves and seeks forwards onto the reference
      // that was just left.
      if (r.ncycles < r.r_postticks) return;
      (void)cseg_freeall(s_.plan.postcurve.data(), kPlanAxes);
      setevaluators(s_, EvalKind::Mimic);
      start_seek(false);
      s_.axes.active_eval[static_cast<std::size_t>(r.zero_axis)] = EvalKind::Zero;
      r.r_runstate = R_ZSEK;
      reset_clock();
      return;
    case R_CAL1: state_calib_seek(false); return;
    case R_CAL2: state_calib_first_end(); return;
    case R_CAL3: state_calib_seek(true); return;
    case R_CAL4: state_calib_second_end(); return;
    default:
      // A run state that is not one of zeroing's own ends it like a timeout.
      timeout();
      return;
  }
}

void Zeroing::state_seek() {
  RunStateVars& r = s_.run;
  const int style = ax().zero_style;
  const std::int32_t w = board_.state(r.zero_axis);
  if (w == kNoStateReply) {
    // The reference is a level: the next tick's word still shows it.
    no_reply();
    if (r.ncycles >= zero_ticks_ && style != 4) timeout();
    return;
  }
  missed_ = 0;
  if (w & kZsTripped) return trip();
  // Style 4 ignores the reference bits. It runs its seek curve to the end, and that end counts as
  // the place reached, which is why it does not time out.
  const bool found = limit_style(style) ? (w & kZsLimits) != 0 : (style != 4 && (w & kZsSensor) != 0);
  if (found) {
    curve_.reset();
    (void)planner_.ComputeStop(0, 0);
    r.r_runstate = R_ZFND;
    to_postroll();
    return;
  }
  if (r.ncycles < zero_ticks_) return;
  if (style != 4) return timeout();
  curve_.reset();
  setevaluators(s_, EvalKind::Postroll);
  planner_.zerostop();
  r.r_runstate = R_ZFN2;
  to_postroll();
}

void Zeroing::state_found() {
  RunStateVars& r = s_.run;
  if (r.ncycles < r.r_postticks) return;
  (void)cseg_freeall(s_.plan.postcurve.data(), kPlanAxes);
  setevaluators(s_, EvalKind::Mimic);
  const Axisdata& a = ax();
  // Backs off against the seek direction: a zero velocity of 30 gives -5, or -1 for the opto
  // styles.
  const float v = -a.zero_velocity / (opto_style(a.zero_style) ? 30.0f : 6.0f);
  const float acc = -(a.max_acceleration * a.preroll_factor);
  const std::int32_t min_ramp = static_cast<std::int32_t>(0.5f / tt());
  std::int32_t ramp = finite_nonzero(acc) ? static_cast<std::int32_t>(std::fabs(v / acc) / tt()) : min_ramp;
  ramp = std::max(ramp, min_ramp);
  const float T = static_cast<float>(ramp) * tt();
  // Worked out from the whole-tick ramp time, so the ramp ends exactly at v1 and the steady
  // segment joins without a step.
  const float a1 = (v / T) / a.display_scale;
  const float v1 = v / a.display_scale;
  const float demand = static_cast<float>(s_.axes.cmd(r.zero_axis));
  curve_ = cseg_new(0.0f, T, demand, 0.0f, a1, 0.0f);
  (void)curve_.append(cseg_new(T, a.zero_time, demand + a1 * T * T / 2.0f, v1, 0.0f, 0.0f));
  cache_ = nullptr;
  zero_ticks_ = ramp + static_cast<std::int32_t>(a.zero_time / tt());
  r.r_runstate = R_ZCNT;
  // The second marker places the zero; the first gives the length of a turn for the check in
  // state_count.
  markers_left_ = 2;
  on_limit_ = true;
  marker_seen_ = false;
  s_.axes.active_eval[static_cast<std::size_t>(r.zero_axis)] = EvalKind::Zero;
  reset_clock();
}

// Backs off the reference. Opto styles finish as soon as they leave it; styles 1 to 3 then count
// two markers and start a curve to the second. Running out of time before that gives result 2.
void Zeroing::state_count() {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  const Axisdata& a = ax();
  const int style = a.zero_style;
  const std::int32_t w = board_.state(axis);
  if (w == kNoStateReply) {
    if (style >= 1 && style <= 3 && !on_limit_) {
      // Off the reference, counting zero markers: the word the board did
      // not answer may have carried one, so the count cannot be trusted.
      return fail_no_reply("counting its zero markers");
    }
    // On the reference, or an opto datum (a level): ridden over.
    no_reply();
    return;
  }
  missed_ = 0;
  bool left = false;
  if (style == 1) left = (w & kZsLimits) == 0;
  else if (style == 2 || style == 3) left = (w & kZsSensor) == 0;
  if (!left) {
    const bool opto_off = ((style == 5 || style == 7) && !(w & kZsSensor)) || (style == 6 && !(w & kZsLimits));
    if (opto_off) {
      curve_.reset();
      (void)planner_.ComputeStop(0, 0);
      s_.timing.tick_due |= board_.limits_normal(axis);
      to_postroll();
      r.r_runstate = R_ZFN2;
      return;
    }
    if (!on_limit_) {
      on_limit_ = true;
      logmsg("Z: Axis %d Limit switch has a double hit please re-position \n", axis);
    }
  } else {
    on_limit_ = false;
    // Keeps the tick of the first departure, so bouncing back onto the switch does not move it.
    if (note_offlim_) {
      offlim_tick_ = r.ncycles;
      note_offlim_ = false;
    }
    const std::int32_t phase = (w >> 8) & 0xFF;
    if (phase == kZsNoMarker) {
      // A word without a marker has to come between two counted pulses, so one pulse seen over
      // several ticks counts once.
      marker_seen_ = false;
    } else if (marker_seen_) {
      dbgmsg("Z: Axis %d same marker pulse\n", axis);
    } else if (markers_left_ > 0) {
      marker_seen_ = true;
      --markers_left_;
      // The count is already lowered, so the first marker goes to index 0 and the second to index
      // 1.
      marker_tick_[static_cast<std::size_t>(1 - markers_left_)] = r.ncycles;
      if (markers_left_ == 0) {
        // Only the last pulse's phase places the marker.
        const double p3 = s_.axes.cmd(axis, 3);
        const double p2 = s_.axes.cmd(axis, 2);
        // Undoes the phase scaling between the demands three and two ticks back: 990, 1010 and
        // phase 16 give 1000.
        marker_pos_ = p3 + (p2 - p3) * phase / 32.0;
      }
    }
  }
  if (r.ncycles < zero_ticks_ && markers_left_ > 0) return;
  curve_.reset();
  if (markers_left_ > 0) {
    r.zero_result = 2;
    (void)planner_.ComputeStop(0, 0);
    to_postroll();
    r.r_runstate = rs::R_PSTR;
    s_.timing.tick_due |= board_.limits_normal(axis);
    return;
  }
  const float tick = tt();
  const float h0 = static_cast<float>(s_.axes.cmd(axis));
  const float h1 = static_cast<float>(s_.axes.cmd(axis, 1));
  const float h2 = static_cast<float>(s_.axes.cmd(axis, 2));
  const float h3 = static_cast<float>(s_.axes.cmd(axis, 3));
  if (style >= 1 && style <= 3) {
    note_offlim_ = true;
    const std::int32_t between = marker_tick_[1] - marker_tick_[0];
    // How far into a turn the first marker came after the limit: leaving at tick 100 with markers
    // at 140 and 240 gives 40 / 100 = 0.4. Close to 0 or 1, a slight shift of the switch could
    // select a neighbouring marker, so result 4 is set, though zeroing goes on.
    const double ratio = between != 0 ? static_cast<double>(marker_tick_[0] - offlim_tick_) / between : 0.0;
    const std::string name = name_of(a);
    logmsg("Z: Ax %s lim ratio %6.3f Off lim cycle %d 1 rev = %d %6.3f \n", name.c_str(), ratio,
           marker_tick_[0] - offlim_tick_, between, static_cast<double>(between) * tick * std::fabs(a.zero_velocity) / (opto_style(style) ? 30.0 : 6.0));
    if (ratio > 1.0) logmsg("Z: Axis L:%d Limit/Magnet may be giving 2 edges - please check\n", axis + 1);
    if (ratio < 0.0625 || ratio > 0.9375) r.zero_result = 4;
  }
  // Starts with the velocity and acceleration of the last four demands, so the demand does not
  // jerk, and comes to rest on the marker after one second.
  curve_ = cseg_append(0.0f, 1.0f, h0, bdiff_vel(h0, h1, h2, tick), bdiff_acc(h0, h1, h2, h3, tick),
                       static_cast<float>(marker_pos_), 0.0f, 0.0f);
  cache_ = nullptr;
  // One second of ticks for the move to the marker and for its end.
  zero_ticks_ = static_cast<std::int32_t>(std::ceil(1.0f / tick - 1e-4f));
  // state_reached waits for r_postticks; here that is the length of this curve, not of a planned
  // stop.
  r.r_postticks = zero_ticks_;
  r.r_runstate = R_ZFN2;
  reset_clock(1);
  s_.timing.tick_due |= board_.limits_normal(axis);
}

// Shared by the styles once the datum is reached: waits out the stop or marker move, then moves by
// the zero offset, or goes straight to R_ZEND when there is none.
void Zeroing::state_reached() {
  RunStateVars& r = s_.run;
  if (r.ncycles < r.r_postticks) return;
  (void)cseg_freeall(s_.plan.postcurve.data(), kPlanAxes);
  setevaluators(s_, EvalKind::Mimic);
  const int axis = r.zero_axis;
  const Axisdata& a = ax();
  curve_.reset();
  reset_clock();
  if (a.zero_offset == 0.0f || isblank(a.zero_offset)) {
    zero_ticks_ = 25;
    r.r_runstate = R_ZEND;
    return;
  }
  // Velocity with the go-to velocity factor, acceleration with the go-to
  // acceleration factor.
  const float S = a.display_scale;
  // The offset is turned into counts: 5 units at scale 0.01 is 500.
  OffsetMove m = offset_move(static_cast<float>(s_.axes.cmd(axis)), a.zero_offset / S,
                             std::fabs(a.max_velocity * a.goto_velocity / S),
                             std::fabs(a.max_acceleration * a.goto_acceleration / S), tt());
  if (m.curve.empty()) {
    logmsg("Z: Axis %d cannot move by its zero offset: no velocity or acceleration\n", axis);
    zero_ticks_ = 25;
    r.r_runstate = R_ZEND;
    return;
  }
  curve_ = std::move(m.curve);
  cache_ = nullptr;
  zero_ticks_ = m.ticks;
  s_.axes.active_eval[static_cast<std::size_t>(axis)] = EvalKind::Zero;
  r.r_runstate = R_ZMOV;
}

// Watches the camera's search for a frame marker and then moves onto it. A trip is acted on from
// the sixth tick on.
void Zeroing::state_camera() {
  RunStateVars& r = s_.run;
  const int axis = r.zero_axis;
  const Axisdata& a = ax();
  const std::int32_t w = board_.state(axis);
  if (w == kNoStateReply) return fail_no_reply("looking for its frame marker");
  if (r.ncycles >= 6 && (w & kZsTripped)) {
    logmsg("Z: Camera axis is tripped while zeroing\n");
    return trip();
  }
  const std::int32_t phase = (w >> 8) & 0xFF;
  if (phase == kZsNoMarker) {
    if (r.ncycles < zero_ticks_) return;
    logmsg("Z: camera zeroing timed out\n");
    // The search curve has ended at rest by now, so the axis goes back to Mimic with no stop to
    // plan.
    curve_.reset();
    r.zero_result = 2;
    s_.axes.active_eval[static_cast<std::size_t>(axis)] = EvalKind::Mimic;
    s_.timing.tick_due |= board_.limits_normal(axis);
    r.zero_axis = -1;
    reset_clock();
    r.r_runstate = rs::R_STOP;
    return;
  }
  const double p4 = s_.axes.cmd(axis, 4);
  const double p3 = s_.axes.cmd(axis, 3);
  // The demands are taken one tick further back than in state_count, matching the extra lag that
  // state gives a camera.
  double target = p4 + (p3 - p4) * phase / 32.0;
  if (!isblank(a.zero_offset) && a.internal_scale != 0.0f) target += a.zero_offset / a.internal_scale;
  const float tick = tt();
  const float h0 = static_cast<float>(s_.axes.cmd(axis));
  curve_ = cseg_append(0.0f, 1.0f, h0, bdiff_vel(h0, static_cast<float>(s_.axes.cmd(axis, 1)),
                                                 static_cast<float>(s_.axes.cmd(axis, 2)), tick),
                       0.0f, static_cast<float>(target), 0.0f, 0.0f);
  cache_ = nullptr;
  zero_ticks_ = static_cast<std::int32_t>(std::ceil(1.0f / tick - 1e-4f));
  // The target already includes the zero offset, so state_reached is passed over; R_ZMOV and
  // R_ZEND finish the job.
  r.r_runstate = R_ZMOV;
  reset_clock(1);
}

Zeroing& ZeroingRunPlanning::zeroing() {
  // Built on first use and then kept, so the curve, counters and saved record last from one tick
  // to the next.
  if (!zeroing_) zeroing_.emplace(s_, board_, planner());
  return *zeroing_;
}

}  // namespace tavix::root
