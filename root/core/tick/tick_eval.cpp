#include "root/core/tick/tick_eval.h"

#include <cmath>

#include "common/blank.h"
#include "root/core/state/controller_log.h"
#include "root/core/tick/safety.h"

namespace tavix::root {

using namespace rs;  // NOLINT: the run states read best unqualified here

void tick_preamble(CoreState& s, ResolvedSeams& x) {
  x.live.live_inputs();
  x.live.xyz_control(s.run.r_runstate);
  const int st = s.run.r_runstate;
  // A fault the boards report, or boards that stopped answering (the link's
  // misses latch 73): the run stops under control. Axes moved by hand come
  // to rest through live control, which drops their demands on the latter.
  // A stop already planned (R_STPG) is not planned again from its own first
  // tick.
  if ((s.link_state != 0 || s.link_fault != 0) && st != R_STOP && st != R_PSTR && st != R_STPG) {
    x.planning.stopmove(0);
  }
  if (s.run.hhb_stop_request) {
    x.planning.stopmove(0);
    s.run.hhb_stop_request = false;
  }
  if (s.run.tracking_stop_request) {
    x.planning.stopmove(0);
    s.run.tracking_stop_request = false;
  }
}

void evaluate_axes(CoreState& s, ResolvedSeams& x) {
  AxisTables& t = s.axes;
  t.rotate();
  x.evals.begin_tick(t);
  const double now = s.run.r_rtime;
  const int cam = s.camaxis();
  for (int a = 0; a < t.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const std::int32_t type = t.axis[i].type;
    const std::int16_t ms = t.mimic_state[i];
    std::optional<std::int32_t> v;
    if (type == kTypeLive) {
      v = x.evals.evaluate(EvalKind::Mimic, a, now, t);
    } else if (a != cam && (ms == 1 || ms == 2 || ms == 4)) {
      v = x.evals.mimic_follow(a, now, t);
    } else if (t.active_eval[i] != EvalKind::None) {
      (void)x.evals.evaluate_to(t.active_eval[i], a, now, t, t.cmd(a));
    }
    // An axis without an evaluator keeps its last demand.
    if (v) t.cmd(a) = *v;
  }
}

const char* display_state_text(int runstate) {
  switch (runstate) {
    case R_RRDY: return "READY   ";
    case R_GRDY: return "GOTO?   ";
    case R_PSTR: return "PSTROL ";
    case R_PRER: return "PREROL ";
    case R_GOIN: return "GOING TO";
    default: return nullptr;
  }
}

namespace {

void text_display(CoreState& s, TextDisplay& d) {
  if (!d.display_configured()) return;
  RunStateVars& r = s.run;
  const int st = r.r_runstate;
  if (st == R_RUNN || st == R_BRWS) {
    const double sclock = st == R_RUNN ? r.r_rtime - 2.0 * r.r_timeinc : r.r_rtime;
    const std::int32_t first = s.rec.move.i32(mvd::r_startframe);
    const std::int32_t last = s.rec.move.i32(mvd::r_endframe);
    const auto frame =
        static_cast<std::int32_t>(std::trunc(std::trunc(sclock * (last - first) + 0.5) + first));
    if (frame != r.display_frame || r.display_state != st) d.display_frame(frame);
    r.display_frame = frame;
    r.display_state = st;
    return;
  }
  if (r.display_state == st) return;  // the fixed text goes out once per state
  r.display_state = st;
  r.display_frame = -1;
  if (const char* text = display_state_text(st)) {
    d.display_text(text);
  } else {
    d.display_frame(-1);
  }
}

}  // namespace

void tick_tail(CoreState& s, ResolvedSeams& x) {
  const int st = s.run.r_runstate;
  if (s.rec.move.i32(mvd::target_tracking) && (st == R_RUNN || st == R_BRWS || st == R_RRDY)) {
    x.live.target_tracking(st);
  }
  evaluate_axes(s, x);
  live_soft_limits(s, x.live);
  jump_check(s, x);
  brake_watchdog(s);
  x.live.cartesian_readout(s.run.r_runstate);
  x.live.rtdata();
  text_display(s, x.display);
  const int now = s.run.r_runstate;
  if ((now == R_RUNN || now == R_CPRE || now == R_PRER) && !s.run.end_of_shoot) x.live.record_live_moves();
}

int postroll_limit_check(CoreState& s, AxisEvaluators& evals) {
  AxisTables& t = s.axes;
  const double tick = s.timing.r_ticktime;
  for (int a = 0; a < t.naxes; ++a) {
    const auto end = evals.postroll_first_end(a);
    if (!end) continue;
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    const double ds = r.display_scale;
    const float mx = r.max_limit;
    const float mn = r.min_limit;
    const bool has_max = !is_blank_value(mx);
    const bool has_min = !is_blank_value(mn);
    const double p = t.cmd(a) * ds;
    const double v = (static_cast<double>(t.cmd(a)) - t.cmd(a, 1)) * ds / tick;
    if ((v > 0 && !has_max) || (v < 0 && !has_min)) continue;
    const double sdist = v * v / (static_cast<double>(r.max_acceleration) * r.postroll_factor);
    if ((v > 0 && p + sdist < mx) || (v < 0 && p - sdist > mn)) continue;
    // Find where the post-roll turns, by halving on the sign of its velocity.
    double lo = 0.0, hi = *end, tt = *end / 4.0, best = v;
    for (int i = 0; i < 21; ++i) {
      const double w = evals.postroll_velocity(a, tt) * ds;
      if (v > 0) {
        if (w > 0 && w < best) { best = w; lo = tt; } else { hi = tt; }
      } else {
        if (w > best && w < 0) { best = w; lo = tt; } else { hi = tt; }
      }
      tt = (lo + hi) / 2.0;
      if (std::fabs(w) <= 0.1) break;
    }
    const double xend = evals.postroll_value(a, tt) * ds;
    if ((has_max && xend > mx) || (has_min && xend < mn)) return 1;
  }
  return 0;
}

}  // namespace tavix::root
