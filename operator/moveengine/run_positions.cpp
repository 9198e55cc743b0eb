#include "operator/moveengine/run_positions.h"

#include <cmath>

#include "common/axis_types.h"
#include "common/blank.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/evaluators.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/speed_profiles.h"
#include "root/curves/lens_model.h"

namespace tavix::engine {

namespace {

constexpr int kFlagPathTiming = 14;
constexpr int kFlagProfileKind = 22;
constexpr int kKeptNotional1 = 26;
constexpr int kKeptNotional2 = 27;
constexpr float kMimicSpeedUnit = 0.000015625f;
constexpr std::size_t kLensFocalLength = 44;

bool mimic_plays(std::int16_t state) { return state >= 1 && state <= 3; }

std::int32_t counts(int axis, float t) { return evaluate_axis(axis, t, host_playback()); }

// Samples of every axis at t + k h (k = 0..3, or backwards), display units.
struct Samples {
  std::array<std::array<float, kMaxAxes>, 4> p{};
  bool forward = true;
};

Samples sample_axes(float t, float h, int count, float limit) {
  const MoveState& m = move_state();
  Samples s;
  s.forward = !(t + static_cast<float>(count) * h > limit);
  for (int k = 0; k < 4; ++k) {
    const float tk = s.forward ? t + static_cast<float>(k) * h : t - static_cast<float>(k) * h;
    run_tracking_step(tk);
    for (int a = 0; a < m.naxes; ++a) s.p[static_cast<std::size_t>(k)][static_cast<std::size_t>(a)] = axispos(a, tk);
  }
  return s;
}

float velocity_of(const Samples& s, int a, float dh) {
  const auto i = static_cast<std::size_t>(a);
  const float v = (-3.0f * s.p[0][i] + 4.0f * s.p[1][i] - s.p[2][i]) / (2.0f * dh);
  return s.forward ? v : -v;
}
float acceleration_of(const Samples& s, int a, float dh) {
  const auto i = static_cast<std::size_t>(a);
  return (2.0f * s.p[0][i] - 5.0f * s.p[1][i] + 4.0f * s.p[2][i] - s.p[3][i]) / (dh * dh);
}

// The step between run samples: one tick of the run.
float run_step() {
  const RunPrep& r = move_state().runprep;
  const JobState& j = job_state();
  const float range = j.moveend - j.movestart;
  float h = 0.0f;
  if (r.runticks != 0) {
    h = range / static_cast<float>(r.runticks);
  } else if (r.runticks_f != 0.0f) {
    h = range / r.runticks_f;
  }
  // An empty run range has no tick to step by: the controller's tick stands in.
  return h != 0.0f && std::isfinite(h) ? h : r.tickperiod;
}

float notional_at(int k, float t) {
  const root::cseg* c = move_state().curves.notional[static_cast<std::size_t>(k)].get();
  return static_cast<float>(root::cseg_eval(root::cseg_find(c, nullptr, t), t));
}

Rigdata rig_or_empty() {
  const Rigdata* rig = engine_host().rig_record();
  return rig != nullptr ? *rig : Rigdata{};
}

float focus_distance(float t) {
  const MoveState& m = move_state();
  const LensRole role = engine_host().lens_role(0);
  const int axis = role.focus_axis;
  const bool assigned = axis >= 0 && axis < m.naxes;
  const Lensdata& lens = lens0_record();
  const float scale = assigned ? axis_scales(axis).internal : 1.0f;
  if (assigned && mimic_plays(engine_host().axis_mimic_state(axis))) {
    return root::fp2md(static_cast<float>(host_playback().evaluate(EvalKind::MimicMove, axis, t)) * scale, lens);
  }
  const int cf = m.jobflags[kFlagComputerFocus];
  if (cf == 1) return notional_at(0, t);
  (void)tt_runtime(t, 1);
  if (cf == 2 && assigned) return root::fp2md(static_cast<float>(counts(axis, t)) * scale, lens);
  const auto& c = job_state().run_cart;
  const float d = std::sqrt((c[3] - c[0]) * (c[3] - c[0]) + (c[4] - c[1]) * (c[4] - c[1]) + (c[5] - c[2]) * (c[5] - c[2]));
  return root::td2md(d, lens, rig_or_empty());
}

float focal_length(float t) {
  const MoveState& m = move_state();
  const LensRole role = engine_host().lens_role(0);
  const int axis = role.zoom_axis;
  const bool assigned = axis >= 0 && axis < m.naxes;
  const float scale = assigned ? axis_scales(axis).internal : 1.0f;
  if (assigned && role.lens != nullptr && mimic_plays(engine_host().axis_mimic_state(axis))) {
    const float z = static_cast<float>(host_playback().evaluate(EvalKind::MimicMove, axis, t)) * scale;
    return root::zpos2fl(z, *role.lens, role.gate) * 1000.0f;
  }
  if (m.curves.notional[1]) {
    const float e = notional_at(1, t);
    switch (m.jobflags[kFlagZoomMode]) {
      case 1:
        return root::fov2fl(e * scale, role.gate) * 1000.0f;
      case 2:
        return is_blank_value(e) ? e : e * 1000.0f;
      case 3:
        return is_blank_value(e) ? e : e * kDegPerRad;
      default:
        return e;
    }
  }
  if (m.jobflags[kFlagZoomMode] == 0 && assigned && role.lens != nullptr && role.lens->zoom_curve) {
    const float fl = root::zpos2fl(static_cast<float>(counts(axis, t)) * scale, *role.lens, role.gate);
    return is_blank_value(fl) ? fl : fl * 1000.0f;
  }
  return lens_float_at(lens0_record(), kLensFocalLength) * 1000.0f;
}

float camera_speed(float t) {
  const MoveState& m = move_state();
  for (int a = 0; a < m.naxes; ++a) {
    if (axis_scales(a).type != kTypeCamera || !mimic_plays(engine_host().axis_mimic_state(a))) continue;
    const Axisdata* rec = engine_host().axis_record(a);
    const float mimic = static_cast<float>(host_playback().evaluate(EvalKind::MimicMove, a, t));
    return mimic * kMimicSpeedUnit * (rec != nullptr ? rec->mimic_scaling : 0.0f) + move_fps();
  }
  return notional_at(3, t);
}

}  // namespace

std::uint16_t getrunpos(float* t_io) {
  MoveState& m = move_state();
  if (m.recalc.needmove != 0) return set_status(3);
  const float t = *t_io;
  const int a = m.caxis;
  if (a < 0 || a >= m.naxes) return set_status(15);
  const AxisScales sc = axis_scales(a);
  if (sc.type != kTypeIndependent) run_tracking_step(t);
  const int mode = m.jobflags[kFlagCamSpeedMode];
  // An axis the tracking drives has no curve of its own: its position is
  // the tracking solution's, as the sample block reads it.
  const bool tracked = m.jobflags[kFlagTargetTracking] != 0 && (sc.type & 0x04) != 0 && sc.internal != 0.0f;
  float v = 0.0f;
  if (t < 0.0f) {
    v = static_cast<float>(prerollpos(a, t)) * sc.display;
  } else if (tracked) {
    v = job_state().run_pos[static_cast<std::size_t>(a)] / sc.internal * sc.display;
  } else if (sc.type == kTypeCamera && mode >= 5 && mode <= 8) {
    // Percentage speed: camera frames counted over the move in steps of 0.01.
    double total = 0.0;
    for (int k = 0; static_cast<float>(k) * 0.01f < t; ++k) {
      const float tau = static_cast<float>(k) * 0.01f;
      total += std::trunc(varicamspeed(tau) / sc.display * m.movedur * 0.01f + 0.5f);
    }
    v = static_cast<float>(total) * sc.display;
  } else if (sc.type == kTypeCamera && mode != 0 && m.firstwayp != nullptr && m.lastwayp != nullptr) {
    v = m.firstwayp->time + t * (m.lastwayp->time - m.firstwayp->time);
  } else {
    // As axispos, with the scales already read.
    v = static_cast<float>(evaluate_axis(a, t, host_playback())) * sc.display;
  }
  give_float(t_io, v);
  return set_status(0);
}

std::uint16_t getrunposns(float t, std::span<float> out) {
  MoveState& m = move_state();
  if (m.recalc.needmove != 0) return set_status(3);
  if (out.size() < static_cast<std::size_t>(m.naxes)) return set_status(2);
  if (m.caxis >= 0 && m.caxis < m.naxes && axis_scales(m.caxis).type != kTypeIndependent) run_tracking_step(t);
  for (int a = 0; a < m.naxes; ++a) {
    const float scale = axis_scales(a).display;
    const std::int32_t c = mimic_plays(engine_host().axis_mimic_state(a))
                               ? host_playback().evaluate(EvalKind::MimicMove, a, t)
                               : counts(a, t);
    out[static_cast<std::size_t>(a)] = static_cast<float>(c) * scale;
  }
  m.valkind = static_cast<std::uint16_t>(ParamKind::Float);
  return set_status(0);
}

std::uint16_t getrunvels(float t, std::span<float> out) {
  MoveState& m = move_state();
  if (m.recalc.needmove != 0) return set_status(3);
  if (out.size() < static_cast<std::size_t>(m.naxes)) return set_status(2);
  const float h = run_step();
  const Samples s = sample_axes(t, h, 4, 1.0f);
  for (int a = 0; a < m.naxes; ++a) out[static_cast<std::size_t>(a)] = velocity_of(s, a, m.movedur * h);
  return set_status(0);
}

std::uint16_t getrunaccs(float t, std::span<float> out) {
  MoveState& m = move_state();
  if (m.recalc.needmove != 0) return set_status(3);
  if (out.size() < static_cast<std::size_t>(m.naxes)) return set_status(2);
  const float h = run_step();
  const Samples s = sample_axes(t, h, 4, 1.0f);
  for (int a = 0; a < m.naxes; ++a) out[static_cast<std::size_t>(a)] = acceleration_of(s, a, m.movedur * h);
  return set_status(0);
}

std::uint16_t getrunvel(std::int16_t axis, float* t_io) {
  MoveState& m = move_state();
  if (m.recalc.needmove != 0) {
    give_float(t_io, 0.0f);
    return set_status(3);
  }
  if (axis < 0 || axis >= m.naxes) return set_status(15);
  const float t = *t_io;
  const float scale = axis_scales(axis).display;
  if (const root::cseg* seg = root::cseg_find(m.curves.fitted[static_cast<std::size_t>(axis)].get(), nullptr, t)) {
    give_float(t_io, root::cseg_vel(seg, t) * scale / m.movedur);
    return set_status(0);
  }
  const float h = m.runprep.tickperiod;
  const Samples s = sample_axes(t, h, 3, 1.0f - 1e-7f);
  give_float(t_io, velocity_of(s, axis, m.movedur * h));
  return set_status(0);
}

std::uint16_t getrunacc(std::int16_t axis, float* t_io) {
  MoveState& m = move_state();
  if (m.recalc.needmove != 0) {
    give_float(t_io, 0.0f);
    return set_status(3);
  }
  if (axis < 0 || axis >= m.naxes) return set_status(15);
  const JobState& j = job_state();
  const RunPrep& r = m.runprep;
  const float t = *t_io;
  const float scale = axis_scales(axis).display;
  const auto i = static_cast<std::size_t>(axis);
  const root::cseg* seg = root::cseg_find(m.curves.mimic[i].get(), nullptr, t);
  if (seg == nullptr) seg = root::cseg_find(m.curves.fitted[i].get(), nullptr, t);
  if (seg != nullptr) {
    give_float(t_io, root::cseg_acc(seg, t) * scale / m.movedur / m.movedur);
    return set_status(0);
  }
  // The step of the run: one tick at the move's camera speed.
  float speed = j.record.f32(mrec::kCamSpeedAtStart);
  float s = r.tickperiod;
  if (speed == 0.0f || !std::isfinite(speed)) {
    speed = 1.0f;
  } else if (j.moveend == j.movestart) {
    s = r.tickperiod / speed;
  } else {
    s = r.tickperiod * (j.moveend - j.movestart) / speed;
    if (r.runticks_f > 0.0f && s * r.runticks_f > 1.0f) s = speed / r.runticks_f;
  }
  if (!(std::fabs(s) > 0.0f) || !std::isfinite(s)) s = r.tickperiod;
  const Samples sm = sample_axes(t, s, 4, 1.0f - 1e-7f);
  give_float(t_io, acceleration_of(sm, axis, m.movedur * s));
  return set_status(0);
}

std::uint16_t getnotional(std::int16_t kind, float* t_io) {
  MoveState& m = move_state();
  if (m.recalc.needmove != 0) return set_status(3);
  float t = *t_io;
  if (m.jobflags[kFlagTargetTracking] != 0 && m.jobflags[kFlagPathTiming] == 2) {
    t = static_cast<float>(pathtime(t, m.camvelpath, m.jobflags[kFlagProfileKind]));
  }
  float v = 0.0f;
  switch (kind) {
    case 0:
      v = focus_distance(t);
      break;
    case 1:
      v = focal_length(t);
      break;
    case 2:
      v = notional_at(2, t) * kDegPerRad;
      break;
    case 3:
      v = camera_speed(t);
      break;
    case 4:
    case 6:
    case 7:
      v = notional_at(kind, t);
      break;
    default:
      return set_status(0);
  }
  give_float(t_io, v);
  return set_status(0);
}

void freecurves() {
  MoveState& m = move_state();
  job_host().mimic_delete();
  for (auto& c : m.curves.fitted) c.reset();
  for (auto& c : m.curves.tt_curve) c.reset();
  for (int k = 0; k < kNotionalCurves; ++k) {
    if (k != kKeptNotional1 && k != kKeptNotional2) m.curves.notional[static_cast<std::size_t>(k)].reset();
  }
}

void freepathlookups() {
  MoveCurves& c = move_state().curves;
  for (auto& l : c.bez_lookup) l.reset();
  c.bez_length = {};
}

}  // namespace tavix::engine
