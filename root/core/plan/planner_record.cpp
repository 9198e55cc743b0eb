// The move record's download (command 68) and the root flags (79, 80).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"

namespace tavix::root {

// Takes in a move record from the host and single root flag settings, and turns both into state
// the planner can run from. A download passes through one fixed path: check for idle, copy into
// the shared state, round the run to whole ticks, bind an evaluator to each axis, plan, then write
// the results back into the caller's block. Flag changes touch the same record and its copies in
// the rig record, and may post a goto. Both ways in are refused unless the controller is idle,
// since they rewrite state that a run reads.
Planner::Planner(CoreState& s, AxisEvaluators& evals, PlanServices& services, std::function<int()> runstate)
    : s_(s), evals_(evals), svc_(services), runstate_(std::move(runstate)) {}

// The callback, when one was given, takes precedence over the run state stored in the shared
// state.
bool Planner::idle() const { return is_idle_state(runstate_ ? runstate_() : s_.run.r_runstate); }

// The first error wins: later calls leave an already set status alone. setmovedata clears it to 0
// before each plan, so a status never carries over from an earlier download.
void Planner::raise(std::int16_t status) {
  if (s_.plan.replystatus == 0) s_.plan.replystatus = status;
}

int Planner::loglevel() const { return s_.rec.move.i32(mvd::log_level); }

std::int32_t to_counts(double value, std::int32_t hold) {
  if (!std::isfinite(value)) return hold;
  const double t = std::trunc(value);
  if (t > static_cast<double>(std::numeric_limits<std::int32_t>::max()) ||
      t < static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return hold;
  }
  return static_cast<std::int32_t>(t);
}

namespace {

// The run copies of the active values in the rig record (word indexes).
constexpr std::size_t kRigdat = rgf::kRunCopies + 0;          // keep-horizon active
constexpr std::size_t kRigKeepHead = rgf::kRunCopies + 1;     // keep head level
constexpr std::size_t kRigXyz = rgf::kRunCopies + 2;          // XYZ control
constexpr std::size_t kRigAlgo = rgf::kRunCopies + 3;         // algo control
constexpr std::size_t kRigAutofocus = rgf::kRunCopies + 4;    // autofocus
constexpr std::size_t kRigKeepHorizonSet = rgf::kRunCopies + 5;  // keep-horizon setting

// Whole ticks of a run: a fraction of 0.05 or more rounds up. Saturates
// rather than wrapping, and a run that is no number has none.
std::int32_t run_ticks(double exact) {
  // Written as a negated comparison so that NaN, which fails every comparison, also gives 0 ticks.
  if (!(exact > 0.0)) return 0;
  // 249.04 + 0.95 = 249.99 truncates to 249, while 249.06 + 0.95 = 250.01 gives 250.
  const double n = std::trunc(exact + 0.95);
  return n >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(n);
}

}  // namespace

// Refusals for run state or a null block return before anything is changed. After that the
// planning outcome collects in replystatus and gotolimitflag, and the record is written back to
// the block whatever that outcome is.
std::int16_t Planner::setmovedata(std::uint8_t* block, std::size_t len) {
  if (!idle()) return E_RUNSTATE;
  if (block == nullptr) return E_EXTENT;
  MoveRecord& m = s_.rec.move;
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;

  // Zero-filled first, so fields beyond the end of a short record read as 0; a longer record is
  // cut at kSize.
  MoveRecord work{};
  std::memcpy(work.b.data(), block, std::min(len, MoveRecord::kSize));
  if (len != MoveRecord::kSize) {
    logmsg("R: Move data size mismatch host size %d size local %d SERIOUS\n", static_cast<int>(len),
           static_cast<int>(MoveRecord::kSize));
  }
  // The six active values belong to the controller, not the host. They must be carried over from
  // the current record before the assignment below replaces it, or a download would switch these
  // modes by itself.
  for (std::size_t k = 0; k < 6; ++k) work.set_i32(mvd::root_flag_actives + 4 * k, m.i32(mvd::root_flag_actives + 4 * k));
  m = work;

  Rigdata& rig = s_.rec.rig;
  // Read from the merged record, so the rig's copies of the active values match the ones just
  // carried over rather than what the host sent.
  rig.set_i32(rgp::kTrackingCopy, m.i32(mvd::target_tracking));
  rig.set_i32(kRigdat, m.i32(mvd::r_mkho));
  rig.set_i32(kRigKeepHorizonSet, m.i32(mvd::r_mkho));
  rig.set_i32(kRigKeepHead, m.i32(mvd::keep_head_level_active));
  rig.set_i32(kRigXyz, m.i32(mvd::xyz_control_active));
  rig.set_i32(kRigAlgo, m.i32(mvd::algo_control_active));
  rig.set_i32(kRigAutofocus, m.i32(mvd::autofocus_active));

  // The run state keeps the times as requested. The rounding further down changes only the
  // record's start and end.
  r.r_stime = m.f32(mvd::r_stime);
  r.r_etime = m.f32(mvd::r_etime);
  r.r_movetime = m.f32(mvd::r_movetime);
  p.r_fps = m.f32(mvd::r_fps);
  p.camaxon = static_cast<std::int16_t>(m.i32(mvd::camaxon));
  p.replystatus = 0;

  const std::int32_t gran = m.i32(mvd::mimic_granularity);
  // Out-of-range values become 2 without a log line; 0 and 1 are kept but logged.
  if (gran < 0 || gran > 2) {
    m.set_i32(mvd::mimic_granularity, 2);
  } else if (gran != 2) {
    logmsg("R: Mimic recording with non standard mim granularity of %d, normally 2\n", gran);
  }

  const double x = std::fabs(static_cast<double>(r.r_etime) - r.r_stime);
  // Share of the move times its length over the tick length: 0.25 to 0.75 of a 10 s move at 0.02 s
  // a tick is 250 ticks.
  const double exact = x * r.r_movetime / ticktime();
  r.r_moveticks = run_ticks(exact);
  m.set_f32(mvd::r_moveticks, static_cast<float>(r.r_moveticks));
  // Only a partial run is stretched to whole ticks. A zero-length run would divide by zero below,
  // and a run of the whole move has no room to grow.
  if (x > 0.0 && x < 1.0 && exact > 0.0 && std::isfinite(exact)) {
    // Share of the move that the whole ticks cover. With 0.1 of a 10.96 s move at 0.02 s a tick,
    // 54.8 ticks become 55 and the span grows to about 0.100365.
    const float span = static_cast<float>(r.r_moveticks * x / exact);
    float start = m.f32(mvd::r_stime);
    float end = 0.0f;
    if (r.r_stime < r.r_etime) {
      end = start + span;
      // Past the end of the move the run keeps its length and starts earlier instead: 0.9 to
      // 1.000365 becomes 0.899635 to 1.
      if (end > 1.0f) {
        logmsg("R: Run Fwd to after end %5.4f from %5.4f\n", static_cast<double>(end), static_cast<double>(start));
        end = 1.0f;
        start = 1.0f - span;
      }
    } else {
      end = start - span;
      // Mirror case for a backward run: the end stays at 0 and the start moves up to the span.
      if (end < 0.0f) {
        logmsg("R: Run Bck to B4 start %5.4f from %5.4f\n", static_cast<double>(end), static_cast<double>(start));
        end = 0.0f;
        start = span;
      }
    }
    m.set_f32(mvd::r_stime, start);
    m.set_f32(mvd::r_etime, end);
  }
  // Move fraction per tick, taken from the adjusted times and negative for a backward run. With no
  // ticks there is nothing to divide by, so the tick time stands in.
  r.r_timeinc2 = r.r_moveticks > 0
                     ? (static_cast<double>(m.f32(mvd::r_etime)) - m.f32(mvd::r_stime)) / r.r_moveticks
                     : static_cast<double>(ticktime());
  const std::int32_t varimode = m.i32(mvd::r_varimode);
  // Modes 0 and 9 run at the record's own speed; the others ask the service for the speed at the
  // run's start.
  p.r_camfps = varimode != 0 && varimode != 9 ? svc_.varicamspeed(s_, r.r_stime, p.r_fps) : p.r_fps;
  svc_.clear_mimic_adjust();
  p.gotolimitflag = 0;

  // A frame rate of 0 marks a store-only record: no binding, no planning, and the roll and goto
  // fields go back as the host sent them.
  if (m.f32(mvd::r_framerate) != 0.0f) {
    assignevaluators();
    p.sync_mode = static_cast<std::int16_t>(p.camaxon != 0 ? r.vtr_mode : 0);
    // The positive test also rejects NaN. A run that starts and ends at one position is still
    // planned, even in a move of no time.
    if (r.r_stime != r.r_etime && !(r.r_movetime > 0.0f && std::isfinite(r.r_movetime))) {
      // A run over a move that takes no time has no tick rate: plan nothing.
      logmsg("R: Move time %4.3f s leaves no time to run from %5.4f to %5.4f\n", static_cast<double>(r.r_movetime),
             static_cast<double>(r.r_stime), static_cast<double>(r.r_etime));
      raise(E_TIMES);
    } else {
      planmove(m.i32(mvd::plan_mode));
    }
    m.set_i32(mvd::r_preticks, r.r_preticks);
    m.set_f32(mvd::r_pretime, p.r_pretime);
    m.set_i32(mvd::r_postticks, r.r_postticks);
    m.set_f32(mvd::r_posttime, p.r_posttime);
    m.set_i32(mvd::goto_ticks, r.goto_ticks);
    m.set_f32(mvd::goto_time, r.r_gotolen);
    svc_.clear_value_caches();
    const bool tracking = m.i32(mvd::target_tracking) != 0;
    if (tracking) svc_.ttruntime(s_, r.r_stime);
    for (int a = 0; a < s_.axes.naxes; ++a) {
      // Each axis has its caches dropped before it is evaluated at the run's start, so no value
      // from the previous move can be reused. The returned position is not needed here.
      evals_.clear_cache(a);
      svc_.clear_axis_cache(a);
      if (tracking && s_.axes.axis[static_cast<std::size_t>(a)].type == kTypeTargetTracking) continue;
      (void)evals_.evaluate(s_.axes.move_eval[static_cast<std::size_t>(a)], a, r.r_stime, s_.axes);
    }
    svc_.posrecs_ini(m.i32(mvd::mimic_granularity));
    if (tracking) svc_.cartposrecs_ini(m.i32(mvd::mimic_granularity));
  }
  std::memcpy(block, m.b.data(), MoveRecord::kSize);
  // A planning error outranks the goto limit flag, which is reported only when nothing else went
  // wrong.
  if (p.replystatus != 0) return p.replystatus;
  return p.gotolimitflag ? E_GOTOSOFTLIMIT : E_OK;
}

// The flag sits in the high byte and its value, 0 to 255, in the low byte: 2561 is flag 10 with
// value 1. Turning a flag off clears its active value at once, while turning it on generally
// stores the setting and posts a goto, leaving the active value alone here.
std::int16_t Planner::setrootflag(std::uint16_t param) {
  const int flag = param >> 8;
  const int value = param & 0xFF;
  if (!idle()) {
    logmsg("Z: Warning -Setting root flag %d to %d in runstate %d\n", flag, value,
           runstate_ ? runstate_() : static_cast<int>(s_.run.r_runstate));
    return E_RUNSTATE;
  }
  MoveRecord& m = s_.rec.move;
  Rigdata& rig = s_.rec.rig;
  int goto_type = 0;
  switch (flag) {
    case 0: logmsg("R: Setting the TT flag?\n"); break;
    case 1: m.set_i32(mvd::computer_focus, value); break;
    case 9: {
      m.set_i32(mvd::keep_head_level_setting, value);
      if (value == 0) {
        m.set_i32(mvd::keep_head_level_active, 0);
        rig.set_i32(kRigKeepHead, 0);
      }
      // Indexed by value: 3 posts type 256 and 4 posts 64. Entry 0 is never used, and values above
      // 4 are stored without a goto.
      static constexpr int kTypes[5] = {0, 1, 2, 256, 64};
      if (value >= 1 && value <= 4) goto_type = kTypes[value];
      break;
    }
    case 10:
      m.set_i32(mvd::r_mkh, value);
      rig.set_i32(kRigKeepHorizonSet, value);
      // Value 1 is the exception: it changes only the setting and posts a goto. 0, 2 and 3 become
      // active immediately, and 2 posts a goto as well.
      if (value == 0 || value == 2 || value == 3) {
        m.set_i32(mvd::r_mkho, value);
        rig.set_i32(kRigdat, value);
      }
      if (value == 1) goto_type = 4;
      if (value == 2) goto_type = 16;
      break;
    case 12:
      m.set_i32(mvd::crane_tracking, value);
      if (value != 0) logmsg("R: Setting crane tracking to %d\n", value);
      break;
    case 21:
      m.set_i32(mvd::xyz_control_setting, value);
      if (value == 0 && m.i32(mvd::xyz_control_active) != 0) {
        m.set_i32(mvd::xyz_control_active, 0);
        rig.set_i32(kRigXyz, 0);
      }
      if (value != 0) goto_type = 8;
      break;
    case 23:
      m.set_i32(mvd::zoom_control, value);
      if (value == 4) goto_type = 512;
      break;
    case 24: m.set_i32(mvd::iris_control, value); break;
    case 25:
      m.set_i32(mvd::autofocus_setting, value);
      if (value == 0) {
        m.set_i32(mvd::autofocus_active, 0);
        rig.set_i32(kRigAutofocus, 0);
      } else {
        goto_type = 32;
      }
      break;
    case 29:
      m.set_i32(mvd::algo_control_setting, value);
      if (value == 0) {
        m.set_i32(mvd::algo_control_active, 0);
      } else {
        goto_type = 128;
      }
      break;
    case 33:
      m.set_i32(mvd::tracking33_setting, value);
      if (value == 0) {
        m.set_i32(mvd::tracking33_active, 0);
      } else {
        goto_type = 1024;
      }
      break;
    default:
      logmsg("R: Unknown Flag %d state %d\n", flag, value);
      return E_EXTENT;
  }
  // Posted last, after the record and rig hold the new setting. Its status is dropped, so E_OK
  // means the flag was stored.
  if (goto_type != 0) (void)setgoto(goto_type, 1);
  return E_OK;
}

// Answers the active value, not the setting. Flags that have only a setting, such as 1 or 23, get
// E_EXTENT and leave value untouched. Unlike setting, reading is allowed in every run state.
std::int16_t Planner::getrootflag(int flag, std::int16_t& value) {
  std::size_t off = 0;
  switch (flag) {
    case 9: off = mvd::keep_head_level_active; break;
    case 10: off = mvd::r_mkho; break;
    case 21: off = mvd::xyz_control_active; break;
    case 25: off = mvd::autofocus_active; break;
    case 29: off = mvd::algo_control_active; break;
    case 33: off = mvd::tracking33_active; break;
    default:
      logmsg("R: Get Unknown Flag %d\n", flag);
      return E_EXTENT;
  }
  value = static_cast<std::int16_t>(s_.rec.move.i32(off));
  return E_OK;
}

// Rules are tried in order and the first match decides, so a hold beats the axis type and a
// recorded axis beats the rules for roll or focus. Types that no rule names keep the Mimic
// default.
void Planner::assignevaluators() {
  const MoveRecord& m = s_.rec.move;
  const Rigdata& rig = s_.rec.rig;
  const bool tracking = m.i32(mvd::target_tracking) != 0;
  const bool autofocus = m.i32(mvd::autofocus_active) != 0;
  const std::int32_t varimode = m.i32(mvd::r_varimode);
  const std::int32_t roll = rig.i32(rgf::kRollAxis);
  for (int a = 0; a < s_.axes.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const std::int32_t type = s_.axes.axis[i].type;
    // Rules mostly match on the low 16 bits, so bits above them don't change the choice. The focus
    // rule compares the whole word.
    const std::int32_t t = type & 0xFFFF;
    MoveEvaluator e = MoveEvaluator::Mimic;
    if (s_.plan.axhold[i] == 1) {
      e = MoveEvaluator::Mimic;
    } else if (t == kTypeCopy) {
      e = MoveEvaluator::Copy;
    } else if (t == kTypeCamera) {
      e = MoveEvaluator::Camera;
    } else if (s_.axes.mimic_state[i] == 3) {
      e = MoveEvaluator::MimicMove;
    } else if ((t & 1) || t == kTypeFdx) {
      // Within this group roll comes before head level, and head level before interocular. An
      // independent axis plays its curve even while target tracking is on.
      if (a == roll) {
        e = MoveEvaluator::Horizon;
      } else if (a == rig.i32(rgf::kHeadLevelAxis) && m.i32(mvd::keep_head_level_active) != 0) {
        e = MoveEvaluator::HeadLevel;
      } else if (a == m.i32(mvd::interocular_axis) && m.i32(mvd::stereo_mode) == 1) {
        e = MoveEvaluator::Interocular;
      } else if (t == kTypeIndependent) {
        e = MoveEvaluator::Curve;
      } else {
        e = tracking ? MoveEvaluator::Tracking : MoveEvaluator::Curve;
      }
    } else if (t == kTypeTargetTracking) {
      e = tracking ? MoveEvaluator::Tracking : (a == roll ? MoveEvaluator::Horizon : MoveEvaluator::Curve);
      // Autofocus is applied last and so overrides tracking, horizon or curve on its axis.
      if (autofocus && a == rig.i32(rgf::kAutofocusAxis)) e = MoveEvaluator::Autofocus;
    } else if (type == kTypeFocus) {
      e = m.i32(mvd::computer_focus) != 0 ? MoveEvaluator::Focus : MoveEvaluator::Curve;
      if (autofocus && a == s_.rec.focus_axis[0]) e = MoveEvaluator::Autofocus;
    } else if (t == kTypeZoom) {
      e = m.i32(mvd::zoom_control) != 0 ? MoveEvaluator::Zoom : MoveEvaluator::Curve;
    } else if (t == kTypeIris) {
      e = m.i32(mvd::iris_control) != 0 || varimode == 3 ? MoveEvaluator::Iris : MoveEvaluator::Curve;
    } else if (t == kTypeShutter) {
      e = varimode != 0 ? MoveEvaluator::Shutter : MoveEvaluator::Curve;
    } else if (t == kTypeMinAux) {
      const std::int32_t scaling = m.i32(mvd::scaling_mode);
      e = tracking && (scaling == 6 || scaling == 7) ? MoveEvaluator::AuxScaled : MoveEvaluator::Curve;
    }
    s_.plan.binding[i] = e;
    // Playback knows only three kinds; every binding other than Mimic and Camera runs as Move, and
    // the binding tells them apart.
    s_.axes.move_eval[i] = e == MoveEvaluator::Mimic    ? EvalKind::Mimic
                           : e == MoveEvaluator::Camera ? EvalKind::Camera
                                                        : EvalKind::Move;
  }
}

}  // namespace tavix::root
