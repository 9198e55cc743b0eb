/*
 * Checks a planned run against the soft position, speed and acceleration limits of the axes, and
 * derives how much slower or faster it could go. The main check samples the run from movestart to
 * moveend, gathers extremes in the shared run preparation, compares them with the axis records and
 * can remember a passed range, which ischecked later looks up. Separate functions give the usable
 * camera speed at one moment and examine the pre- or post-roll. Where target tracking is on, the
 * sampling loops compute the pose for a time before they read axis positions at that time.
 */
#include "operator/moveengine/limit_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/log.h"
#include "common/param_kind.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/evaluators.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/run_carts.h"

namespace tavix::engine {

namespace {

constexpr int kFlagSkipSpeed = 8;    // speed excesses are flagged, not failed
constexpr int kRecordFlag32 = 0;     // record-only flag 32: check mimic-state-3 axes too
// Start value for extremes, far enough out that the first ordinary sample replaces it on both
// sides.
constexpr float kFar = 1e38f;
constexpr float kCartStart = 1000.0f;
// A slow run is checked as if it ran six times faster.
constexpr float kSlowRunFactor = 6.0f;
constexpr int kMaxRollSamples = 100;
// A roll whose sample count the controller did not report.
constexpr int kDefaultRollSamples = 50;
constexpr double kDegPerRadExact = 57.2957763671875;

bool inactive(int a) { return move_state().axis_inactive[static_cast<std::size_t>(a)] != 0; }

// An axis takes part when it is active and not driven by a mimic controller.
bool takes_part(int a) {
  // Mimic states 1 and 4 are left out here. State 3 still takes part and is sampled; limitscheck
  // decides later whether it is compared.
  if (inactive(a)) return false;
  const std::int16_t mim = engine_host().axis_mimic_state(a);
  return mim != 1 && mim != 4;
}

// Axes whose soft limits and speeds are compared.
bool compared_type(std::int32_t type) {
  // Independence is one bit that may be combined with others, whereas the remaining types must
  // match exactly.
  return (type & kTypeIndependent) != 0 || type == kTypeTargetTracking || type == kTypeFocus || type == kTypeZoom ||
         type == kTypeIris || type == kTypeShutter;
}

bool variable_speed_mode(int mode) { return (mode >= 1 && mode <= 4) || mode == 9; }

// Length of the move in frames, from the first to the last waypoint. Missing waypoints and a
// length that is not finite both give 0, so callers need no test of their own for NaN.
float move_frames() {
  const MoveState& m = move_state();
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) return 0.0f;
  const float l = m.lastwayp->time - m.firstwayp->time;
  return std::isfinite(l) ? l : 0.0f;
}

// The result can be null; callers test it and pass over an axis without a record.
const Axisdata* record(int a) { return engine_host().axis_record(a); }

void lift(float v, float t, float& max, float& max_t) {
  // The comparison is strict, so of several equal maxima the time of the first is kept. A NaN
  // compares false and never becomes an extreme.
  if (v > max) {
    max = v;
    max_t = t;
  }
}
void lower(float v, float t, float& min, float& min_t) {
  if (v < min) {
    min = v;
    min_t = t;
  }
}

void update_position(Extremes& e, float p, float t) {
  lift(p, t, e.maxpos, e.maxpos_t);
  lower(p, t, e.minpos, e.minpos_t);
}
void update_speed(Extremes& e, float v, float acc, float t) {
  lift(v, t, e.maxvel, e.maxvel_t);
  lower(v, t, e.minvel, e.minvel_t);
  lift(acc, t, e.maxacc, e.maxacc_t);
  lower(acc, t, e.minacc, e.minacc_t);
}

// The first value goes to the minima and the second to the maxima, so callers pass a large
// positive number and then a large negative one. A first sample of 3 then becomes minimum and
// maximum at once.
void start_extremes(Extremes& e, float low, float high) {
  e = Extremes{};
  e.minpos = e.minvel = e.minacc = low;
  e.maxpos = e.maxvel = e.maxacc = high;
}

// Velocity and acceleration at sample j of p[0..n] (spacing c seconds):
// forward differences at the first sample, backward at the last, central in
// between.
void derivatives(const float* p, int j, int n, float c, float& v, float& a) {
  const float c2 = c * c;
  if (j == 0) {
    v = (4.0f * p[1] - 3.0f * p[0] - p[2]) / (2.0f * c);
    a = (2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3]) / c2;
  } else if (j == n) {
    v = (3.0f * p[n] - 4.0f * p[n - 1] + p[n - 2]) / (2.0f * c);
    a = (2.0f * p[n] - 5.0f * p[n - 1] + 4.0f * p[n - 2] - p[n - 3]) / c2;
  } else {
    v = (p[j + 1] - p[j - 1]) / (2.0f * c);
    a = (p[j + 1] - 2.0f * p[j] + p[j - 1]) / c2;
  }
}

// Cartesian values 6 and 7 have no curve in tracking mode 1, 3 to 5 none in mode 2.
bool cart_recorded(int n, int mode) {
  if (mode == 1 && (n == 6 || n == 7)) return false;
  if (mode == 2 && n >= 3 && n <= 5) return false;
  return true;
}

// The samples of the run are evenly spaced; a fitted segment between two
// close waypoints can swing out and back between them. Each segment of an
// axis played from its fitted curve is looked at on its own as well: its
// positions at a few points and its speed and acceleration from the curve
// itself, so no excursion between waypoints goes unseen.
constexpr int kSegmentSamples = 8;

// Adds to the extremes already gathered and can only widen them. It has to apply the same time and
// speed scaling as the evenly spaced samples, or the two sets could not share one limit.
void refine_between_samples(int a, float start, float end, bool skip_speed, float speed_scale, float base_fps,
                            Extremes& e) {
  const MoveState& m = move_state();
  if (evaluator_table().kind[static_cast<std::size_t>(a)] != EvalKind::Curve) return;
  // A run may go backwards. The segments are searched between ordered ends, and the direction is
  // put back as a sign on the speed; acceleration keeps its sign when time is reversed.
  const float lo = std::min(start, end);
  const float hi = std::max(start, end);
  const float dir = end >= start ? 1.0f : -1.0f;
  const float display = axis_scales(a).display;
  const bool variable = variable_speed_mode(m.jobflags[kFlagCamSpeedMode]);
  for (const root::cseg* seg = m.curves.fitted[static_cast<std::size_t>(a)].get(); seg != nullptr; seg = seg->next) {
    if (seg->end < lo || seg->start > hi) continue;
    // Only the part of the segment inside the run counts; a swing before the start or after the
    // end must not refuse the run.
    const float a0 = std::max(seg->start, lo);
    const float a1 = std::min(seg->end, hi);
    // Both ends are included, giving nine points: a part from 0.2 to 0.4 is looked at every 0.025.
    for (int k = 0; k <= kSegmentSamples; ++k) {
      const float t = a0 + (a1 - a0) * static_cast<float>(k) / kSegmentSamples;
      const double p = root::cseg_eval(seg, t);
      // A value no axis position can hold is no place the rig goes: the
      // axis's evaluator holds it where it is.
      if (!(std::fabs(p) < 2147483647.0)) continue;
      update_position(e, static_cast<float>(static_cast<std::int32_t>(p)) * display, t);
      // Segments with a table contribute their positions only; the curve's own derivatives are
      // used just for segments without one.
      if (skip_speed || seg->table != 0) continue;
      const float fac = variable ? varicamspeed(t) / base_fps : 1.0f;
      // The curve is differentiated by move time, which runs from 0 to 1, so speed is divided by
      // the duration once and acceleration twice. A slope of 50 over a 10 s move is 5 per second,
      // and 30 when a slow run is scaled by six.
      const float v = root::cseg_vel(seg, t) * display / m.movedur * dir * fac * speed_scale;
      const float acc = root::cseg_acc(seg, t) * display / (m.movedur * m.movedur) * fac * fac * speed_scale * speed_scale;
      update_speed(e, v, acc, t);
    }
  }
}

// Clears what an earlier check left behind, so that flags and ratios describe this run alone. The
// Cartesian extremes are renewed only when tracking is on.
void reset_results(bool tracking, int tt_mode) {
  MoveState& m = move_state();
  RunPrep& r = m.runprep;
  for (int a = 0; a < m.naxes; ++a) {
    AxisLimits& al = r.axes[static_cast<std::size_t>(a)];
    al.flags = {};
    al.ratio = 0.0f;
    if (inactive(a)) {
      // An inactive axis stays where it is.
      const float p = host_playback().current_position(a) / axis_scales(a).display;
      al.ext = Extremes{};
      al.ext.maxpos = al.ext.minpos = p;
    } else {
      start_extremes(al.ext, kFar, -kFar);
    }
  }
  if (!tracking) return;
  for (int n = 0; n < kCheckedCarts; ++n) {
    Extremes& e = r.carts[static_cast<std::size_t>(n)];
    start_extremes(e, kCartStart, -kCartStart);
    // In tracking mode 3 these three values start from the present position, which therefore
    // counts among their extremes.
    if (tt_mode == 3 && n >= 3 && n <= 5) {
      const float v = job_host().cart_position(n);
      e.maxpos = e.minpos = v;
    }
  }
}

// Compares one axis's extremes with its limits; returns 18 on a failure.
std::uint16_t compare_axis(int a, int skip_speed, bool speed_fails) {
  MoveState& m = move_state();
  AxisLimits& al = m.runprep.axes[static_cast<std::size_t>(a)];
  const Axisdata* rec = record(a);
  if (rec == nullptr) return 0;
  std::uint16_t status = 0;
  const Extremes& e = al.ext;
  // A blank limit means that the axis has none on that side, so it must not enter the comparison
  // as a number.
  if (!is_blank_value(rec->max_limit) && rec->max_limit < e.maxpos) {
    al.flags[kFlagAboveMax] = 1;
    m.runprep.any_position_flag = 1;
    status = 18;
  }
  if (!is_blank_value(rec->min_limit) && rec->min_limit > e.minpos) {
    al.flags[kFlagBelowMin] = 1;
    m.runprep.any_position_flag = 1;
    status = 18;
  }
  if (skip_speed != 0) return status;
  const float vlim = rec->max_velocity * rec->run_factor;
  const float alim = rec->max_acceleration * rec->run_factor;
  // A limit of 0 gives no ratio (it would be infinite); the flags still say
  // that the axis moves at all.
  if (vlim > 0.0f) al.ratio = std::max({al.ratio, std::fabs(e.maxvel) / vlim, std::fabs(e.minvel) / vlim});
  if (alim > 0.0f) {
    // Slowing a run by a factor lowers its accelerations by the square of that factor, hence the
    // root. Four times the allowed acceleration gives a ratio of 2: at half the speed it just
    // fits.
    al.ratio = std::max({al.ratio, std::sqrt(std::fabs(e.maxacc) / alim), std::sqrt(std::fabs(e.minacc) / alim)});
  }
  const bool broken[] = {std::fabs(e.maxvel) > vlim, e.minvel < -vlim, std::fabs(e.maxacc) > alim, e.minacc < -alim};
  const int flags[] = {kFlagOverSpeed, kFlagReverseSpeed, kFlagOverAccel, kFlagOverDecel};
  for (std::size_t k = 0; k < 4; ++k) {
    // All four conditions are gone through without stopping at the first, so that each excess gets
    // its own flag.
    if (!broken[k]) continue;
    al.flags[static_cast<std::size_t>(flags[k])] = 1;
    if (speed_fails) status = 18;
  }
  return status;
}

}  // namespace

// The inverse kinematics' answer for a pose out of the rig's reach.
constexpr std::uint16_t kOutOfReach = 18;

int limit_steps(float frames) {
  // Written as a negated comparison so that NaN also takes the fixed 300. Below that there are two
  // steps per frame and at least 20: 100 frames give 200 steps, 5 frames give 20. The floor also
  // satisfies the four samples derivatives needs.
  if (!(frames < 300.0f)) return 300;
  return std::max(20, static_cast<int>(2.0f * std::max(frames, 0.0f)));
}

// Returns 0 when the run passes, 18 when a limit is broken or a pose cannot be reached, and 1 when
// memory runs out. The order matters: results are reset, the run is sampled, the extremes are
// compared, and only then may the range be remembered.
std::uint16_t limitscheck(int skip_speed) {
  MoveState& m = move_state();
  const JobState& j = job_state();
  RunPrep& r = m.runprep;
  const float start = j.movestart;
  const float end = j.moveend;
  // A run of no length has no step to differentiate over. It passes and leaves the results of the
  // previous check as they are.
  if (start == end) return 0;

  const auto& f = m.jobflags;
  const bool tracking = f[kFlagTargetTracking] != 0;
  const int tt_mode = f[kFlagTargetTracking];
  const int camspeed_mode = f[kFlagCamSpeedMode];
  const bool speed_fails = f[kFlagSkipSpeed] == 0;
  const bool mimic3_too = j.record_only[kRecordFlag32] != 0;
  const int na = m.naxes;

  r.any_position_flag = 0;
  r.limit_flagged = 0;
  reset_results(tracking, tt_mode);

  const int n = m.firstwayp != nullptr ? limit_steps(move_frames()) : 300;
  const float w = (end - start) / static_cast<float>(n);
  // The sample spacing in seconds: 200 steps over a whole move of 10 s give 0.05. For a backward
  // run both w and c are negative, which gives the speeds their proper sign.
  const float c = w * m.movedur;
  const float speed_scale = r.high_speed != 0 ? 1.0f : kSlowRunFactor;
  const float base_fps = move_fps();

  std::vector<float> rows;  // positions: axis-major, n + 1 samples each
  std::vector<float> times;
  try {
    // The samples of one axis lie next to each other, so a plain pointer to its row can be handed
    // to derivatives.
    rows.resize(static_cast<std::size_t>(na) * static_cast<std::size_t>(n + 1));
    times.resize(static_cast<std::size_t>(n + 1));
  } catch (const std::bad_alloc&) {
    return 1;
  }

  // Which axes are sampled, and how.
  std::array<bool, kMaxAxes> sampled{};
  std::array<bool, kMaxAxes> camera{};
  for (int a = 0; a < na; ++a) {
    const std::int32_t type = axis_scales(a).type;
    // An axis that is active but not sampled keeps the start values far outside any range; the
    // loops below skip it.
    sampled[static_cast<std::size_t>(a)] = takes_part(a) && type != kTypeMimicInput && type != 0;
    camera[static_cast<std::size_t>(a)] = type == kTypeCamera && camspeed_mode != 0;
  }

  if (tracking) run_initlargeangle(start);
  // Each axis keeps its own curve segment pointer from one sample to the next, so axes cannot
  // disturb each other's lookup.
  std::array<const root::cseg*, kMaxAxes> cache{};
  for (int s = 0; s <= n; ++s) {
    // Adding up steps can round to slightly past 1 or below 0; clamping keeps each sample inside
    // the move.
    const float t = std::clamp(start + static_cast<float>(s) * w, 0.0f, 1.0f);
    times[static_cast<std::size_t>(s)] = t;
    // A pose the rig cannot take anywhere on the run refuses the run here,
    // before anything is sent or moves.
    if (tracking && tt_runtime(t, 1) == kOutOfReach) {
      engine_print("Z: Target tracking cannot reach the pose at move time %6.4f\n", static_cast<double>(t));
      return kOutOfReach;
    }
    for (int a = 0; a < na; ++a) {
      if (!sampled[static_cast<std::size_t>(a)]) continue;
      rows[static_cast<std::size_t>(a) * static_cast<std::size_t>(n + 1) + static_cast<std::size_t>(s)] =
          axispos(a, t, &cache[static_cast<std::size_t>(a)]);
    }
    if (tracking) {
      for (int k = 0; k < kCheckedCarts; ++k) {
        if (!cart_recorded(k, tt_mode)) continue;
        Extremes& e = r.carts[static_cast<std::size_t>(k)];
        update_position(e, j.run_cart[static_cast<std::size_t>(k)], t);
        if (skip_speed == 0) {
          // The two calls take the time in and give the result back through the same variable, so
          // both are loaded with t first.
          float v = t;
          float acc = t;
          (void)getruncartvel(static_cast<std::int16_t>(k), &v);
          (void)getruncartacc(static_cast<std::int16_t>(k), &acc);
          update_speed(e, v, acc, t);
        }
      }
    }
  }

  // Speeds are derived in a second pass because a central difference needs the sample after the
  // current one.
  for (int a = 0; a < na; ++a) {
    if (!sampled[static_cast<std::size_t>(a)]) continue;
    AxisLimits& al = r.axes[static_cast<std::size_t>(a)];
    const float* p = rows.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(n + 1);
    if (camera[static_cast<std::size_t>(a)]) {
      // The camera's "speed" is its speed factor, its "acceleration" how
      // fast that factor changes.
      for (int s = 0; s < n; ++s) {
        // The loop stops one short of n, since each step compares the factor now with the one a
        // step later.
        const float t = times[static_cast<std::size_t>(s)];
        const float now = varicamspeed(t);
        const float next = varicamspeed(t + w);
        lift(next, t, al.ext.maxvel, al.ext.maxvel_t);
        lift((next - now) / c, t, al.ext.maxacc, al.ext.maxacc_t);
      }
      continue;
    }
    for (int s = 0; s <= n; ++s) {
      const float t = times[static_cast<std::size_t>(s)];
      update_position(al.ext, p[s], t);
      // With skip_speed set the positions are still collected, so only the speed and acceleration
      // part of the check is dropped.
      if (skip_speed != 0) continue;
      float v = 0.0f;
      float acc = 0.0f;
      derivatives(p, s, n, c, v, acc);
      float fac = 1.0f;
      // Axes follow the camera's rate when it varies. At twice the base rate speeds double and
      // accelerations grow fourfold; a slow run multiplies them by a further 6 and 36.
      if (variable_speed_mode(camspeed_mode)) fac = varicamspeed(t) / base_fps;
      v *= fac * speed_scale;
      acc *= fac * fac * speed_scale * speed_scale;
      update_speed(al.ext, v, acc, t);
    }
    refine_between_samples(a, start, end, skip_speed != 0, speed_scale, base_fps, al.ext);
  }

  std::uint16_t status = 0;
  for (int a = 0; a < na; ++a) {
    if (!takes_part(a)) continue;
    // These axes were sampled above, so their extremes are available even when they are not
    // compared.
    if (engine_host().axis_mimic_state(a) == 3 && !mimic3_too) continue;
    const std::int32_t type = axis_scales(a).type;
    if (compared_type(type)) {
      // The loop goes on after a failure, so every compared axis has its flags and ratio filled
      // in, not just the first bad one.
      if (const std::uint16_t s = compare_axis(a, skip_speed, speed_fails); s != 0) status = s;
    } else if (camera[static_cast<std::size_t>(a)] && skip_speed == 0) {
      AxisLimits& al = r.axes[static_cast<std::size_t>(a)];
      const Axisdata* rec = record(a);
      if (rec != nullptr && al.ext.maxacc > rec->max_acceleration) {
        if (rec->max_acceleration > 0.0f) al.ratio = std::max(al.ratio, al.ext.maxacc / rec->max_acceleration);
        al.flags[kFlagOverAccel] = 1;
        if (speed_fails) status = 18;
      }
    }
  }

  // The floor keeps max_ratio above zero when no axis has a ratio, so it can be used as a divisor.
  r.max_ratio = 0.1f;
  for (int a = 0; a < na; ++a) r.max_ratio = std::max(r.max_ratio, r.axes[static_cast<std::size_t>(a)].ratio);
  r.limit_flagged = status != 0 ? 1 : 0;
  // When flag 8 lets speed excesses through, a status of 0 does not show that the speeds were
  // within limits, so the range is not remembered. Failing to store it turns the result into 1.
  if (status == 0 && speed_fails) {
    if (addchecked(start, end) != 0) status = 1;
  }

  if (tracking) {
    // Converted to degrees only after the last sample; doing it earlier would compare new samples
    // in radians with extremes in degrees.
    for (int k = 6; k <= 8; ++k) {
      Extremes& e = r.carts[static_cast<std::size_t>(k)];
      for (float* v : {&e.maxpos, &e.minpos, &e.maxvel, &e.minvel}) {
        *v = static_cast<float>(*v * kDegPerRadExact);
      }
    }
  }
  return status;
}

// Passes the caller's time through speedfactor with the camera speed taken into account; a null
// pointer is refused here because speedfactor reads it at once.
std::uint16_t speedtable(float* t_io) {
  if (t_io == nullptr) return set_status(2);
  return speedfactor(1, t_io);
}

std::uint16_t speedfactor(int camera_speed, float* t_io) {
  MoveState& m = move_state();
  const float t = *t_io;
  const float frames = move_frames();
  const float vt = varicamspeed(t);
  m.valkind = static_cast<std::uint16_t>(ParamKind::Float);
  // Without a usable length there is no frame step to divide by, so the present camera speed is
  // returned unchanged.
  if (!(frames > 0.0f)) {
    *t_io = vt;
    return set_status(0);
  }
  // One frame expressed as move time, and below it the same frame in seconds. A move of 250 frames
  // and 10 s has steps of 0.004 and 0.04 s.
  const float step = 1.0f / frames;
  const float h = m.movedur / frames;
  const bool tracking = m.jobflags[kFlagTargetTracking] != 0;
  if (tracking) run_initlargeangle(t);
  std::vector<float> rows;
  try {
    // Four samples per axis, the number the forward difference for acceleration needs.
    rows.resize(static_cast<std::size_t>(m.naxes) * 4);
  } catch (const std::bad_alloc&) {
    return set_status(1);
  }
  for (int k = 0; k < 4; ++k) {
    const float tk = t + static_cast<float>(k) * step;
    // The pose for this time must be computed before the axis positions of the same sample are
    // read.
    if (tracking) (void)tt_runtime(tk, 0);
    for (int a = 0; a < m.naxes; ++a) rows[static_cast<std::size_t>(a * 4 + k)] = axispos(a, tk);
  }
  float fac = 1.0f;
  if (camera_speed != 0 && variable_speed_mode(m.jobflags[kFlagCamSpeedMode])) {
    const float realtime = m.record_camera_values[0];  // the real-time frame rate
    // A real-time rate of 0 cannot be divided by and leaves the factor at 1.
    if (realtime != 0.0f) fac = vt / realtime;
  }
  // Stays 0 when no axis moves or none has a limit above zero; the camera speed is then handed
  // back as it is, which avoids a division by zero.
  float ratio = 0.0f;
  for (int a = 0; a < m.naxes; ++a) {
    const std::int32_t type = axis_scales(a).type;
    if (inactive(a) || type == kTypeCamera || type == kTypeMimicInput || type == 0) continue;
    const float* p = &rows[static_cast<std::size_t>(a * 4)];
    const float v = (4.0f * p[1] - 3.0f * p[0] - p[2]) / (2.0f * h) * fac;
    const float acc = (2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3]) / (h * h) * fac * fac;
    const Axisdata* rec = record(a);
    if (rec == nullptr) continue;
    const float vlim = rec->max_velocity * rec->run_factor;
    const float alim = rec->max_acceleration * rec->run_factor;
    if (vlim > 0.0f) ratio = std::max(ratio, std::fabs(v) / vlim);
    if (alim > 0.0f) ratio = std::max(ratio, std::fabs(acc) / alim);
  }
  *t_io = ratio != 0.0f ? vt / ratio : vt;
  return set_status(0);
}

// Follows the roll that joins the run at its start or, with post set, at its end. An excess is
// recorded in the roll flags and logged; the return value is 0 either way, so callers have to look
// at the flags.
std::uint16_t rollcheck(int post) {
  MoveState& m = move_state();
  const JobState& j = job_state();
  RunPrep& r = m.runprep;
  const float at = post != 0 ? j.moveend : j.movestart;
  if (m.jobflags[kFlagTargetTracking] != 0) run_initlargeangle(at);
  for (int a = 0; a < m.naxes; ++a) {
    AxisLimits& al = r.axes[static_cast<std::size_t>(a)];
    const float p = axispos(a, at);
    if (post != 0) {
      // Both extremes begin at the position where roll and run meet, and the flags are cleared
      // before the early return below, so a skipped roll leaves no old result.
      al.post_min = al.post_max = p;
      al.roll_flags[kPostAbove] = al.roll_flags[kPostBelow] = 0;
    } else {
      al.pre_min = al.pre_max = p;
      al.roll_flags[kPreAbove] = al.roll_flags[kPreBelow] = 0;
    }
  }
  // The roll's length as the controller reported it (seconds), else its
  // length in ticks; its sample count is its ticks, at most 100.
  const std::int32_t ticks = j.record.i32(post != 0 ? mrec::kPostTicks : mrec::kPreTicks);
  float length = j.record.f32(post != 0 ? mrec::kPostTimeout : mrec::kPreTimeout);
  // A reported length that is zero, negative, infinite or NaN is replaced by the tick count. With
  // ticks of 0.02 s, 50 of them make 1 s; a negative count gives 0.
  if (!(length > 0.0f) || !std::isfinite(length)) length = static_cast<float>(std::max(ticks, 0)) * r.tickperiod;
  // A roll no longer than one tick is not sampled.
  if (!(r.tickperiod < length)) return 0;
  // 250 ticks are cut to 100 samples, 30 ticks give 30, and a count of 0 gives 50.
  const int k = ticks > 0 ? std::min(ticks, kMaxRollSamples) : kDefaultRollSamples;
  // Pre-roll times run backwards from the start of the move, hence the negative step. For 1 s and
  // 50 samples the times are 0, -0.02 and so on to -0.98.
  const float step = (post != 0 ? length : -length) / static_cast<float>(k);
  for (int i = 0; i < k; ++i) {
    const float t = static_cast<float>(i) * step;
    for (int a = 0; a < m.naxes; ++a) {
      const std::int32_t type = axis_scales(a).type;
      if (!takes_part(a) || type == kTypeCamera || type == kTypeMimicInput) continue;
      const float p = rollpos(a, t, post);
      // A blank position is no place on the axis and would spoil the extremes if it were compared.
      if (is_blank_value(p)) continue;
      AxisLimits& al = r.axes[static_cast<std::size_t>(a)];
      float& lo = post != 0 ? al.post_min : al.pre_min;
      float& hi = post != 0 ? al.post_max : al.pre_max;
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
  }
  for (int a = 0; a < m.naxes; ++a) {
    const std::int32_t type = axis_scales(a).type;
    if (inactive(a)) continue;
    // Narrower than the main check: zoom, iris and shutter axes are not compared by type here.
    if ((type & kTypeIndependent) == 0 && type != kTypeTargetTracking && type != kTypeFocus) continue;
    const Axisdata* rec = record(a);
    if (rec == nullptr) continue;
    AxisLimits& al = r.axes[static_cast<std::size_t>(a)];
    const float hi = post != 0 ? al.post_max : al.pre_max;
    const float lo = post != 0 ? al.post_min : al.pre_min;
    const char* name = post != 0 ? "Pstroll" : "Preroll";
    if (!is_blank_value(rec->max_limit) && hi > rec->max_limit) {
      al.roll_flags[post != 0 ? kPostAbove : kPreAbove] = 1;
      log_info("Z: %s exceeds max posn ax %d by %6.3f\n", name, a, static_cast<double>(hi - rec->max_limit));
    } else if (!is_blank_value(rec->min_limit) && lo < rec->min_limit) {
      al.roll_flags[post != 0 ? kPostBelow : kPreBelow] = 1;
      // The logged distance is negative here, because the position lies under the limit.
      log_info("Z: %s exceeds min posn ax %d by %6.3f\n", name, a, static_cast<double>(lo - rec->min_limit));
    }
  }
  return 0;
}

// Turns a failed allocation into status 1, so that limitscheck can report it as a status.
std::uint16_t addchecked(float start, float end) {
  try {
    move_state().runprep.checked.push_back(CheckedRange{start, end});
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

// After this ischecked answers 0 until a range is added again.
void freechecked() { move_state().runprep.checked.clear(); }

int ischecked() {
  const JobState& j = job_state();
  for (const CheckedRange& c : move_state().runprep.checked) {
    // A single remembered range must contain the whole run. Ranges are not joined: 0 to 0.5 and
    // 0.5 to 1 do not cover a run from 0.2 to 0.8.
    if (c.start <= j.movestart && c.end >= j.moveend) return 1;
  }
  return 0;
}

// Hands out the mark as it stands and does not clear it, so asking twice gives the same answer.
std::uint16_t getlimitsdirty(std::int16_t* out) {
  give_int16(out, move_state().recalc.needlimchk);
  return set_status(0);
}

}  // namespace tavix::engine
