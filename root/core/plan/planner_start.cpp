// Starting a planned move: the run clock set to the start of the pre-roll
// and the first run state chosen; a camera already rolling re-planned so the
// move starts on a frame boundary; the camera run up to speed during a go-to
// or a shoot; one more mimic axis joining a mimic go-to. Tick thread,
// between ticks.
//
// Units: positions in counts (frames / Display Scale for the camera), the
// pre-roll clock in seconds up to 0, the move clock in move time (0..1).

#include <algorithm>
#include <cmath>

#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_rules.h"
#include "root/core/state/time_base.h"

namespace tavix::root {

using namespace rs;  // NOLINT: the run states read best unqualified here

namespace {

// Whole frames the camera's lead may search before it gives up (a camera
// scale or speed that makes no progress would otherwise loop for ever).
constexpr int kMaxLeadFrames = 1000000;

// The move record word that reports the pre-roll ticks of this start.
constexpr std::size_t kReportedPreticks = mvd::preroll_ticks_after_sync;

float sgn(float v) { return v < 0.0f ? -1.0f : 1.0f; }

}  // namespace

void Planner::startmove() {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  MoveRecord& m = s_.rec.move;
  AxisTables& t = s_.axes;
  const float tick = ticktime();
  const int cam = s_.camaxis();
  const bool has_cam = t.valid_axis(cam);
  const std::int32_t loglevel = m.i32(mvd::log_level);

  if (r.r_runstate == R_CPRE) {
    const float n = std::trunc(std::max(static_cast<float>(p.r_movepreticks), p.r_triggerticks));
    double lead = 0.0;
    if (!has_cam) {
      const float ticks = std::max(n, static_cast<float>(p.r_campreticks));
      if (m.i32(mvd::camaxon) == 0 || r.vtr_mode == 0) {
        dbgmsg("Z: Start move no sync cam ticks %d Move ticks %d \n", p.r_campreticks, p.r_movepreticks);
        lead = ticks * static_cast<double>(tick);
      } else if (p.r_camfps != 0.0f) {
        const double x = p.r_camfps * r.r_rtime;
        lead = std::fabs(x - std::trunc(x)) / p.r_camfps + std::trunc(ticks * tick * p.r_camfps + 1.0) / p.r_camfps;
        if (m.i32(mvd::r_prelog)) {
          logmsg("Z: Ext Cam rlng. adj r_rtime %5.4f runin %5.4f\n", r.r_rtime, static_cast<double>(ticks * tick));
        }
      }
      setevaluators(s_, EvalKind::Preroll);
    } else {
      const auto i = static_cast<std::size_t>(cam);
      const Axisdata& ax = t.axis[i];
      const float scale = ax.internal_scale;  // frames per count
      const auto c = static_cast<float>(t.cmd(cam));
      const float fps = p.r_fps;
      if (scale != 0.0f && std::isfinite(scale) && fps != 0.0f) {
        const float pp = std::trunc(c * scale);
        float frame = fps > 0.0f ? (c > 0.0f ? pp + 1.0f : pp) : (c > 0.0f ? pp : pp - 1.0f);
        if (m.i32(mvd::r_prelog)) {
          logmsg("Z: Tickshoot Int rolling Campos %d Curr frame %6.3f Next_frame %d\n", static_cast<int>(c),
                 static_cast<double>(c * scale), static_cast<int>(frame));
        }
        const float speed = fps / scale;  // counts per second
        auto time_to = [&](float f) { return std::fabs((f / scale - c) / speed); };
        for (int k = 0; k < kMaxLeadFrames && time_to(frame) < n * tick; ++k) frame += sgn(fps);
        lead = time_to(frame);
        r.r_preticks = to_counts(std::trunc(lead / tick), 0);
        p.precurve[i].reset();
        p.movecurve[i].reset();
        evals_.clear_cache(cam);
        svc_.clear_axis_cache(cam);
        p.precurve[i] = cseg_new(static_cast<float>(-lead), static_cast<float>(lead), c, speed, 0.0f, 0.0f);
        const auto at_zero = static_cast<float>(c + lead * speed);
        setevaluators(s_, EvalKind::Preroll);
        // The move: the same speed on the move clock, on from where the
        // pre-roll ends at time 0.
        const float span = std::fabs(r.r_etime - r.r_stime);
        const bool forward = r.r_etime >= r.r_stime;
        const float v = speed * r.r_movetime * (forward ? 1.0f : -1.0f);
        const float from = std::min(r.r_stime, r.r_etime);
        const float at_from = forward ? at_zero : at_zero - v * span;
        p.movecurve[i] = cseg_new(from, span, at_from, v, 0.0f, 0.0f);
      } else {
        logmsg("R: Camera axis %d has no scale or speed to roll into the move\n", cam + 1);
        setevaluators(s_, EvalKind::Preroll);
      }
    }
    r.ncycles = 0;
    r.r_rtime_base = static_cast<float>(-lead);
    r.r_rtime = r.r_rtime_base;
    r.cam_ramp = 1;
    r.r_runstate = R_PRER;
    return;
  }

  const std::int32_t extcam = svc_.extcam_present();
  const std::int16_t camaxon = static_cast<std::int16_t>(m.i32(mvd::camaxon));
  if (r.r_preticks < 1 && r.vtr_mode == 0 && extcam == 0) {
    t.active_eval = t.move_eval;
    r.r_rtime_base = r.r_stime;
    r.r_rtime = r.r_rtime_base;
    r.ncycles = 0;
    r.r_timeinc = r.r_moveticks > 0 ? (static_cast<double>(r.r_etime) - r.r_stime) / r.r_moveticks : 0.0;
    r.r_timeinc2 = r.r_timeinc;
    devices().ext_camera.setextcamrun(1);
    r.r_runstate = R_RUNN;
    m.set_i32(kReportedPreticks, 0);
  } else {
    setevaluators(s_, EvalKind::Preroll);
    r.r_rtime_base = static_cast<float>(-r.r_preticks * static_cast<double>(tick));
    r.r_rtime = r.r_rtime_base;
    r.ncycles = 0;
    r.r_timeinc = tick;
    r.r_timeinc2 = tick;
    if (loglevel > 3) logmsg("Z: r_rtime is %4.3f, r_preticks is %d\n", r.r_rtime, r.r_preticks);
    std::int32_t reported = r.r_preticks;
    if (camaxon != 0 && r.vtr_mode == 1) {
      // The clock waits far before the start until sync locks (the external
      // camera's ramp and sync frames belong to its own code: none here).
      r.r_runstate = R_SYNC;
      r.r_rtime -= 100.0;
      r.r_rtime_base = static_cast<float>(r.r_rtime);
      devices().ext_camera.setextcamrun(1);
    } else if (r.vtr_mode == 2 || r.vtr_mode == 3) {
      r.r_runstate = R_VSYN;
      r.vtr_sync_offset = -1;
      r.r_rtime_base = static_cast<float>(-p.r_vtrpreticks * static_cast<double>(tick));
      r.r_rtime = r.r_rtime_base;
      if (r.vtr_mode == 2) {
        devices().vtrs.vtr_play(0);
        dbgmsg("Z: VTR time starts at %6.3f %d \n", r.r_rtime, p.r_vtrpreticks);
      } else {
        logmsg("Z: VTR Sync Tape speed %4.3f\n", static_cast<double>(p.r_camfps));
      }
      reported = -p.r_vtrpreticks;
    } else if (extcam != 0 && camaxon != 0) {
      r.r_runstate = R_PRER;
      const auto n = to_counts(std::trunc(std::fabs(r.r_rtime / tick)), 0);
      r.r_rtime_base = static_cast<float>(-n * r.r_timeinc);
      r.r_rtime = r.r_rtime_base;
      r.r_preticks = n;
      reported = n;
      devices().ext_camera.setextcamrun(1);
    } else {
      r.r_runstate = R_PRER;
    }
    m.set_i32(kReportedPreticks, reported);
  }
  r.run_timescale = r.r_movetime;
}

void Planner::runcameraduringgoto(int axis) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  AxisTables& t = s_.axes;
  if (!t.valid_axis(axis)) return;
  const auto i = static_cast<std::size_t>(axis);
  const Axisdata& ax = t.axis[i];
  const float S = ax.display_scale;
  const float D = ax.ramp_520;
  const float B = ax.ramp_524;
  const float A = ax.max_acceleration;
  const float fps = p.r_fps;
  if (!(A > 0.0f) || fps == 0.0f || S == 0.0f || !std::isfinite(S)) {
    logmsg("R: Camera axis %d has no speed, scale or acceleration to run with\n", axis + 1);
    return;
  }
  float G = B + D;
  const float R = std::fabs(fps * fps / (2.0f * A));
  bool covered = false;
  if (R > std::fabs(D)) {
    G = std::trunc(R + 0.95f);
  } else {
    covered = true;
  }
  if (!(G > 0.0f)) G = 1.0f;  // a ramp needs ground to cover
  const float ramp_acc = fps * fps / (2.0f * G);
  const float T = std::fabs(fps) / ramp_acc;
  // The camera turns the way the run goes.
  const float dir = sgn(fps);
  const auto c = static_cast<float>(t.cmd(axis));
  const float V = fps / S;
  if (r.r_runstate == R_RUNN) {
    const float mt = r.r_movetime;
    if (mt == 0.0f) return;
    const auto mm = static_cast<float>(mt * r.r_rtime + T);
    float u = std::trunc(mm * fps + 1.0f) / fps / mt;
    if (covered) u += T / fps / mt;
    CsegChain chain = cseg_append(u - T / mt, u, c, 0.0f, 0.0f, c + dir * G / S, V * mt, 0.0f);
    if (chain) {
      CsegChain run = cseg_new(u, r.r_etime - u, c + dir * G / S, V * mt, 0.0f, 0.0f);
      (void)chain.append(std::move(run));
    }
    p.movecurve[i] = std::move(chain);
    evals_.clear_cache(axis);
    svc_.clear_axis_cache(axis);
    return;
  }
  logmsg("Z: Run the camera during a goto\n");
  if (p.gotocurve[i]) {
    logmsg("Z: Oddly enough the camera already has a goto?\n");
    p.gotocurve[i].reset();
    p.goto_cache[i] = nullptr;
  }
  const auto now = static_cast<float>(r.r_rtime);
  if (2.0f * T > r.r_gotolen - now) {
    logmsg("Z: Not enough time to get up to speed and then stop!\n");
    return;
  }
  const float K = std::trunc(std::fabs(fps) * (r.r_gotolen - now - 2.0f * T));
  const float C = std::fabs(K / fps);
  const float up = c + dir * G / S;
  const float down = up + dir * K / S;
  CsegChain chain = cseg_append(now, now + T, c, 0.0f, 0.0f, up, V, 0.0f);
  if (chain) {
    cseg* run = cseg_append(now + T, now + T + C, up, V, 0.0f, down, V, 0.0f, chain.get());
    if (run) (void)cseg_append(now + T + C, now + 2.0f * T + C, down, V, 0.0f, down + dir * G / S, 0.0f, 0.0f, run);
  }
  p.gotocurve[i] = std::move(chain);
  p.goto_cache[i] = nullptr;
  logmsg("Z: Created the move %d  %d gotopos %d\n", axis, static_cast<int>(c), p.gotoposns[i]);
  logmsg("Z: It starts %4.3f ramp to %4.3f, lasts to %4.3f and slows %4.3f r_gotolen %4.3f\n",
         static_cast<double>(now), static_cast<double>(now + T), static_cast<double>(now + T + C),
         static_cast<double>(now + 2.0f * T + C), static_cast<double>(r.r_gotolen));
}

void Planner::othermimicgoto(int axis, int state) {
  RunStateVars& r = s_.run;
  AxisTables& t = s_.axes;
  (void)state;
  if (!t.valid_axis(axis)) return;
  const auto i = static_cast<std::size_t>(axis);
  const float old = r.r_gotolen;
  computegoto(kGotoTargets, axis);
  // What this axis needs from where it stands, at its go-to speed and
  // acceleration (0: nothing to travel).
  const float needed = r.r_gotolen;
  const std::int32_t target = to_counts(std::trunc(t.goto_roll[i].endpos), t.cmd(axis));
  const auto now = static_cast<float>(r.r_rtime);
  const float from = now + static_cast<float>(r.r_timeinc);
  // The go-to ends when it was to end, or later when this axis needs longer
  // from now: never sooner than its own time, so it asks no more than its
  // acceleration.
  if (from + needed <= old) {
    r.r_gotolen = old;
    logmsg("Z: Making a goto for another mimic axis %d\n", axis);
  } else {
    r.r_gotolen = from + needed;
    logmsg("Z: Making a longer goto for another mimic axis %d to %d\n", axis,
           static_cast<int>(static_cast<float>(target) * t.axis[i].display_scale));
  }
  r.goto_ticks = roundtoticks(r.r_gotolen, ticktime());
  CsegChain curve = axis_goto_curve(axis, static_cast<float>(t.cmd(axis)), static_cast<float>(target), r.r_gotolen - from);
  // The curve runs on the go-to clock from the next tick on.
  for (cseg* c = curve.get(); c != nullptr; c = c->next) {
    c->start += from;
    c->end += from;
  }
  s_.plan.gotocurve[i] = std::move(curve);
  s_.plan.goto_cache[i] = nullptr;
}

}  // namespace tavix::root
