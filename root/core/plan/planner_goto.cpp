// Go-to planning: targets into one shared go-to time and one rest-to-rest
// curve per axis; the commands that set targets and start a go-to; the
// go-to's evaluator.

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/blank.h"
#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_rules.h"
#include "root/core/state/time_base.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {

namespace {

constexpr float kMinGotoSeconds = 0.2f;
constexpr float kVeryShortGoto = 0.25f;
constexpr std::int32_t kGotoDeadband = 16;  // counts an axis may be off without a go-to time
constexpr std::int32_t kTypeNoRoll = 256;

bool mimic_driven(const AxisTables& t, int a) {
  const std::int16_t ms = t.mimic_state[static_cast<std::size_t>(a)];
  return ms == 1 || ms == 4;
}

// Go-to speed (units/s), acceleration (units/s^2) and scale (units a count).
struct GotoLimits {
  float v = 0.0f, a = 0.0f, scale = 0.0f;
};

GotoLimits limits_of(const Axisdata& ax, bool camera, float fps) {
  if (camera) return {std::fabs(fps), ax.max_acceleration, ax.internal_scale};
  return {ax.max_velocity * ax.goto_velocity, ax.max_acceleration * ax.goto_acceleration, ax.display_scale};
}

// The go-to curve's ramps are quintic eases, not constant accelerations: a
// ramp to speed v over r seconds covers k x v x r and asks c x v / r at its
// steepest (c about 1.5). Go-tos are timed for these ramps, so no tick asks
// more than the axis's go-to acceleration.
constexpr float kGotoShape = 5.0f;
struct RampShape {
  double k = 0.5, c = 1.5;
};

RampShape ramp_shape() {
  static const RampShape shape = [] {
    const double k = ease_factor(kGotoShape);
    // The ease from rest to unit speed in unit time, s(u) = a3 u^3 + a4 u^4
    // + a5 u^5 with s(1) = k, s'(1) = 1 and s''(1) = 0; its acceleration
    // s''(u) peaks at u = 0, 1 or where s'''(u) = 6 a3 + 24 a4 u + 60 a5 u^2 = 0.
    const double a3 = 10.0 * k - 4.0, a4 = 7.0 - 15.0 * k, a5 = 6.0 * k - 3.0;
    auto acc = [&](double u) { return std::fabs(6.0 * a3 * u + 12.0 * a4 * u * u + 20.0 * a5 * u * u * u); };
    double peak = std::max(acc(0.0), acc(1.0));
    const double qa = 60.0 * a5, qb = 24.0 * a4, qc = 6.0 * a3;
    if (std::fabs(qa) < 1e-12) {
      if (qb != 0.0) peak = std::max(peak, acc(std::clamp(-qc / qb, 0.0, 1.0)));
    } else if (const double disc = qb * qb - 4.0 * qa * qc; disc >= 0.0) {
      for (const double u : {(-qb + std::sqrt(disc)) / (2.0 * qa), (-qb - std::sqrt(disc)) / (2.0 * qa)}) {
        peak = std::max(peak, acc(std::clamp(u, 0.0, 1.0)));
      }
    }
    return RampShape{k, peak};
  }();
  return shape;
}

// Distance (units) the two ramps to full go-to speed v take at acceleration a.
double ramps_distance(double v, double a) {
  const RampShape sh = ramp_shape();
  return 2.0 * sh.k * sh.c * v * v / a;
}

// Seconds a go-to of d units needs at speed v and acceleration a: two ramps
// and a cruise, or two ramps alone to a lower speed when d is short.
double goto_seconds(double d, double v, double a) {
  const RampShape sh = ramp_shape();
  const double full = ramps_distance(v, a);
  if (d < full) return 2.0 * sh.c * std::sqrt(d * a / (2.0 * sh.k * sh.c)) / a;
  return 2.0 * sh.c * v / a + (d - full) / v;
}

}  // namespace

CsegChain makegoto(float from, float to, float seconds, float up, float down) {
  if (!(seconds > 0.0f)) return CsegChain();
  if (up + down > 1.0f) up = down = 0.5f;
  return gotocurve(from, to, seconds, up, down, 5.0f, 5.0f);
}

std::int32_t goto_eval(CoreState& s, int axis, double t) {
  AxisTables& tab = s.axes;
  const std::int32_t held = tab.cmd(axis, 1);
  const auto i = static_cast<std::size_t>(axis);
  if (tab.axis[i].motor_type == 8) return held;
  PlanState& p = s.plan;
  const cseg* head = p.gotocurve[i].get();
  if (head == nullptr) return held;
  const cseg* seg = cseg_find(head, &p.goto_cache[i], static_cast<float>(t));
  // The go-to's last tick falls on its end, or a hair past it where the run
  // clock's double and the curve's float end round apart: the axis lands on
  // the curve's end, rounded to the whole count it was built to end on (it
  // stopped short by the last tick's travel, or by the truncation of a value
  // a rounding error under the target).
  const cseg* last = seg != nullptr ? seg : head;
  while (last->next != nullptr) last = last->next;
  const bool at_end = (seg == nullptr || seg == last) && t >= static_cast<double>(last->end) - 1e-6;
  if (seg == nullptr && !at_end) return held;
  double v = at_end ? cseg_eval(last, last->end) : cseg_eval(seg, t);
  // A curve built in floats from a moving start ends a count or few off its
  // aim: at its end the axis takes the aim the curve was built for.
  if (at_end && std::fabs(v - static_cast<double>(p.gotorec[i].to)) < 4.0) v = p.gotorec[i].to;
  const std::int32_t out = at_end ? to_counts(std::round(v), held) : to_counts(v, held);
  if (out == held && !std::isfinite(v) && !p.goto_hold_logged[i]) {
    p.goto_hold_logged[i] = 1;
    logmsg("R: Axis %d go-to value is no number; holding\n", axis + 1);
  }
  return out;
}

bool Planner::goto_axis_excluded(int a) const {
  const auto i = static_cast<std::size_t>(a);
  const Axisdata& ax = s_.axes.axis[i];
  if (ax.type == kTypeNoRoll || (ax.type & kTypeMimicInput) || ax.type == 0 || s_.plan.axhold[i]) return true;
  return false;
}

void Planner::computegoto(int mode, int axis) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  AxisTables& t = s_.axes;
  MoveRecord& m = s_.rec.move;
  p.gotolimitflag = 0;
  r.r_gotolen = 0.0f;
  int longest = 0;
  if (m.i32(mvd::target_tracking) && mode != 0 && axis == -1) svc_.ttruntime(s_, r.r_stime);
  const int first = axis == -1 ? 0 : axis;
  const int last = axis == -1 ? t.naxes - 1 : axis;
  if (!t.valid_axis(first) || !t.valid_axis(last)) return;
  bool camera_goto = false;
  for (int a = first; a <= last; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& ax = t.axis[i];
    p.gotolimitpos[i] = blank_float();
    // The go-to table the host reads for its limits window: each axis's
    // target in display units, blank for an axis the go-to leaves alone.
    if (i < t.goto_posns.size()) t.goto_posns[i] = blank_float();
    if (goto_axis_excluded(a)) continue;
    if (mimic_driven(t, a) && ax.type != kTypeLookup && ax.mimic_type != 4) continue;
    RollRecord& roll = t.goto_roll[i];
    const bool camera = ax.type == kTypeCamera;
    if (camera) {
      if (mode != kGotoTargets || p.gotoposns[i] == t.cmd(a) || !(p.camaxon & 1)) {
        p.gotoposns[i] = t.cmd(a);
        roll = RollRecord{};
        roll.startpos = roll.endpos = static_cast<float>(p.gotoposns[i]);
        continue;
      }
      camera_goto = true;
    }
    const GotoLimits lim = limits_of(ax, camera, p.r_fps);
    std::int32_t from = (t.state_word[i] & 1) ? t.cmd(a) : t.act(a);
    if (mode == kGotoFromTo) from = p.gotofrom[i];
    std::int32_t to = p.gotoposns[i];
    if (mode == kGotoMoveStart) {
      to = move_position(a, r.r_stime);
      p.gotoposns[i] = to;
    } else if (mode == kGotoPrerollStart) {
      to = to_counts(p.preroll[i].startpos, t.cmd(a));
    }
    roll = RollRecord{};
    roll.startpos = static_cast<float>(from);
    roll.endpos = static_cast<float>(to);
    if (i < t.goto_posns.size() && !camera) t.goto_posns[i] = static_cast<float>(to) * ax.display_scale;
    const std::int32_t type = ax.type;
    if (type != kTypeCamera && type != kTypeMimicInput && type != kTypeNoRoll && type != 16 && p.axhold[i] != 1) {
      const float pos = static_cast<float>(to) * ax.display_scale;
      if (!is_blank_value(ax.max_limit) && pos > ax.max_limit) {
        logmsg("Z: Compute Goto %s (%d) over pos %8.5f  %8.5f\n", ax.name.data(), a + 1, static_cast<double>(pos),
               static_cast<double>(ax.max_limit));
        p.gotolimitflag = 1;
        p.gotolimitpos[i] = pos;
      } else if (!is_blank_value(ax.min_limit) && pos < ax.min_limit) {
        logmsg("Z: Compute goto %s (%d)under pos %8.5f %8.5f\n", ax.name.data(), a + 1, static_cast<double>(pos),
               static_cast<double>(ax.min_limit));
        p.gotolimitflag = 1;
        p.gotolimitpos[i] = pos;
      } else if (!is_blank_value(ax.max_limit) && !is_blank_value(ax.min_limit)) {
        p.gotolimitpos[i] = (ax.max_limit + ax.min_limit) / 2.0f;
      } else {
        p.gotolimitpos[i] = 0.0f;
      }
    }
    const double counts = std::fabs(static_cast<double>(to) - from);
    if (counts <= kGotoDeadband) continue;
    // The curve itself starts at the demand: the time covers that distance
    // too where the axis stands off its demand.
    const double d = std::max(counts, std::fabs(static_cast<double>(to) - t.cmd(a))) * std::fabs(lim.scale);
    if (!(lim.v > 0.0f) || !(lim.a > 0.0f) || !std::isfinite(lim.v) || !std::isfinite(lim.a) || !(d > 0.0)) {
      // The axis must travel but has no go-to speed or acceleration: refuse
      // the go-to rather than move it at no limit.
      logmsg("Z: Goto refused: axis %d has go-to speed %4.3f acceleration %4.3f\n", a + 1,
             static_cast<double>(lim.v), static_cast<double>(lim.a));
      raise(E_BADMOVE);
      continue;
    }
    const double time = goto_seconds(d, lim.v, lim.a);
    // Rounded up to a float, so the curves built in it stay within the limits.
    roll.time = std::nextafter(static_cast<float>(time), std::numeric_limits<float>::infinity());
    if (roll.time > r.r_gotolen) {
      r.r_gotolen = roll.time;
      longest = a;
    }
  }
  if (p.replystatus != 0 || !(r.r_gotolen > 0.0f)) {
    r.r_gotolen = 0.0f;
    r.goto_ticks = 0;
    return;
  }
  const float f = m.f32(mvd::gotofac);
  if (f > 0.0f) {
    // The factor slows go-tos down; above 1 it would ask more than the axes'
    // go-to acceleration, so it counts as 1.
    if (f > 1.0f) logmsg("Z: Goto factor %4.3f above 1.0 taken as 1.0\n", static_cast<double>(f));
    if (!camera_goto) r.r_gotolen /= std::min(f, 1.0f);
  } else {
    logmsg("Z: Goto factor less than = 0.0 ? %4.3f\n", static_cast<double>(f));
    m.set_f32(mvd::gotofac, 0.5f);
  }
  r.r_gotolen = std::max(r.r_gotolen, kMinGotoSeconds);
  r.goto_ticks = roundtoticks(r.r_gotolen, ticktime());
  goto_curves(first, last, camera_goto);
  if (m.i32(mvd::r_prelog)) {
    logmsg("Z: Goto time %6.3f ticks %d Longest axis %d \n", static_cast<double>(r.r_gotolen), r.goto_ticks, longest);
  }
}

CsegChain Planner::axis_goto_curve(int a, float from, float to, float seconds) const {
  const Axisdata& ax = s_.axes.axis[static_cast<std::size_t>(a)];
  const GotoLimits lim = limits_of(ax, ax.type == kTypeCamera, s_.plan.r_fps);
  const float d = std::fabs(to - from) * std::fabs(lim.scale);
  float q = 0.5f;
  if (lim.a > 0.0f && d >= ramps_distance(lim.v, lim.a)) {
    q = std::min(0.5f, static_cast<float>(ramp_shape().c * lim.v / lim.a / seconds));
  }
  return makegoto(from, to, seconds, q, q);
}

void Planner::goto_curves(int first, int last, bool camera_goto) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  AxisTables& t = s_.axes;
  for (int a = first; a <= last && p.replystatus == 0; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& ax = t.axis[i];
    if (goto_axis_excluded(a)) continue;
    if (mimic_driven(t, a) && ax.type != kTypeLookup) continue;
    const bool camera = ax.type == kTypeCamera;
    if (camera && !camera_goto) continue;
    const GotoLimits lim = limits_of(ax, camera, p.r_fps);
    const float from = static_cast<float>(t.cmd(a));
    const float to = t.goto_roll[i].endpos;
    const float d = std::fabs(to - from) * std::fabs(lim.scale);
    if (camera) {
      logmsg("Z: Camera goto to r_gotoposns %6.3f from curr %6.3f\n", static_cast<double>(to * ax.internal_scale),
             static_cast<double>(from * ax.internal_scale));
    }
    // Each ramp takes the time it needs to reach the go-to speed at the
    // go-to acceleration (half the go-to when the speed is not reached).
    float q = 0.5f;
    if (!(lim.a > 0.0f)) {
      logmsg("Z: Warning axis %d 0 acceleration\n", a);
    } else if (d >= ramps_distance(lim.v, lim.a)) {
      q = std::min(0.5f, static_cast<float>(ramp_shape().c * lim.v / lim.a / r.r_gotolen));
    }
    p.gotorec[i] = GotoRecord{r.r_gotolen, from, to, q};
    p.gotocurve[i] = makegoto(from, to, r.r_gotolen, q, q);
    p.goto_cache[i] = nullptr;
    p.goto_hold_logged[i] = 0;
    if (!p.gotocurve[i]) raise(E_NOMEMORY);
  }
}

std::int16_t Planner::set_goto_word(std::array<std::int32_t, kPlanAxes>& table, int axis, float value) {
  if (!idle()) return E_RUNSTATE;
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  s_.plan.replystatus = 0;
  const auto i = static_cast<std::size_t>(axis);
  const float ds = s_.axes.axis[i].display_scale;
  // A blank value holds the axis where it is.
  table[i] = is_blank_value(value) ? s_.axes.cmd(axis) : to_counts(value / ds, s_.axes.cmd(axis));
  return E_OK;
}

std::int16_t Planner::setgototarget(int axis, float value) { return set_goto_word(s_.plan.gotoposns, axis, value); }
std::int16_t Planner::setgotofrom(int axis, float value) { return set_goto_word(s_.plan.gotofrom, axis, value); }

std::int16_t Planner::gotogotopos(int mode) {
  if (!idle()) {
    logmsg("Z: Warning - gotogoto pos in runstate %d\n", runstate_ ? runstate_() : static_cast<int>(s_.run.r_runstate));
    return E_RUNSTATE;
  }
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  MoveRecord& m = s_.rec.move;
  Rigdata& rig = s_.rec.rig;
  AxisTables& t = s_.axes;
  p.replystatus = 0;
  cseg_freeall(p.gotocurve.data(), kPlanAxes);
  p.goto_cache.fill(nullptr);
  const int roll = rig.i32(rgf::kRollAxis), lift = rig.i32(rgf::kLiftAxis);
  const int pan = rig.i32(rig::kAxisPan), tilt = rig.i32(rig::kAxisTilt);
  const int crane = rig.i32(rgf::kHeadLevelAxis);
  auto internal = [&](int a) {
    return static_cast<float>(p.gotoposns[static_cast<std::size_t>(a)]) * t.axis[static_cast<std::size_t>(a)].internal_scale;
  };
  // The outer arm as the forward model takes it (a rig without one: the
  // head angle to the world).
  auto crane_angle = [&](float arm) {
    return outer_arm_as_forward(rig, t.valid_axis(crane), t.valid_axis(crane) ? internal(crane) : 0.0f, arm);
  };
  if (m.i32(mvd::r_mkho) && t.valid_axis(roll) && t.valid_axis(lift) && t.valid_axis(pan) &&
      t.valid_axis(tilt)) {
    float lp = internal(lift);
    const float arm = liftmodel(lp, nullptr, rig);
    if (m.i32(mvd::xyz_control_setting) == 9) {
      p.roll_offset = svc_.rtin_roll_offset();
    } else if (rig.i32(rig::kAuxiliaryCameraRoll) != 0 && m.i32(mvd::r_mkh) == 2) {
      p.roll_offset = -svc_.horizonroll(s_, internal(pan), internal(tilt), internal(roll), arm, crane_angle(arm));
    }
  }
  const std::int32_t crane_mode = m.i32(mvd::keep_head_level_setting);
  if (crane_mode != 0 && t.valid_axis(crane) && t.valid_axis(lift)) {
    float lp = internal(lift);
    const float a = liftmodel(lp, nullptr, rig);
    const float scale = t.axis[static_cast<std::size_t>(crane)].internal_scale;
    std::int32_t& target = p.gotoposns[static_cast<std::size_t>(crane)];
    if (crane_mode == 1) target = to_counts(-a / scale, target);
    if (crane_mode == 2) target = to_counts((1.5707964f - a) / scale, target);
    if (crane_mode == 4) target = to_counts((3.1415927f - a) / scale, target);
    if (crane_mode == 3) p.crane_track_angle = a + static_cast<float>(target) * scale;
  }
  computegoto(mode, -1);
  m.set_i32(mvd::goto_word, 1);
  m.set_i32(mvd::rtin_goto, 0);
  r.r_postticks = r.r_preticks = 0;
  r.r_rtime = 0.0;
  r.r_etime = r.r_stime = 0.0f;
  if (m.i32(mvd::r_prelog)) logmsg("R: Gotogotopos needs %d ticks \n", r.goto_ticks);
  if (p.replystatus != 0) return p.replystatus;
  if (r.goto_ticks < 1 || mode == kGotoFromTo) {
    activate_root_flags(s_);
    svc_.rtin_clear_tracking();
  } else if (m.i32(mvd::xyz_control_setting) == 10) {
    r.r_rtime = 0.0;
    r.r_timeinc = ticktime();
    r.ncycles = 0;
    m.set_i32(mvd::xyz_control_setting, 9);
    m.set_i32(mvd::xyz_control_active, 9);
    float start = 0.0f, end = 0.0f;
    svc_.rtin_goto_span(start, end);
    logmsg("Z: RTIn auto goto start XV %4.3f end XV %4.3f len %4.3f\n", static_cast<double>(start),
           static_cast<double>(end), static_cast<double>(r.r_gotolen));
    m.set_i32(mvd::goto_word, 0);
    m.set_i32(mvd::rtin_goto, 1);
  } else {
    svc_.post_setready();
    const int state = runstate_ ? runstate_() : static_cast<int>(r.r_runstate);
    if (std::fabs(r.r_gotolen) < kVeryShortGoto && state == rs::R_GRDY && m.i32(mvd::auto_goto)) {
      logmsg("Z: Auto commanding a very short goto %4.3f ticks %d\n", static_cast<double>(r.r_gotolen), r.goto_ticks);
      svc_.post_goto();
    }
  }
  return E_OK;
}

}  // namespace tavix::root
