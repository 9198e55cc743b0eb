/*
 * Works out, in counts, the demand of an axis driven by a controller axis or by hand. At the start
 * of a tick a run-state change into ready or rolling takes fresh offsets; the evaluators' mimic
 * question then leads to mimicpos, which combines the controller's demand history, the axis's own
 * curve and live control, and limits the result. The offsets and the spent-window flags last from
 * one run start to the next, so begin_tick has to come before that tick's mimic questions.
 */
#include "root/hardware/live/mimic_follow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/blank.h"
#include "common/movedata.h"
#include "root/core/state/controller_log.h"
#include "root/curves/cseg.h"
#include "root/hardware/live/live_control.h"

namespace tavix::hw {

using namespace root::rs;  // NOLINT: the run states read best unqualified here

namespace {

// Mimic types of the axis record.
constexpr std::int32_t kEncoderPos = 1;
constexpr std::int32_t kEncoderVel = 2;
constexpr std::int32_t kEncoderPot = 4;
constexpr std::int32_t kTypeLookup = 2;
// The run state of a browse that stands at a frame.
constexpr int kBrowseAt = 40;
// The move record's word that asks a lookup axis to predict its controller.
constexpr std::size_t kLookupPrediction = mvd::algo_control_active;
// A window reaches back over the demand history: the oldest demand it reads
// is `window + 1` ticks old.
constexpr int kMaxWindow = root::kDemandHistory - 2;

// Converts to counts, dropping the fraction towards zero. The comparisons are negated so that a
// NaN fails the first and gives the minimum; casting a NaN or an out-of-range double would be
// undefined.
std::int32_t clamp_counts(double v) {
  if (!(v > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

bool usable(float v) { return std::isfinite(v) && !is_blank_value(v); }

}  // namespace

// At 50 ticks a second this holds on ticks 50, 100, 150. The rate is raised to at least 1 because
// a modulo by zero would be undefined.
bool MimicFollow::first_tick_of_second() const {
  const int per_second = std::max(1, static_cast<int>(s_.timing.ticks_per_second));
  return s_.timing.total_ticks % per_second == 0;
}

void MimicFollow::begin_tick(const root::AxisTables& axes) {
  const int st = s_.run.r_runstate;
  // A run takes its offsets when it becomes ready to shoot, or, when the
  // host started it within a tick of being ready (no tick saw it ready),
  // when it starts rolling.
  const auto rolling = [](int state) {
    return state == R_SYNC || state == R_CSYN || state == R_PRER || state == R_RUNN || state == R_CPRE ||
           state == R_CRUN;
  };
  // Going from ready to pre-roll, or from pre-roll to shooting, meets neither condition, so the
  // offsets taken or built up earlier in the run survive.
  const bool started = (st == R_RRDY && last_state_ != R_RRDY) ||
                       (rolling(st) && !rolling(last_state_) && last_state_ != R_RRDY);
  if (started) {
    mimicaddinit();
    live_.cart_mimic_init();
  }
  // Stopped or idle: no Cartesian value is driven live until the next run.
  if (st == R_STOP || st == R_IDLE || st == R_INIT) s_.run.carts_live = false;
  last_state_ = st;
  inner_.begin_tick(axes);
}

// The offset is the controller's previous demand in its own counts, unscaled: the same reading
// mimicpos takes without a window, so the travel starts at 0. Other axes start from 0, and
// clearing the spent flags lets a velocity axis use its window again.
void MimicFollow::mimicaddinit() {
  const root::AxisTables& t = s_.axes;
  const int n = std::min(t.naxes, root::kMaxAxes);
  mimicoffset_.fill(0);
  window_spent_.fill(false);
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& r = t.axis[i];
    const int k = static_cast<std::int16_t>(r.mimic_controller);
    if (t.mimic_state[i] == 2 && k != a && t.valid_axis(k) && r.mimic_type == kEncoderPos) {
      mimicoffset_[i] = t.cmd(k, 1);
    }
  }
}

// Kind Mimic names the following itself, not a curve, so the move's evaluator is used instead. The
// output starts as the previous demand, which holds the axis if the evaluator leaves it unwritten.
std::int32_t MimicFollow::own(int a, double t) {
  const auto i = static_cast<std::size_t>(a);
  const root::AxisTables& axes = s_.axes;
  root::EvalKind kind = axes.active_eval[i];
  if (kind == root::EvalKind::None || kind == root::EvalKind::Mimic) kind = axes.move_eval[i];
  std::int32_t out = axes.cmd(a, 1);
  (void)inner_.evaluate_to(kind, a, t, axes, out);
  return out;
}

// Limits are compared in display units and converted back to counts: at a scale of 1/1024, 2048
// counts are 2.0, and a limit of 0.5 gives 512. A blank limit does not bound, and without a usable
// scale the counts pass unchanged.
std::int32_t MimicFollow::end_positions(int a, std::int32_t counts) {
  const Axisdata& r = s_.axes.axis[static_cast<std::size_t>(a)];
  const float ds = r.display_scale;
  if (!std::isfinite(ds) || ds == 0.0f) return counts;
  const double d = counts * static_cast<double>(ds);
  if (!is_blank_value(r.max_limit) && d > r.max_limit) {
    if (first_tick_of_second()) {
      root::logmsg("Z: Axis %d over end position in mimic %4.3f > %4.3f\n", a + 1, d,
                   static_cast<double>(r.max_limit));
    }
    return clamp_counts(std::trunc(r.max_limit / static_cast<double>(ds)));
  }
  if (!is_blank_value(r.min_limit) && d < r.min_limit) {
    if (first_tick_of_second()) {
      root::logmsg("Z: Axis %d under end position in mimic %4.3f < %4.3f\n", a + 1, d,
                   static_cast<double>(r.min_limit));
    }
    return clamp_counts(std::trunc(r.min_limit / static_cast<double>(ds)));
  }
  return counts;
}

// Ask once per axis and tick: the velocity and hand-held paths add a live increment to
// mimicoffset_, and a second call would add another.
std::int32_t MimicFollow::mimicpos(int a, double t) {
  root::AxisTables& axes = s_.axes;
  const auto i = static_cast<std::size_t>(a);
  const Axisdata& r = axes.axis[i];
  const std::int32_t prev = axes.cmd(a, 1);
  const int st = s_.run.r_runstate;
  const std::int16_t ms = axes.mimic_state[i];
  const std::int32_t mt = r.mimic_type;
  const int k = static_cast<std::int16_t>(r.type == kTypeLookup ? r.lookup_control_axis : r.mimic_controller);
  int n = std::clamp(r.mimic_window, 0, kMaxWindow);
  if (mt == kEncoderVel && window_spent_[i]) n = 0;

  std::int32_t result = prev;
  if (axes.valid_axis(k) && (mt == kEncoderPos || mt == kEncoderVel || mt == kEncoderPot)) {
    double p = 0.0;
    double v = 0.0;
    double off = 0.0;
    if (r.type != kTypeLookup) {
      double sum = 0.0;
      for (int age = 1; age <= n; ++age) sum += axes.cmd(k, age);
      // With a window of 4 and past demands 100, 90, 80, 70, 60, the position is the mean 85 and
      // the velocity (100 - 60) / 4 = 10 a tick. The offset comes off before scaling because it is
      // in controller counts.
      p = (n > 0 ? sum / n : static_cast<double>(axes.cmd(k, 1))) - mimicoffset_[i];
      v = n > 0 ? (static_cast<double>(axes.cmd(k, 1)) - axes.cmd(k, n + 1)) / n
                : static_cast<double>(axes.cmd(k, 1)) - axes.cmd(k, 2);
      if (k != a) {
        // A scaling that is no number would throw the axis anywhere: it holds.
        if (!usable(r.mimic_scaling)) return prev;
        p *= r.mimic_scaling;
        v *= r.mimic_scaling;
      }
      off = std::trunc(p);
      // For a velocity axis mimicoffset_ is the running sum of live increments, not a starting
      // position. It is what state 2 adds to the curve while shooting; states 1 and 4 step from
      // the previous demand.
      if (mt == kEncoderVel) {
        if (r.mimic_window != 0) window_spent_[i] = true;
        const std::int32_t inc = live_.liveinc(a);
        mimicoffset_[i] = clamp_counts(std::trunc(static_cast<double>(mimicoffset_[i]) + inc));
        off = mimicoffset_[i];
        p = static_cast<double>(prev) + inc;
      }
    } else {
      const Axisdata& kr = axes.axis[static_cast<std::size_t>(k)];
      if (s_.rec.move.i32(kLookupPrediction) != 0) {
        double c = 0.0;
        if (axes.state_word[static_cast<std::size_t>(k)] & 1) {
          // The difference spans two ticks, so 1.5 times it looks three ticks ahead: demands of
          // 100 now and 80 two ticks before predict 130.
          c = axes.cmd(k, 1) + 1.5 * (static_cast<double>(axes.cmd(k, 1)) - axes.cmd(k, 3));
        } else {
          const int m = std::min(n, 2);  // the actual positions go back two ticks
          double sum = 0.0;
          for (int age = 0; age <= m; ++age) sum += axes.act(k, age);
          c = m > 0 ? sum / (m + 1) : static_cast<double>(axes.act(k, 0));
        }
        // The lookup curve takes the controller's display units and answers in this axis's, hence
        // one scale going in and the other dividing the result.
        c *= kr.display_scale;
        const root::cseg* curve = i < axes.lookup_curve.size() ? axes.lookup_curve[i].get() : nullptr;
        const double e = curve ? root::calc_algo(curve, static_cast<float>(c)) : 0.0;
        if (first_tick_of_second()) root::logmsg("Z: Algo pos %4.3f produces controlled %4.3f\n", c, e);
        if (!usable(r.display_scale) || r.display_scale == 0.0f) return prev;
        p = e / r.display_scale;
      } else {
        p = own(a, t);
      }
    }
    if (ms == 1 || ms == 4) {
      result = clamp_counts(std::trunc(p));
    } else if (ms == 2) {
      // While shooting, a curve at 1000 with an offset of 300, a controller at 350 and a scaling
      // of 2 gives 1000 + 100 = 1100. Pre-roll does the same where its curve covers t, and
      // elsewhere steps on from the previous demand.
      const std::int32_t base = own(a, t);
      const auto plus_v = [&] { return clamp_counts(static_cast<double>(prev) + std::trunc(v)); };
      switch (st) {
        case R_RRDY: result = plus_v(); break;
        case R_PRER: {
          const root::CsegChain& pre = s_.plan.precurve[i];
          const root::cseg* found = pre ? root::cseg_find(pre.get(), nullptr, static_cast<float>(t)) : nullptr;
          result = found ? clamp_counts(static_cast<double>(base) + off) : plus_v();
          break;
        }
        case R_RUNN: result = clamp_counts(static_cast<double>(base) + off); break;
        case R_CPRE: result = clamp_counts(static_cast<double>(base) + std::trunc(v)); break;
        default: result = base; break;
      }
    } else {
      result = live_.hhbrunpos(a);
    }
  } else if (mt == 0 || mt == kEncoderPos || mt == kEncoderVel) {
    // Hand movement made while ready or pre-rolling is summed in the offset, so shooting adds it
    // to the curve instead of dropping back to the bare curve.
    if (ms == 2) {
      if (st == R_RRDY || st == R_PRER || st == R_CPRE) {
        const std::int32_t inc = live_.liveinc(a);
        mimicoffset_[i] = clamp_counts(static_cast<double>(mimicoffset_[i]) + inc);
        result = clamp_counts(static_cast<double>(prev) + inc);
      } else if (st == R_RUNN) {
        mimicoffset_[i] = clamp_counts(static_cast<double>(mimicoffset_[i]) + live_.liveinc(a));
        result = clamp_counts(static_cast<double>(own(a, t)) + mimicoffset_[i]);
      } else {
        result = own(a, t);
      }
    } else {
      result = live_.hhbrunpos(a);
    }
  } else {
    result = live_.hhbrunpos(a);
  }
  // A missing controller such as -1 also differs from the axis, so hand-held results are limited
  // too; an axis that is its own controller is not.
  if (k != a) result = end_positions(a, result);
  if (st == R_RUNN || st == kBrowseAt) {
    s_.eval.demand_units[i] = static_cast<float>(result * static_cast<double>(r.internal_scale));
  }
  return result;
}

std::optional<std::int32_t> MimicFollow::mimic_follow(int axis, double t, const root::AxisTables& axes) {
  // mimicpos works on the core state's own tables and on arrays of kMaxAxes entries, so a question
  // about another table or an axis outside them goes to the inner evaluators.
  if (&axes != &s_.axes || !axes.valid_axis(axis) || axis >= root::kMaxAxes) {
    return inner_.mimic_follow(axis, t, axes);
  }
  return mimicpos(axis, t);
}

}  // namespace tavix::hw
