// Move planning: the post-roll of every axis from the move's end, the
// pre-roll of every axis up to the move's start, triggers and VTRs, then the
// go-to to the pre-roll's start.

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/core/state/time_base.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {

namespace {

// Guards divisors: zero is refused along with NaN and infinity.
bool usable(float v) { return std::isfinite(v) && v != 0.0f; }

MimicTableView mimic_table(const AxisTables& t) { return {t.mimic_state.data(), t.mimic_state.size()}; }

}  // namespace

// Evaluates the axis at normalised move time t, in counts. When the evaluator has no value, the
// axis's current demand stands in, so all samples of such an axis are equal and it shows no
// velocity.
std::int32_t Planner::move_position(int axis, double t) {
  const std::optional<std::int32_t> v = evals_.evaluate(s_.axes.move_eval[static_cast<std::size_t>(axis)], axis, t, s_.axes);
  return v ? *v : s_.axes.cmd(axis);
}

// Fills out[0..3] with axis positions at t0 and three successive steps of dt, both in fractions of
// the move (0 to 1). A negative dt walks a reversed move. Returns false, with E_TIMES raised,
// before writing to out if the start or step is not finite.
bool Planner::samplepositions(double t0, double dt, SampleBlock& out) {
  const MoveRecord& m = s_.rec.move;
  const std::int32_t varimode = m.i32(mvd::r_varimode);
  const bool tracking = m.i32(mvd::target_tracking) != 0;
  // The variable-speed step: move time per tick at the camera speed at t.
  auto speed_step = [&](double t, double fallback) {
    const RunStateVars& r = s_.run;
    const float fps = s_.plan.r_fps;
    if (r.r_moveticks <= 0 || !usable(fps)) return fallback;
    // The sign follows etime - stime, so reversed moves step backwards. From 0 to 1 in 100 ticks,
    // with a speed of 12 against an fps of 24, the step is 1 / 100 * 12 / 24 = 0.005.
    const double step = (static_cast<double>(r.r_etime) - r.r_stime) / r.r_moveticks *
                        svc_.varicamspeed(s_, t, fps) / fps;
    return std::isfinite(step) ? step : fallback;
  };
  // Mode 9 takes its step from the start speed once and keeps it; modes 1 to 4 work it out again
  // after each sample below.
  if ((varimode >= 1 && varimode <= 4) || varimode == 9) dt = speed_step(t0, dt);
  if (!std::isfinite(t0) || !std::isfinite(dt)) {
    raise(E_TIMES);
    return false;
  }
  double t = t0;
  for (std::size_t k = 0; k < 4; ++k) {
    // Steps that run past either end of the move repeat the end position instead of evaluating
    // outside it.
    t = std::clamp(t, 0.0, 1.0);
    if (tracking) svc_.ttruntime(s_, t);
    for (int a = 0; a < s_.axes.naxes; ++a) out[k][static_cast<std::size_t>(a)] = static_cast<float>(move_position(a, t));
    if (varimode >= 1 && varimode <= 4) dt = speed_step(t + dt, dt);
    t += dt;
  }
  return true;
}

// Velocity in counts per second from the last three demands, newest first. It needs a demand
// history that is one tick apart.
float Planner::histvel(int axis) const {
  const AxisTables& t = s_.axes;
  return bdiff_vel(static_cast<float>(t.cmd(axis, 0)), static_cast<float>(t.cmd(axis, 1)),
                   static_cast<float>(t.cmd(axis, 2)), ticktime());
}

float Planner::histacc(int axis) const {
  const AxisTables& t = s_.axes;
  return bdiff_acc(static_cast<float>(t.cmd(axis, 0)), static_cast<float>(t.cmd(axis, 1)),
                   static_cast<float>(t.cmd(axis, 2)), static_cast<float>(t.cmd(axis, 3)), ticktime());
}

// Drops the roll and go-to curves before a new plan. The go-to cache is cleared with them, because
// its pointers would otherwise outlast the segments they were taken from.
void Planner::freerollcurves() {
  PlanState& p = s_.plan;
  cseg_freeall(p.precurve.data(), kPlanAxes);
  cseg_freeall(p.postcurve.data(), kPlanAxes);
  cseg_freeall(p.gotocurve.data(), kPlanAxes);
  p.goto_cache.fill(nullptr);
}

// Tells whether plan_postroll samples and decelerates this axis. The mimic input type is tested as
// a bit, the other types by equality, and any nonzero hold excludes the axis.
bool Planner::axis_rolls_at_end(int axis) const {
  const auto i = static_cast<std::size_t>(axis);
  const std::int32_t type = s_.axes.axis[i].type;
  if (type == 0 || type == kTypeCamera || type == 256 || (type & kTypeMimicInput)) return false;
  if (ismim14(static_cast<std::int16_t>(axis), mimic_table(s_.axes))) return false;
  return s_.plan.axhold[i] == 0;
}

// Samples the last four tick positions of the move, derives each axis's end velocity and
// acceleration from them, and builds a curve that brings it to rest. Axes may stop at different
// times; the longest sets the post-roll time.
void Planner::plan_postroll() {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  const float tick = ticktime();
  const bool forward = r.r_stime < r.r_etime;
  const std::int32_t varimode = s_.rec.move.i32(mvd::r_varimode);
  const bool tracking = s_.rec.move.i32(mvd::target_tracking) != 0;
  double t = r.r_etime;
  for (std::size_t k = 0; k < 4; ++k) {
    if (k > 0) {
      // One tick as a fraction of the move: 0.02 s in a 2 s move is 0.01.
      double step = static_cast<double>(tick) / r.r_movetime;
      if (varimode != 0 && r.r_moveticks > 0 && usable(p.r_fps)) {
        const double s = svc_.varicamspeed(s_, t, p.r_fps);
        const double vstep = (static_cast<double>(r.r_etime) - r.r_stime) / r.r_moveticks * s / p.r_fps;
        // vstep is negative on a reversed move. Negating it keeps step positive, as the direction
        // is applied separately below.
        if (std::isfinite(vstep)) step = forward ? vstep : -vstep;
      }
      // Walks from the end back into the move, so sample 0 is the newest, the order in which
      // histvel also feeds the backward differences.
      t = forward ? t - step : t + step;
    }
    t = std::clamp(t, 0.0, 1.0);
    if (tracking) svc_.ttruntime(s_, t);
    for (int a = 0; a < s_.axes.naxes; ++a) {
      if (axis_rolls_at_end(a)) p.end_samples[k][static_cast<std::size_t>(a)] = static_cast<float>(move_position(a, t));
    }
  }
  cseg_freeall(p.postcurve.data(), kPlanAxes);
  const std::int32_t poststyle = s_.rec.move.i32(mvd::postroll_style);
  float longest = 0.0f;
  for (int a = 0; a < s_.axes.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    RollRecord& roll = p.postroll[i];
    roll = RollRecord{};
    if (!axis_rolls_at_end(a)) continue;
    const Axisdata& ax = s_.axes.axis[i];
    const float p0 = p.end_samples[0][i], p1 = p.end_samples[1][i];
    const float p2 = p.end_samples[2][i], p3 = p.end_samples[3][i];
    const float v = bdiff_vel(p0, p1, p2, tick);
    const float acc = bdiff_acc(p0, p1, p2, p3, tick);
    // Acceleration limit in counts per second squared, to match v, which comes from positions in
    // counts.
    const float k = ax.max_acceleration / ax.display_scale * ax.postroll_factor;
    float time = 0.0f;
    // Written as !(k > 0) so that NaN is refused too. The record keeps zero time, so no curve is
    // built for the axis.
    if (!(k > 0.0f) || !std::isfinite(k) || !std::isfinite(v)) {
      // No deceleration to plan with: the axis gets no post-roll.
      if (v != 0.0f) logmsg("R: Axis %d has no acceleration for its post-roll\n", a + 1);
      roll.startpos = roll.endpos = p0;
      continue;
    }
    // Four times v / k, at least 0.5 s, then up to whole ticks with one tick added even when it
    // already fits. With v = k = 100 and a 0.02 s tick, 4 s becomes 201 ticks, 4.02 s.
    time = 4.0f * std::fabs(v / k);
    if (time > 0.0f && time < tick) time = tick;
    if (time != 0.0f) {
      if (time < 0.5f) time = 0.5f;
      time = std::trunc(time / tick + 1.0f) * tick;
    }
    float endpos = p0;
    // Below style 2 the axis overshoots and returns to the move's end position. From style 2 it
    // stops further on, in half the time, at the distance covered at half speed on average: 100
    // counts/s over 2.01 s ends 100.5 counts beyond.
    if (poststyle >= 2) {
      time /= 2.0f;
      endpos = p0 + v * time / 2.0f;
    }
    roll = RollRecord{time, p0, v, acc, endpos, 0.0f, 0.0f};
    longest = std::max(longest, time);
    const float ds = ax.display_scale;
    if (time > 4.0f && std::fabs(v * ds) > 10.0f) {
      logmsg("R: Pst %d v %4.3f a %4.3f ep0 %4.3f ep1 %4.3f ep2 %4.3f ep3 %4.3f \n", a, static_cast<double>(v * ds),
             static_cast<double>(acc * ds), static_cast<double>(p0 * ds), static_cast<double>(p1 * ds),
             static_cast<double>(p2 * ds), static_cast<double>(p3 * ds));
    }
  }
  for (int a = 0; a < s_.axes.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const RollRecord& roll = p.postroll[i];
    if (a == s_.camaxis() || roll.time == 0.0f) continue;
    // Time 0 is the end of the move. Starting with the move's own velocity and acceleration avoids
    // a jump where the curves join.
    p.postcurve[i] = cseg_append(0.0f, roll.time, roll.startpos, roll.startvel, roll.startacc, roll.endpos, 0.0f, 0.0f);
    if (!p.postcurve[i]) raise(E_NOMEMORY);
  }
  p.r_posttime = longest;
  r.r_postticks = roundtoticks(p.r_posttime, tick);
  s_.rec.move.set_f32(mvd::r_posttimeout, p.r_posttime);
}

// Plans post-roll, then pre-roll, then go-to. The order matters: the end tracking set must be
// selected while the post-roll is sampled and the start set before the pre-roll, and the go-to may
// aim at the pre-roll's start.
void Planner::planmove(int goto_flag) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  const MoveRecord& m = s_.rec.move;
  freerollcurves();
  p.r_posttime = 0.0f;
  p.r_pretime = 0.0f;
  if (r.r_stime != r.r_etime) {
    if (std::fabs(r.r_stime - r.r_etime) < 0.001f) {
      logmsg("R: Not stepping from start %6.4f to end %6.4f Should be a step? \n", static_cast<double>(r.r_stime),
             static_cast<double>(r.r_etime));
    }
    svc_.tt_use_end_set(s_);
    plan_postroll();
  }
  svc_.tt_use_start_set(s_);
  // A move with equal start and end times has no rolls, only the go-to.
  if (r.r_stime == r.r_etime) {
    r.r_postticks = 0;
    r.r_preticks = 0;
  } else {
    // Frames per second used to turn trigger frames into ticks: 48 frames in 2 s give 24.
    // Speed-varying modes use the speed at the start instead.
    float f = m.f32(mvd::r_moveframes) / r.r_movetime;
    const std::int32_t varimode = m.i32(mvd::r_varimode);
    if (varimode == 0 || varimode == 9) {
      p.r_camfps = p.r_fps;
    } else {
      p.r_camfps = svc_.varicamspeed(s_, r.r_stime, p.r_fps);
      f = p.r_camfps;
    }
    // Must come before the triggers, which can only raise the tick count set here.
    planpreroll();
    plan_triggers_and_vtrs(f);
    p.r_extticks = 0;
  }
  int mode = kGotoMoveStart;
  // Only styles from 2 up start the pre-roll away from the move's start; in the others both
  // positions are the same.
  if (goto_flag == 0 && m.i32(mvd::preroll_style) >= 2 && r.r_stime != r.r_etime) mode = kGotoPrerollStart;
  computegoto(mode, -1);
}

void Planner::plan_triggers_and_vtrs(float f) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  const MoveRecord& m = s_.rec.move;
  const float tick = ticktime();
  p.r_triggerticks = 0.0f;
  float first = 0.0f, last = 0.0f;
  if (usable(f) && svc_.trigger_frames(first, last)) {
    if (r.r_stime == 0.0f) {
      // Frames over frames per second over tick length: 12 frames at 24 with a 0.02 s tick are 25
      // ticks. Starts other than exactly 0 or 1 ask for no trigger ticks.
      p.r_triggerticks = std::fabs(first - static_cast<float>(m.i32(mvd::r_startframe))) / f / tick;
    } else if (r.r_stime == 1.0f) {
      const float d = std::fabs(last) - static_cast<float>(m.i32(mvd::r_endframe));
      p.r_triggerticks = d > 0.0f ? d / f / tick + 2.0f : 0.0f;
    }
  }
  r.r_preticks = to_counts(std::max(static_cast<float>(r.r_preticks), p.r_triggerticks), r.r_preticks);
  if (svc_.vtr_on(0) || svc_.vtr_on(1)) {
    std::int32_t mm = 0, xx = 0;
    svc_.vtr_preroll_params(mm, xx);
    p.r_vtrpreticks = r.r_preticks < 2 * mm ? mm + xx : xx + r.r_preticks;
    // Cleared once before the loop, so a match on one VTR cannot hide a mismatch on the other.
    p.vtr_mismatch = 0;
    for (int v = 0; v < 2; ++v) {
      if (!svc_.vtr_on(v)) continue;
      svc_.vtr_setpreroll(v, p.r_vtrpreticks / 2);
      if (!svc_.vtr_in_point_matches(v, p.r_vtrpreticks / 2)) p.vtr_mismatch = 1;
    }
  }
}

// Measures each axis's velocity and acceleration at the move's start, picks a run-up time from its
// acceleration limit, and builds curves that end at time 0 with exactly that motion. The camera
// goes through cameramove, and the longer time wins.
void Planner::planpreroll() {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  MoveRecord& m = s_.rec.move;
  const float tick = ticktime();
  p.r_pretime = 0.0f;
  int longest = 0;
  int camera = -1;
  r.r_runtime = r.r_movetime;
  double dt = static_cast<double>(tick) / r.r_movetime;
  if (r.r_etime <= r.r_stime) dt = -dt;
  SampleBlock samples{};
  if (!samplepositions(r.r_stime, dt, samples)) return;
  const std::int32_t prestyle = m.i32(mvd::preroll_style);
  // Samples follow the running direction, so velocity is divided by the step's size; a signed step
  // would flip it on reversed moves.
  const double adt = std::fabs(dt);
  for (int a = 0; a < s_.axes.naxes && p.replystatus == 0; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& ax = s_.axes.axis[i];
    RollRecord& roll = p.preroll[i];
    roll = RollRecord{};
    const std::int32_t type = ax.type;
    if (type == kTypeCamera) {
      camera = a;
      roll.startpos = roll.endpos = static_cast<float>(s_.axes.cmd(a));
      continue;
    }
    if (type == kTypeFdx || type == kTypeMimicInput || type == 256 || p.axhold[i] == 1 ||
        s_.axes.mimic_state[i] == 1) {
      p.precurve[i].reset();
      continue;
    }
    if (type == 0) continue;
    const float p0 = samples[0][i], p1 = samples[1][i], p2 = samples[2][i], p3 = samples[3][i];
    const float S = ax.display_scale;
    const float A = ax.max_acceleration * ax.preroll_factor;
    roll.startpos = roll.endpos = p0;
    if (!(A > 0.0f) || !usable(S) || !std::isfinite(A)) {
      // Nothing to accelerate with: the axis gets no pre-roll.
      if (p0 != p1 || p1 != p2) logmsg("R: Axis %d has no acceleration for its pre-roll\n", a + 1);
      continue;
    }
    // One-sided difference into the move, scaled to user units per second. Samples 0, 10, 20 with
    // adt 0.01, scale 1 and a 2 s move give 20 / 0.02 / 2 = 500.
    float v = static_cast<float>((4.0 * p1 - 3.0 * p0 - p2) / (2.0 * adt)) * S / r.r_movetime;
    float acc = static_cast<float>((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) / (dt * dt)) * S / (r.r_movetime * r.r_movetime);
    float t = 4.0f * std::fabs(v / A);
    // Less than a tick of run-up counts as none, and the axis gets no curve.
    if (t < tick) t = 0.0f;
    if (t != 0.0f) t = std::max(std::trunc(t / tick + 1.0f) * tick, 0.5f);
    // Back to counts, the unit of the roll record and curves; the time above needed user units to
    // match A.
    v /= S;
    acc /= S;
    if (!std::isfinite(t) || !std::isfinite(v) || !std::isfinite(acc)) {
      logmsg("R: Axis %d pre-roll is no number\n", a + 1);
      raise(E_BADMOVE);
      continue;
    }
    if (prestyle >= 2) {
      t /= 2.0f;
      // Starts back by the distance covered at half speed on average: 500 counts/s over 1.01 s is
      // 252.5 counts before the move's start.
      roll.startpos = p0 - v * t / 2.0f;
    }
    roll.endvel = v;
    roll.endacc = acc;
    roll.time = t;
    if (t > p.r_pretime) {
      p.r_pretime = t;
      longest = a;
    }
  }
  float camtime = cameramove(camera);
  roundtoticks(camtime, tick);
  p.r_campreticks = to_counts(camtime / tick, 0);
  // Taken before the camera or the minimum can lengthen r_pretime, so this and r_pretimeout
  // describe the axes alone.
  p.r_movepreticks = to_counts(p.r_pretime / tick, 0);
  m.set_f32(mvd::r_pretimeout, p.r_pretime);
  for (int a = 0; a < s_.axes.naxes && p.replystatus == 0; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const RollRecord& roll = p.preroll[i];
    if (a == camera || roll.time == 0.0f) continue;
    // Style 0 spreads every curve over the longest axis time; other styles start each axis late.
    // With a longest of 2 s, a 0.5 s axis starts at -2 or at -0.5.
    const float from = prestyle != 0 ? -roll.time : -p.r_pretime;
    p.precurve[i] = cseg_append(from, 0.0f, roll.startpos, 0.0f, 0.0f, roll.endpos, roll.endvel, roll.endacc);
    if (!p.precurve[i]) raise(E_NOMEMORY);
    if (a == longest && m.i32(mvd::r_prelog)) {
      logmsg("Z: Longest pre axis %d start vel %6.3f acc %6.3f\n", a, static_cast<double>(roll.startvel),
             static_cast<double>(roll.startacc));
    }
  }
  if (camtime > p.r_pretime) p.r_pretime = camtime;
  const float minpre = m.f32(mvd::r_minpre);
  const float framerate = m.f32(mvd::r_framerate);
  // The minimum is in frames and can only lengthen the pre-roll. At 25 frames per second, 2.02 s
  // needs 50.5 frames: a minimum of 40 is just logged, 75 gives 3 s. The curves are already built
  // and keep their times.
  if (minpre != 0.0f && !is_blank_value(minpre)) {
    const float required = std::fabs(p.r_pretime * framerate);
    if (required > minpre) {
      logmsg("W: Minimum preroll %4.3f is less than required %4.3f frames\n", static_cast<double>(minpre),
             static_cast<double>(required));
    } else {
      logmsg("Enforcing minimum preroll of %4.3f frames\n", static_cast<double>(minpre));
      if (framerate != 0.0f) p.r_pretime = std::fabs(minpre / framerate);
    }
  }
  r.r_preticks = roundtoticks(p.r_pretime, tick);
  if (m.i32(mvd::r_prelog)) {
    const RollRecord& lr = p.preroll[static_cast<std::size_t>(longest)];
    const double ds = s_.axes.naxes > 0 ? s_.axes.axis[static_cast<std::size_t>(longest)].display_scale : 0.0;
    logmsg("Z: Largest preroll axis is %d ticks %d %6.3f\n", longest, r.r_preticks, static_cast<double>(p.r_pretime));
    logmsg("Z: Preroll ticks L:%d, Time %6.3f\n", r.r_preticks, static_cast<double>(p.r_pretime));
    logmsg("Z: Start %6.3f  Vel %6.3f \n", lr.startpos * ds, lr.endvel * ds);
  }
}

}  // namespace tavix::root
