// Stops: the stop command's choice of a controlled or an emergency stop,
// every axis's stopping curve from the motion it has now, the camera's stop
// on a frame boundary (with post-hold), and the camera stopped alone.
// Tick thread, between ticks: the chains built here are played from the
// next tick on.
//
// Units: positions in counts (the camera's frame arithmetic in frames =
// counts x Display Scale), velocities in counts per second, stop times in
// seconds from the stop.

#include <algorithm>
#include <cmath>

#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_rules.h"
#include "root/core/state/time_base.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {

using namespace rs;  // NOLINT: the run states read best unqualified here

namespace {

// Axes below this speed (counts/s) creep rather than move.
constexpr float kCreepSpeed = 7000.0f;
// Between the creep speed and this one an axis decelerating harder than it
// moves creeps too.
constexpr float kSlowSpeed = 30000.0f;
// Frames the camera keeps rolling after the move when it rolls on its own
// and no post-hold is set.
constexpr float kRollOnFrames = 6400.0f;

float sgn(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// Largest |acceleration| (counts/s^2) of the quintic that takes the roll
// record's start state to rest at its end position in T seconds.
double stop_peak_acc(const RollRecord& r, double T) {
  if (!(T > 0.0)) return 0.0;
  const double P = static_cast<double>(r.endpos) - r.startpos;
  const double V = r.startvel, A = r.startacc;
  const double c3 = (20.0 * P - 12.0 * V * T - 3.0 * A * T * T) / (2.0 * T * T * T);
  const double c4 = (-30.0 * P + 16.0 * V * T + 3.0 * A * T * T) / (2.0 * T * T * T * T);
  const double c5 = (12.0 * P - 6.0 * V * T - A * T * T) / (2.0 * T * T * T * T * T);
  double peak = 0.0;
  constexpr int kSamples = 64;
  for (int k = 0; k <= kSamples; ++k) {
    const double u = T * k / kSamples;
    peak = std::max(peak, std::fabs(A + 6.0 * c3 * u + 12.0 * c4 * u * u + 20.0 * c5 * u * u * u));
  }
  return peak;
}

// Longest stop an axis is given while its curve is lengthened to stay
// within its acceleration (seconds).
constexpr float kLongestStop = 60.0f;

}  // namespace

float Planner::stop_decel(const Axisdata& ax, int emergency) const {
  float d = ax.max_acceleration / ax.display_scale;
  if (!emergency) d *= ax.postroll_factor;
  return std::isfinite(d) ? std::fabs(d) : 0.0f;
}

std::int32_t Planner::stopmove(std::int32_t code) {
  RunStateVars& r = s_.run;
  MoveRecord& m = s_.rec.move;
  Rigdata& rig = s_.rec.rig;
  // Requested modes that the rig does not run are dropped.
  const std::int32_t keephead = m.i32(mvd::keep_head_level_setting);
  if ((keephead == 1 || keephead == 2 || keephead == 4) && keephead != rig.i32(rgf::kRunCopies + 1)) {
    m.set_i32(mvd::keep_head_level_setting, 0);
  }
  if (m.i32(mvd::xyz_control_setting) != 0 && rig.i32(rgf::kRunCopies + 2) == 0) m.set_i32(mvd::xyz_control_setting, 0);
  if (m.i32(mvd::r_mkho) == 0) m.set_i32(mvd::r_mkh, 0);

  s_.plan.vtr_mismatch = 0;
  devices().ext_camera.setextcamrun(0);
  r.browse_on = 0;
  if (devices().film_camera.arri_stop()) s_.timing.camera_poll = 1;
  r.cam_ramp = 0;

  const int st = r.r_runstate;
  // Every axis's demand unchanged over the last ticks: nothing moves.
  const auto at_rest = [&t = s_.axes] {
    for (int a = 0; a < t.naxes; ++a) {
      if (t.cmd(a) != t.cmd(a, 1) || t.cmd(a, 1) != t.cmd(a, 2)) return false;
    }
    return true;
  };
  if (st == R_STOP && at_rest()) {
    // Idle and still: there is nothing to stop, and the controller stays
    // idle, so a request that needs it idle (an axis set active or not)
    // still works right after the operator's stop.
  } else if (st == R_GRDY || st == R_RRDY) {
    r.r_runstate = R_STOP;
  } else if (st == R_PSTR) {
    logmsg("R: Emergency Stopping\n");
    (void)ComputeStop(1, 0);
    if (stop_dead_) {
      // The run ends here: every curve axis back on the idle evaluator,
      // which holds it at its demand (the run's move evaluator would take
      // the axes back to the move at clock 0), the clock at rest.
      r.r_runstate = R_STOP;
      setevaluators(s_, EvalKind::Mimic);
      r.r_rtime = 0.0;
      r.ncycles = 0;
      r.r_timeinc = ticktime();
      r.r_timeinc2 = ticktime();
      logmsg("R: Emergency Stopping Dead\n");
    } else {
      r.r_runstate = R_STPG;
    }
  } else if (st >= 49 && st <= 52) {
    // Calibration: the calibrated axis's own record comes back with the
    // zeroing code's end of calibration.
    (void)ComputeStop(0, 0);
    r.r_runstate = R_STPG;
  } else {
    AxisTables& t = s_.axes;
    if (st == R_MGTO) {
      for (int a = 0; a < t.naxes; ++a) {
        const auto i = static_cast<std::size_t>(a);
        if (t.axis[i].mimic_type == 4 && (t.mimic_state[i] == 1 || t.mimic_state[i] == 2)) t.mimic_state[i] = 3;
      }
    }
    if (st == R_RUNN || st == R_CFRM) {
      const int cam = s_.camaxis();
      const float o = t.valid_axis(cam) ? t.axis[static_cast<std::size_t>(cam)].ramp_520 : 0.0f;
      const float per_move = std::fabs(s_.plan.r_fps * r.r_movetime);
      const auto f = static_cast<float>(per_move * r.r_rtime);
      PlanState& p = s_.plan;
      p.stopframe = s_.plan.r_fps >= 0.0f ? std::trunc(f + o) : std::trunc(f - o) + 1.0f;
      p.stoptime = per_move != 0.0f ? p.stopframe / per_move : 0.0f;
      p.stopframe += static_cast<float>(m.i32(mvd::r_startframe));
      devices().live.stop_live_recording(m.i32(mvd::target_tracking) != 0);
    }
    (void)ComputeStop(0, 0);
    r.r_runstate = R_STPG;
  }
  if (m.i32(mvd::safety_bypass) != 1) m.set_i32(mvd::robot_high_speed, 0);
  return code;
}

float Planner::stop_endpos(int axis, int atend, bool learning, bool cart_learning) {
  const auto i = static_cast<std::size_t>(axis);
  const float h0 = static_cast<float>(s_.axes.cmd(axis));
  const Rigdata& rig = s_.rec.rig;
  const MoveRecord& m = s_.rec.move;
  if (atend && !learning && !cart_learning) return s_.plan.end_samples[0][i];
  const std::int32_t keephead = rig.i32(rgf::kRunCopies + 1);
  if (axis == rig.i32(rgf::kHeadLevelAxis) && keephead != 0) return static_cast<float>(craneangle(keephead));
  if (axis == rig.i32(rgf::kRollAxis) && m.i32(mvd::r_mkho) == 1) {
    const auto pos = static_cast<float>(horizonrollpos(4));
    logmsg("Z: Compute Stop Roll Endpos is %6.3f\n", static_cast<double>(pos));
    return pos;
  }
  return h0;
}

int Planner::ComputeStop(int emergency, int atend) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  MoveRecord& m = s_.rec.move;
  AxisTables& t = s_.axes;
  const float tick = ticktime();
  const int cam = s_.camaxis();
  const float speed = svc_.varicamspeed(s_, r.r_rtime, p.r_fps);
  const std::int32_t varimode = m.i32(mvd::r_varimode);
  const float framerate = m.f32(mvd::r_framerate);

  if (!emergency && varimode == 0) {
    const float o = t.valid_axis(cam) ? t.axis[static_cast<std::size_t>(cam)].ramp_520 : 0.0f;
    const auto f = static_cast<float>(m.f32(mvd::r_moveframes) * r.r_rtime);
    p.stopframe = framerate >= 0.0f ? std::trunc(f + o) : std::trunc(f - o) + 1.0f;
    const float per_move = std::fabs(framerate * r.r_movetime);
    p.stoptime = per_move != 0.0f ? p.stopframe / per_move : 0.0f;
    p.stopframe += static_cast<float>(m.i32(mvd::r_startframe));
  }

  // A Cartesian value still being learnt keeps the axes where they stop.
  bool cart_learning = false;
  const std::int32_t tracking = m.i32(mvd::target_tracking);
  if (tracking) {
    for (int c = 0; c <= 8; ++c) {
      if (tracking == 1 && c >= 6) continue;
      if (tracking == 2 && c >= 3 && c <= 5) continue;
      const std::int16_t ms = t.cart_mimic_state[static_cast<std::size_t>(c)];
      if (ms == 1 || ms == 2) cart_learning = true;
    }
  }

  cseg_freeall(p.postcurve.data(), kPlanAxes);
  const std::int32_t xyz = m.i32(mvd::xyz_control_active);
  if (xyz == 9 || xyz == 10) {
    m.set_i32(mvd::xyz_control_active, 0);
    m.set_i32(mvd::xyz_control_setting, 0);
    logmsg("O:\n");
    logmsg("Z: XYZC Incoming Off ComputeStop after %6.3f\n", 0.0);
  }
  p.r_posttime = 0.0f;
  p.camera_posttime = 0.0f;

  const std::int32_t poststyle = m.i32(mvd::postroll_style);
  float longest = 0.0f;
  for (int a = 0; a < t.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& ax = t.axis[i];
    RollRecord& roll = p.postroll[i];
    const float h0 = static_cast<float>(t.cmd(a));
    float v = histvel(a);
    const float acc = histacc(a);
    const float dec = stop_decel(ax, emergency);
    const float full = stop_decel(ax, 1);
    const float av = std::fabs(v);
    const float moving = v;
    if ((v != 0.0f && av < kCreepSpeed) || (av >= kCreepSpeed && av < kSlowSpeed && av < std::fabs(acc))) {
      // A creeping axis may stop within one tick only when that stop is
      // within its acceleration; otherwise it decelerates like any other.
      if (av / tick <= full) {
        dbgmsg("Z: Slugging a low vel axis %d\n", a);
        v = 0.0f;
      }
    }
    float time = (ax.type != kTypeCamera && dec != 0.0f) ? 4.0f * std::fabs(v / dec) : 0.0f;
    if (time > 0.0f && time < tick) time = tick;
    if (v != 0.0f && dec == 0.0f && ax.type != 0 && ax.type != kTypeCamera) {
      logmsg("R: Axis %d has no acceleration for its stop\n", a + 1);
    }
    roll = RollRecord{0.0f, h0, v, acc, h0, 0.0f, 0.0f};
    const std::int16_t ms = t.mimic_state[i];
    const bool learning = ms == 1 || ms == 2;
    if (ax.type == 0) continue;
    if (ax.type == kTypeCamera) {
      p.camera_posttime = postroll(a, atend);
      continue;
    }
    if (ms == 1 || ms == 4 || ax.type == 256 || ax.type == kTypeMimicInput || p.axhold[i] == 1) {
      p.postcurve[i].reset();
      continue;
    }
    if (ax.type == kTypeFdx) {
      dbgmsg("Z: Stopping the FDX runstate %d vel %6.3f\n", r.r_runstate, static_cast<double>(v));
      p.postcurve[i].reset();
      continue;
    }
    const bool coast = p.zerostopflag || poststyle >= 2;
    const bool moved = time > 0.0f && std::isfinite(time);
    // Where the stop ends when the axis does not coast on along its path
    // (asked only of an axis that moves, or creeps, or ends a move).
    float goal = h0;
    if (!coast && (moved || moving != 0.0f || atend)) goal = stop_endpos(a, atend, learning, cart_learning);
    if (!std::isfinite(goal)) goal = h0;
    if (!moved) {
      // At rest, or creeping slow enough to stop within a tick: it stays where
      // the last tick left it only when that is where its stop ends. Short of
      // the move's planned end (or a level head's or horizon's angle) it goes
      // there, at the speed it had.
      if (coast || std::fabs(goal - h0) < 0.5f) continue;
      v = moving;
      roll.startvel = v;
      time = tick;
    }
    time = std::max(time, 0.5f);
    time = std::trunc(time / tick + 1.0f) * tick;
    float endpos = h0;
    if (coast) {
      if (poststyle >= 2) time /= 2.0f;
      endpos = h0 + v * time / 2.0f;
    } else if (a == s_.rec.rig.i32(rgf::kRollAxis) && m.i32(mvd::r_mkho) == 1 && !(atend && !learning && !cart_learning)) {
      endpos = goal;
      const float d = std::trunc(std::fabs(endpos - h0));
      const float vm = ax.max_velocity / ax.display_scale;
      if (dec > 0.0f && vm > 0.0f) time = std::min(2.0f * std::sqrt(d / dec), 1.2f * d / vm);
    } else {
      endpos = goal;
    }
    roll.time = std::isfinite(time) && time > 0.0f ? time : tick;
    roll.endpos = endpos;
    // The stop's own acceleration (its speed, the acceleration it had and
    // the way to its end position together) stays within the axis's
    // Maximum Acceleration: a stop that would not is made longer.
    while (full > 0.0f && roll.time < kLongestStop && stop_peak_acc(roll, roll.time) > full) {
      roll.time = std::trunc(roll.time * 1.1f / tick + 1.0f) * tick;
      if (coast) roll.endpos = h0 + v * roll.time / 2.0f;
    }
    if (roll.time > longest) longest = roll.time;
  }
  p.r_posttime = longest;
  m.set_f32(mvd::r_posttimeout, p.r_posttime);
  const bool together = !emergency && poststyle != 1 && poststyle != 3;
  for (int a = 0; a < t.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const RollRecord& roll = p.postroll[i];
    const std::int32_t type = t.axis[i].type;
    if (type == 0 || type == kTypeCamera || roll.time == 0.0f) continue;
    float end = together ? p.r_posttime : roll.time;
    if (stop_peak_acc(roll, end) > stop_decel(t.axis[i], 1)) end = roll.time;
    p.postcurve[i] = cseg_append(0.0f, end, roll.startpos, roll.startvel, roll.startacc, roll.endpos, roll.endvel,
                                 roll.endacc);
  }

  p.r_posttime = std::max(p.r_posttime, p.camera_posttime);
  const std::int32_t extcam = svc_.extcam_present();
  if (extcam == 2) p.r_posttime = std::max(p.r_posttime, static_cast<float>(p.extcam_extra) * tick);
  if (extcam != 0 && atend && p.r_fps != 0.0f) {
    const float posthold = m.f32(mvd::r_posthold);
    const float n = std::trunc(r.cam_ramp ? (posthold == 0.0f ? kRollOnFrames : posthold) : posthold);
    p.extcam_stoptick = static_cast<std::int16_t>(std::clamp(std::trunc(std::fabs(n / p.r_fps) / tick), 0.0f, 32767.0f));
    float run_on = n / p.r_fps;
    if (extcam == 2) run_on += static_cast<float>(p.extcam_extra) * tick;
    p.r_posttime = std::max(p.r_posttime, run_on);
    r.cam_ramp = 0;
  } else {
    p.extcam_stoptick = 0;
  }
  r.r_postticks = roundtoticks(p.r_posttime, tick);

  p.r_triggerticks = 0.0f;
  float first = 0.0f, last = 0.0f;
  if (atend && r.r_runstate == R_RUNN && speed != 0.0f && svc_.trigger_frames(first, last)) {
    if (r.r_etime == 0.0f) {
      p.r_triggerticks = std::fabs(first - static_cast<float>(m.i32(mvd::r_startframe))) / speed / tick + 6.0f;
    } else if (r.r_etime == 1.0f) {
      const float d = std::fabs(last) - static_cast<float>(m.i32(mvd::r_endframe));
      p.r_triggerticks = d > 0.0f ? d / (tick * speed) + 2.0f : 0.0f;
    }
  }
  r.r_postticks = to_counts(std::trunc(std::max(static_cast<float>(r.r_postticks), p.r_triggerticks)), r.r_postticks);
  return 1;
}

void Planner::zerostop() {
  s_.plan.zerostopflag = 1;
  (void)ComputeStop(0, 1);
  s_.plan.zerostopflag = 0;
}

float Planner::postroll(int axis, int atend) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  const MoveRecord& m = s_.rec.move;
  if (!s_.axes.valid_axis(axis) || p.r_fps == 0.0f) return 0.0f;
  const auto i = static_cast<std::size_t>(axis);
  const Axisdata& ax = s_.axes.axis[i];
  const float S = ax.display_scale;
  const float A = ax.max_acceleration;
  const float D = ax.ramp_520;
  const float tick = ticktime();
  p.postcurve[i].reset();
  if (!(S != 0.0f) || !std::isfinite(S) || !(A > 0.0f)) {
    logmsg("R: Camera axis %d has no scale or acceleration for its stop\n", axis + 1);
    return 0.0f;
  }
  float pf = static_cast<float>(s_.axes.cmd(axis)) * S;
  const float v = histvel(axis) * S;
  const float a = histacc(axis) * S;
  if (v == 0.0f && a == 0.0f) {
    if (!p.fpdstop && !p.fpdstop2) return 0.0f;
    const float off = std::fabs(pf - std::trunc(pf));
    if (off < 0.0001f || off > 0.999f) return 0.0f;
  }
  const float R = v * v / (2.0f * A);
  float phi = std::fabs(std::fmod(pf, 1.0f));
  if (pf * v < 0.0f) phi = 1.0f - phi;
  const float framerate = m.f32(mvd::r_framerate);
  const float minramp = ax.camera_ramp[0];
  float target = 0.0f;
  float t = 0.0f;
  if (p.fpdstop) {
    target = p.r_fps > 0.0f ? pf + 0.5f : pf - 0.5f;
    t = std::sqrt(2.0f / A);
    p.fpdstop = 0;
  } else if ((1.0f - phi) + D <= R || (atend && minramp != 0.0f)) {
    float rr = (atend && minramp > R) ? minramp : R;
    if (atend && m.i32(mvd::r_varimode) == 0 && r.vtr_mode == 0 && !r.cam_ramp && r.r_runstate != R_CRUN) {
      pf = std::trunc(pf);
      rr = std::trunc(rr + 0.95f);
    }
    target = std::trunc(pf + (v <= 0.0f ? -rr : rr) + 0.95f);
    // A camera that stands has no speed to share the distance with: it takes
    // the time a rest-to-rest move at its acceleration needs.
    t = v != 0.0f ? std::fabs((target - pf) * 2.0f / v) : 2.0f * std::sqrt(std::fabs(target - pf) / A);
  } else {
    const float w = std::trunc(pf);
    const bool ahead = phi > D - R;
    if (pf >= 0.0f && v >= 0.0f) target = ahead ? w + 1.0f : w;
    else if (pf >= 0.0f) target = ahead ? w : w + 1.0f;
    else if (v >= 0.0f) target = ahead ? w : w - 1.0f;  // the boundary behind a negative frame
    else target = ahead ? w - 1.0f : w;
    const float fr = framerate != 0.0f ? std::fabs(framerate) : std::fabs(p.r_fps);
    t = std::max({std::fabs(2.0f * v / A), std::fabs(D / fr), std::fabs((target - pf) / fr)});
  }
  if (!std::isfinite(t) || !std::isfinite(target)) {
    logmsg("R: Camera axis %d stop is no number\n", axis + 1);
    return 0.0f;
  }
  (void)roundtoticks(t, tick);
  const float posthold = m.f32(mvd::r_posthold);
  RollRecord& roll = p.postroll[i];
  float h = 0.0f;
  if ((posthold == 0.0f && !r.cam_ramp) || !atend) {
    roll = RollRecord{t, pf / S, v / S, a / S, target / S, 0.0f, 0.0f};
    p.postcurve[i] = cseg_append(0.0f, t, roll.startpos, roll.startvel, roll.startacc, roll.endpos, 0.0f, 0.0f);
  } else {
    const float n = std::trunc(posthold == 0.0f ? kRollOnFrames : posthold);
    const std::int32_t varimode = m.i32(mvd::r_varimode);
    p.r_camfps = (varimode == 0 || varimode == 9) ? p.r_fps : svc_.varicamspeed(s_, r.r_etime, p.r_fps);
    h = std::fabs(n / p.r_camfps);
    float dshift = 0.0f;
    if (std::fabs(D) >= std::fabs(p.r_camfps * p.r_camfps / (2.0f * A))) {
      dbgmsg("Z: Ending postroll earlier at slow speed\n");
      h -= std::fabs(D / p.r_camfps);
      t = 2.0f * std::fabs(D / p.r_camfps);
      dshift = D;
    }
    const float from = (pf + (n - dshift) * sgn(p.r_fps)) / S;
    const float to = (target + n * sgn(p.r_camfps)) / S;
    roll = RollRecord{t, from, v / S, a / S, to, 0.0f, 0.0f};
    CsegChain hold = cseg_new(0.0f, h, pf / S, p.r_camfps / S, 0.0f, 0.0f);
    if (hold) (void)cseg_append(h, h + t, from, v / S, a / S, to, 0.0f, 0.0f, hold.get());
    p.postcurve[i] = std::move(hold);
  }
  r.cam_ramp = 0;
  r.r_postticks = to_counts(std::trunc((t + h) / tick), r.r_postticks);
  return t + h;
}

void Planner::stopcamera(int axis) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  if (!s_.axes.valid_axis(axis)) return;
  const auto i = static_cast<std::size_t>(axis);
  (void)postroll(axis, 0);
  const float c = r.r_runstate == R_RUNN ? r.r_movetime : 1.0f;
  const auto now = static_cast<float>(r.r_rtime);
  cseg* seg = p.movecurve[i].get();
  while (seg != nullptr && !(now >= seg->start && now <= seg->end)) seg = seg->next;
  if (seg == nullptr || c == 0.0f) return;
  const RollRecord& roll = p.postroll[i];
  seg->end = now;
  (void)p.movecurve[i].split_after(seg);
  (void)cseg_append(now, now + roll.time / c, roll.startpos, roll.startvel * c, roll.startacc, roll.endpos, 0.0f, 0.0f,
                    seg);
  evals_.clear_cache(axis);
  svc_.clear_axis_cache(axis);
  const double ds = s_.axes.axis[i].display_scale;
  logmsg("Z: Stop camera during the move %d \n", axis);
  logmsg("Z: Time %6.3f Vel %6.3f Acc %6.3f\n", static_cast<double>(roll.time), roll.startvel * ds,
         roll.startacc * ds);
  logmsg("Z: Now %6.3f Stop %6.3f \n", roll.startpos * ds, roll.endpos * ds);
}

}  // namespace tavix::root
