#include "operator/moveengine/fit_move.h"

#include <array>
#include <cmath>

#include "common/blank.h"
#include "common/rigdata.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_duration.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

// Job flags read by curve fitting.
constexpr int kFlagNoFairings = 3;
constexpr int kFlagHolds = 7;
constexpr int kFlagFairPercent = 13;
constexpr int kFlagAutofocus = 25;
constexpr int kFlagVelocityFit = 26;
constexpr int kFlagAutoexp = 30;

}  // namespace

EngineError collect_axis_points(int axis, bool hold_frames, AxisPoints& out) {
  const MoveState& m = move_state();
  out = AxisPoints{};
  if (axis < 0 || axis >= m.naxes) return E_AXIS;
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) return E_OK;
  const double first = m.firstwayp->time;
  const double span = static_cast<double>(m.lastwayp->time) - first;
  const double scale = span != 0.0 ? 1.0 / span : 1.0;
  const int type = m.jobflags[kFlagCurveType];
  const bool with_tension = type == kCurveQuartics || type == kCurveQuintics || type == kCurveQuikCubics;
  const bool with_gradient = type == kCurveQuintics;
  const auto a = static_cast<std::size_t>(axis);
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    if (w->skip != 0 || is_blank_value(w->pos[a])) continue;
    const float tension = with_tension ? normtoseconds(w->tension[a]) : blank_float();
    const float gradient = with_gradient ? w->gradient[a] : blank_float();
    auto add = [&](double frame) {
      out.times.push_back(static_cast<float>((frame - first) * scale));
      out.positions.push_back(w->pos[a]);
      out.tension.push_back(tension);
      out.gradient.push_back(gradient);
      out.upfair.push_back(w->upfair[a]);
      out.downfair.push_back(w->downfair[a]);
      out.fairflag.push_back(w->fairflag[a]);
    };
    add(w->time);
    if (hold_frames && !is_blank_value(w->holdframes) && w->holdframes > 0.0f) {
      add(static_cast<double>(w->time) + w->holdframes);
    }
  }
  return E_OK;
}

FitResult fit_move_axis(int axis, bool hold_frames, std::span<const float> ratio) {
  FitResult out;
  AxisPoints pts;
  if (const EngineError e = collect_axis_points(axis, hold_frames, pts); e != E_OK) {
    out.status = e;
    return out;
  }
  MoveState& m = move_state();
  const auto n = static_cast<std::size_t>(m.naxes);
  std::array<std::int32_t, kMaxAxes> types{};
  for (int ax = 0; ax < m.naxes; ++ax) {
    const Axisdata* rec = engine_host().axis_record(ax);
    types[static_cast<std::size_t>(ax)] = rec != nullptr ? rec->type : 0;
  }
  FitSettings s;
  s.curvetype = m.jobflags[kFlagCurveType];
  s.no_fairings = m.jobflags[kFlagNoFairings] != 0;
  s.holds = m.jobflags[kFlagHolds] != 0;
  s.fair_percent = m.jobflags[kFlagFairPercent] != 0;
  s.autofocus = m.jobflags[kFlagAutofocus] != 0;
  s.autoexp = m.jobflags[kFlagAutoexp] != 0;
  s.velocity_fit = m.jobflags[kFlagVelocityFit];
  if (const Rigdata* rig = engine_host().rig_record(); rig != nullptr) {
    s.track_axis = rig->i32(rig::kAxisTrack);
    s.horizon_axis = rig->i32(rig::kAxisRoll);
  }
  s.axis_types = std::span<const std::int32_t>(types.data(), n);
  if (m.firstwayp != nullptr && m.lastwayp != nullptr) s.move_frames = m.lastwayp->time - m.firstwayp->time;
  s.fairing = {std::span<const float>(m.Fairuptype.data(), n), std::span<const float>(m.Fairdntype.data(), n),
               std::span<float>(m.Expup.data(), n), std::span<float>(m.Expdn.data(), n)};
  FitState st;
  return fitaxis(AxisInputs{pts.times, pts.positions, pts.tension, pts.gradient, ratio, pts.upfair,
                            pts.downfair, pts.fairflag, axis},
                 s, st);
}

std::uint16_t refit_axis(int axis, bool hold_frames, std::span<const float> ratio) {
  MoveState& m = move_state();
  if (axis < 0 || axis >= m.naxes) return set_status(E_AXIS);
  m.curves.fitted[static_cast<std::size_t>(axis)].reset();
  FitResult r = fit_move_axis(axis, hold_frames, ratio);
  m.curves.fitted[static_cast<std::size_t>(axis)] = std::move(r.chain);
  (void)root::cseg_index(m.curves.fitted[static_cast<std::size_t>(axis)].get());
  return set_status(r.status);
}

}  // namespace tavix::engine
