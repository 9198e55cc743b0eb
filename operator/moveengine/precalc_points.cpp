/*
 * Turns the linked list of waypoints into the flat arrays the curve fitter takes, then runs the
 * fitter on them. The arrays are sized once per recalculation; each stage refills them from the
 * start and sets the count, and the fit passes on just that many entries together with the move's
 * settings. The order is therefore allocate, collect, fit: collecting into unsized arrays yields
 * no points, and a fit uses whatever the last collection left behind.
 */
#include "operator/moveengine/precalc_points.h"

#include <array>
#include <cmath>
#include <new>

#include "common/blank.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_duration.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

// Turns an allocation failure into false, so the caller can log which arrays failed. The assign
// also sets values left by an earlier run back to zero.
template <class T>
bool sized(std::vector<T>& v, std::size_t n) {
  try {
    v.assign(n, T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

// Counts two slots for a positive hold whether or not the move record asks for hold points, so the
// arrays are large enough either way: waypoints at 0, 50 (hold 10) and 100 give 4.
bool precalc_allocate(PrecalcArrays& a, bool with_ratio) {
  const MoveState& m = move_state();
  std::size_t n = 0;
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    n += (!is_blank_value(w->holdframes) && w->holdframes > 0.0f) ? 2 : 1;
  }
  if (!sized(a.times, n) || !sized(a.positions, n) || !sized(a.fairflag, n)) {
    engine_print("Z: Out of memory on allocate times and positions within precalc module\n");
    return false;
  }
  if (!sized(a.upfair, n) || !sized(a.downfair, n) || !sized(a.tension, n) || !sized(a.gradient, n)) {
    engine_print("Z: Out of memory on allocate gradients/fairings within precalc module\n");
    return false;
  }
  if (with_ratio && !sized(a.ratio, n)) {
    engine_print("Z: Out of memory on allocate autoexp within precalc module\n");
    return false;
  }
  return true;
}

// Skipped waypoints, blank values and waypoints the stage declines add nothing, so the count can
// fall below the number of waypoints, even to 0. Entries past the count are stale.
int collect_stage(const Stage& st, PrecalcArrays& a) {
  const MoveState& m = move_state();
  a.count = 0;
  if (m.firstwayp == nullptr) return 0;
  // Normalised time in double, as the whole recalculation keeps it.
  const double first = m.firstwayp->time;
  const double span = static_cast<double>(m.lastwayp->time) - first;
  // Frame 25 of a move from 0 to 100 becomes 0.25. With a span of zero, as for a single waypoint,
  // the factor 1 avoids a division by zero.
  const double s = span != 0.0 ? 1.0 / span : 1.0;
  const bool holds = job_state().record.i32(mrec::kHoldFrames) != 0;
  const int type = m.jobflags[kFlagCurveType];
  const bool with_tension = type == kCurveQuartics || type == kCurveQuintics || type == kCurveQuikCubics;
  const bool with_gradient = type == kCurveQuintics;
  const auto r = static_cast<std::size_t>(st.ref_axis);
  const auto cap = static_cast<int>(a.times.size());
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    float v = 0.0f;
    if (w->skip != 0 || !st.value(*w, v) || is_blank_value(v)) continue;
    float tension = blank_float();
    float gradient = blank_float();
    // The curve type decides the source, not whether the value is blank: the autofocus stage of a
    // quartic move takes its tension from the reference axis but its gradient from axis 0.
    if (with_tension) {
      tension = normtoseconds(w->tension[r]);
    } else if (st.autofocus) {
      tension = normtoseconds(w->tension[0]);
    }
    if (with_gradient) {
      gradient = w->gradient[r];
    } else if (st.autofocus) {
      gradient = w->gradient[0];
    }
    const float up = st.default_fairings ? m.Fairup[r] : w->upfair[r];
    const float down = st.default_fairings ? m.Fairdn[r] : w->downfair[r];
    auto add = [&](double frame) {
      if (a.count >= cap) return;  // sized for every waypoint and hold: cannot happen
      const auto k = static_cast<std::size_t>(a.count++);
      a.times[k] = static_cast<float>((frame - first) * s);
      a.positions[k] = v;
      a.tension[k] = tension;
      a.gradient[k] = gradient;
      a.upfair[k] = up;
      a.downfair[k] = down;
      a.fairflag[k] = w->fairflag[r];
    };
    add(w->time);
    // The second point repeats the value, so the curve stands at the same height at both ends of
    // the hold. The end is not clipped against the next waypoint.
    if (holds && !is_blank_value(w->holdframes) && w->holdframes > 0.0f) {
      add(static_cast<double>(w->time) + w->holdframes);
    }
  }
  return a.count;
}

// Needs a move with waypoints, because the first and last are dereferenced unchecked.
FitResult fit_stage(PrecalcArrays& a, int axis, bool with_ratio) {
  const MoveState& m = move_state();
  const auto n = static_cast<std::size_t>(m.naxes);
  const auto c = static_cast<std::size_t>(a.count);
  std::array<std::int32_t, kMaxAxes> types{};
  for (int ax = 0; ax < m.naxes; ++ax) types[static_cast<std::size_t>(ax)] = axis_scales(ax).type;
  FitSettings s;
  s.curvetype = m.jobflags[kFlagCurveType];
  s.no_fairings = m.jobflags[3] != 0;
  s.holds = m.jobflags[7] != 0;
  s.fair_percent = m.jobflags[13] != 0;
  s.autofocus = m.jobflags[25] != 0;
  s.autoexp = m.jobflags[30] != 0;
  s.velocity_fit = m.jobflags[26];
  if (const Rigdata* rig = engine_host().rig_record(); rig != nullptr) {
    s.track_axis = rig->i32(rig::kAxisTrack);
    s.horizon_axis = rig->i32(rig::kAxisRoll);
  }
  s.axis_types = std::span<const std::int32_t>(types.data(), n);
  s.move_frames = m.lastwayp->time - m.firstwayp->time;
  MoveState& mm = move_state();
  // Expup and Expdn are writable views into the move state, so what the fitter stores there
  // outlives this call.
  s.fairing = {std::span<const float>(mm.Fairuptype.data(), n), std::span<const float>(mm.Fairdntype.data(), n),
               std::span<float>(mm.Expup.data(), n), std::span<float>(mm.Expdn.data(), n)};
  // The fitter may write computed velocities and gradients back into the
  // work arrays; the next stage fills them again.
  const std::span<float> tension(a.tension.data(), c);
  const std::span<float> gradient(a.gradient.data(), c);
  // A differing count means the ratios belong to other points and would be paired with the wrong
  // waypoints.
  bool ratio_usable = with_ratio && a.ratio_count == a.count && a.ratio.size() >= c;
  for (std::size_t k = 0; ratio_usable && k < c; ++k) {
    // The fitter divides by these values.
    ratio_usable = std::isfinite(a.ratio[k]) && a.ratio[k] != 0.0f;
  }
  // One zero or non-finite ratio drops the whole array for this stage, and the fit runs without
  // ratios.
  const std::span<const float> ratio =
      ratio_usable ? std::span<const float>(a.ratio.data(), c) : std::span<const float>{};
  FitState st;
  return fitaxis(AxisInputs{std::span<const float>(a.times.data(), c), std::span<const float>(a.positions.data(), c),
                            tension, gradient, ratio, std::span<const float>(a.upfair.data(), c),
                            std::span<const float>(a.downfair.data(), c),
                            std::span<const std::int32_t>(a.fairflag.data(), c), axis},
                 s, st);
}

}  // namespace tavix::engine
