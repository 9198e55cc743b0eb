// The position evaluators: each starts from the axis's previous demand, so an
// axis with nothing to play holds where it is.

#include "root/curves/axis_eval.h"

#include <cmath>
#include <cstddef>
#include <numbers>

#include "root/curves/curve_memory.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {

namespace {

constexpr int kMotorVelocityOutput = 8;  // "Velocity Output": the board makes its own demand
constexpr int kRigMultiHead = 9;
constexpr std::size_t kRigHeadFocusFirst = 190;  // byte 760: focus axis of head i + 1
constexpr int kCartZoom = 12;                    // Cartesian value that carries the zoom
constexpr std::size_t kCartReference = 2;        // focus along a track under tracking
constexpr std::size_t kCartSubject = 5;
// Move record words of the camera-speed ratio (byte offsets).
constexpr std::size_t kRunStart = 0, kRunEnd = 4, kRatioBase = 20, kDefaultRatio = 52, kRatioTicks = 56;

std::size_t ix(int a) { return static_cast<std::size_t>(a); }

bool valid(const EvalContext& c, int a) { return a >= 0 && ix(a) < c.in.axis.size() && a < kEvalAxes; }

const Axisdata& rec(const EvalContext& c, int a) { return c.in.axis[ix(a)]; }

std::int32_t prev(const EvalContext& c, int a) { return c.in.prev_demand ? c.in.prev_demand[ix(a)] : 0; }

std::int16_t mimic(const EvalContext& c, int a) {
  return a >= 0 && ix(a) < c.in.mimic_state.size() ? c.in.mimic_state[ix(a)] : 0;
}

double warped(EvalContext& c, double t) {
  return c.set.tt_flag != 0 && c.set.warp_mode == 2 && c.svc ? c.svc->warped_time(t) : t;
}

// The value of a chain at t, when a segment covers t.
bool curve_at(const CsegChain& chain, const cseg** cache, double t, double& out) {
  const cseg* seg = cseg_find(chain.get(), cache, static_cast<float>(t));
  if (seg == nullptr) return false;
  out = cseg_eval(seg, t);
  return true;
}

// A recorded move at t. A recording begins a few ticks into the move (its
// first samples fill a segment): before its first segment it stands at its
// first value, never at wherever the axis happens to be (a pre-roll planned
// from there would throw the axis toward the recording's start).
bool recorded_at(const CsegChain& chain, const cseg** cache, double t, double& out) {
  if (curve_at(chain, cache, t, out)) return true;
  const cseg* head = chain.get();
  if (head == nullptr || !(t < head->start)) return false;
  out = cseg_eval(head, head->start);
  return true;
}

// Counts for a value, truncated toward zero; false when the value is no
// number or no int32 holds it.
bool whole_counts(double v, std::int32_t& out) {
  // Every value strictly between these truncates into the int32 range; a
  // NaN fails both tests.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// The counts of `v`, or the held previous demand with one log line per axis
// and move when `v` gives no position.
std::int32_t counts_or_hold(EvalContext& c, int a, double v) {
  std::int32_t out = 0;
  if (whole_counts(v, out)) return out;
  if (!c.st->bad_value_logged[ix(a)]) {
    c.st->bad_value_logged[ix(a)] = 1;
    curve_log("R: Axis %d demand %g is no position, axis held\n", a, v);
  }
  return prev(c, a);
}

// Units over the axis's internal scale, as counts.
std::int32_t units_to_counts(EvalContext& c, int a, double units) {
  return counts_or_hold(c, a, units / static_cast<double>(rec(c, a).internal_scale));
}

void store_units(EvalContext& c, int a, std::int32_t counts) {
  c.st->demand_units[ix(a)] = static_cast<float>(counts * static_cast<double>(rec(c, a).internal_scale));
}

float units_of(const EvalContext& c, int a) { return a >= 0 && a < kEvalAxes ? c.st->demand_units[ix(a)] : 0.0f; }

bool velocity_output(const EvalContext& c, int a) { return rec(c, a).motor_type == kMotorVelocityOutput; }

bool first_tick_of_second(const EvalContext& c) { return c.in.tick_in_second == 0; }

// A planned roll chain (pre-roll, post-roll) at t; motor type 8 holds.
std::int32_t play_roll(EvalContext& c, int a, const CsegChain& chain, const cseg** cache, double t) {
  std::int32_t r = prev(c, a);
  double v = 0.0;
  if (curve_at(chain, cache, t, v)) r = counts_or_hold(c, a, v);
  return velocity_output(c, a) ? prev(c, a) : r;
}

// The move curve at t (with the axis's cache), or the previous demand.
std::int32_t move_curve_at(EvalContext& c, int a, double t) {
  double v = 0.0;
  if (ix(a) < c.in.move_curve.size() && curve_at(c.in.move_curve[ix(a)], &c.st->curves.move_cache[ix(a)], t, v)) {
    return counts_or_hold(c, a, v);
  }
  return prev(c, a);
}

// A planned chain of the axis, or none.
const CsegChain& planned(std::span<const CsegChain> chains, int a) {
  static const CsegChain kNone;
  return ix(a) < chains.size() ? chains[ix(a)] : kNone;
}

// Notional curve n at t from its head.
bool notional_at(const EvalContext& c, int n, double t, double& out) {
  return curve_at(c.st->curves.notional[ix(n)], nullptr, t, out);
}

// Arm angle of the lift model at the lift axis's demand.
float arm_angle(const EvalContext& c) {
  float lift = units_of(c, c.roles.lift);
  return c.in.rig ? liftmodel(lift, nullptr, *c.in.rig) : 0.0f;
}

bool shooting(const EvalContext& c) { return c.in.runstate == 7; }

}  // namespace

EvalContext make_eval_context(EvalState& st, const EvalInputs& in, int focus_axis_slot0, EvalServices* svc) {
  EvalContext c{&st, in, {}, {}, svc};
  if (in.move) c.set = eval_settings(*in.move);
  if (in.rig) c.roles = eval_roles(*in.rig, focus_axis_slot0);
  return c;
}

std::int32_t eval_curve(EvalContext& c, int a, double t) {
  const bool master = (rec(c, a).type & 0xFFFF) == 5;
  if (c.set.tt_flag != 0 && c.svc && ((master && c.set.warp_mode > 0) || c.set.warp_mode == 2)) {
    t = c.svc->warped_time(t);
  }
  std::int32_t r = move_curve_at(c, a, t);
  if (velocity_output(c, a)) r = prev(c, a);
  store_units(c, a, r);
  return r;
}

std::int32_t eval_tt(EvalContext& c, int a, double /*t*/) {
  const float u = c.st->tracking_output[ix(a)];
  c.st->demand_units[ix(a)] = u;
  return units_to_counts(c, a, u);
}

std::int32_t eval_mimicplay(EvalContext& c, int a, double t) {
  const Axisdata& r = rec(c, a);
  const int ticks = c.set.mimic_offset_ticks;
  if (r.mimic_controller == a && ticks > 0) {
    t += ticks * static_cast<double>(c.in.tick_s);
    // Once a second: a line every tick would flood the host's log ring.
    if (first_tick_of_second(c)) curve_log("Z: Offsetting axis %d pos by %d ticks\n", a, ticks);
  }
  std::int32_t out = prev(c, a);
  double v = 0.0;
  if (recorded_at(c.st->curves.recorded[ix(a)], &c.st->curves.recorded_cache[ix(a)], t, v)) {
    if (c.set.mimic_adjust != 0) {
      // The adjustment rides on the recorded value only: added to a held
      // demand (which already carries it) it would run away tick by tick.
      float& acc = c.st->mimic_adjust[ix(a)];
      if (c.svc) acc += c.svc->live_adjust(a);
      v += acc;
      if (first_tick_of_second(c)) {
        const double vel = c.svc ? c.svc->adjust_velocity(a) : 0.0;
        curve_log("R: ax % d mimic adjust by %4.3f, vel %4.3f\n", a, acc * static_cast<double>(r.display_scale),
                  vel * r.display_scale);
      }
    }
    out = counts_or_hold(c, a, v);
  }
  store_units(c, a, out);
  return out;
}

std::int32_t eval_preroll(EvalContext& c, int a, double t) {
  return play_roll(c, a, planned(c.in.preroll_curve, a), nullptr, t);
}

std::int32_t eval_postroll(EvalContext& c, int a, double t) {
  return play_roll(c, a, planned(c.in.postroll_curve, a), nullptr, t);
}

float varicamspeed(EvalContext& c, double t) {
  const float base = c.in.camera_base_speed;
  float speed = base;
  const int cam = c.in.camaxis;
  if (valid(c, cam)) {
    const Axisdata& camrec = rec(c, cam);
    const int k = camrec.mimic_controller > 0 ? camrec.mimic_controller : 0;
    const float kscale = valid(c, k) ? rec(c, k).internal_scale : 0.0f;
    const std::int16_t ms = mimic(c, cam);
    if ((ms == 1 || ms == 2 || ms == 4) && k > 0 && valid(c, k)) {
      speed = base + static_cast<float>(prev(c, k)) * kscale * camrec.mimic_scaling;
    } else if (ms == 1 || ms == 2 || ms == 3) {
      double v = 0.0;
      const bool found = curve_at(c.st->curves.recorded[ix(cam)], nullptr, t, v);
      if (found) speed = base + static_cast<float>(v) * kscale * camrec.mimic_scaling;
      if (first_tick_of_second(c)) {
        curve_log("Z: Vari Camspeed Playback %5.3f base %4.3f frm curve %d\n", static_cast<double>(speed),
                  static_cast<double>(base), found ? 1 : 0);
      }
    } else {
      double v = 0.0;
      if (notional_at(c, notional::kCameraSpeed, t, v)) speed = static_cast<float>(v);
    }
  } else {
    double v = 0.0;
    if (notional_at(c, notional::kCameraSpeed, t, v)) speed = static_cast<float>(v);
  }
  return c.set.camspeed_percent / 100.0f * speed;
}

float camspeedratio(EvalContext& c, double t) {
  if (!c.in.move) return 0.0f;
  const Movedata& m = *c.in.move;
  const float ratio = m.f32(kDefaultRatio);
  const int mode = c.set.camera_mode;
  const double span = static_cast<double>(m.f32(kRunEnd)) - m.f32(kRunStart);
  const double ticks = m.f32(kRatioTicks);
  double r = ratio;
  if ((mode >= 1 && mode <= 4) || mode == 9) {
    const float s = varicamspeed(c, t);
    c.st->camera.last_speed = s;
    r = span / ticks * s / m.f32(kRatioBase);
  } else if (mode >= 5 && mode <= 8 && t >= 0.0) {
    r = span / ticks * c.set.camspeed_percent / 100.0;
  }
  // A move without ticks or a base of 0 gives no ratio: keep the default step.
  return std::isfinite(r) ? static_cast<float>(r) : ratio;
}

std::int32_t eval_camera(EvalContext& c, int a, double t) {
  const bool running = (c.st->camera.run_mode & 1) != 0 && !c.st->camera.run_alone;
  const double is = rec(c, a).internal_scale;
  if (c.set.camera_mode == 9 && running) {
    return counts_or_hold(c, a, prev(c, a) + c.in.camera_base_speed / is * c.in.tick_s + 0.5);
  }
  if (c.set.camera_mode >= 5 && running) {
    return counts_or_hold(c, a, prev(c, a) + varicamspeed(c, t) / is * c.in.tick_s + 0.5);
  }
  if (c.st->camera.run_alone) return prev(c, a);
  const std::int32_t r = move_curve_at(c, a, t);
  store_units(c, a, r);
  return r;
}

std::int32_t eval_shutter(EvalContext& c, int a, double t) {
  const double tw = warped(c, t);
  const int mode = c.set.camera_mode;
  const float base = c.set.base_speed;
  if (mode != 0 && base != 0.0f && (mode == 2 || mode == 6 || mode == 4 || mode == 8)) {
    const double ratio = static_cast<double>(varicamspeed(c, tw)) / base;
    const double v = (mode == 2 || mode == 6 ? ratio : std::sqrt(ratio)) * c.set.base_shutter;
    return counts_or_hold(c, a, v / rec(c, a).display_scale);
  }
  return eval_curve(c, a, t);
}

std::int32_t eval_iris(EvalContext& c, int a, double t) {
  if (c.set.iris_mode == 0) return eval_curve(c, a, t);
  const int mode = c.set.camera_mode;
  const double base = c.set.base_speed;
  double fstop = 0.0;
  const bool compensate = mode == 3 || mode == 4 || ((mode == 7 || mode == 8) && base != 0.0);
  if (compensate) {
    // Compensation needs a base speed and a positive speed ratio; without
    // them there is no f-stop to ask for and the iris holds.
    if (base == 0.0) return prev(c, a);
    double r = varicamspeed(c, t) / base;
    if (mode == 4 || mode == 8) r = std::sqrt(r);  // the shutter takes the other half
    if (!(r > 0.0)) return prev(c, a);
    fstop = c.set.base_fstop / std::sqrt(r);
  } else if (!notional_at(c, notional::kFstop, t, fstop)) {
    return prev(c, a);
  }
  if (!c.in.lens0) return prev(c, a);
  return units_to_counts(c, a, fstop2iris(static_cast<float>(fstop), *c.in.lens0));
}

namespace {

// Target tracking's focus counts for the head of a focus axis (head 0 but on
// a multi-head rig, where the head is the one whose focus axis it is).
float tracked_focus(const EvalContext& c, int a) {
  if (c.in.rig && c.in.rig->model() == kRigMultiHead) {
    for (std::size_t h = 0; h < static_cast<std::size_t>(kEvalHeads); ++h) {
      const auto axis = static_cast<std::int16_t>(c.in.rig->i32(kRigHeadFocusFirst + h) & 0xFFFF);
      if (axis == a) return c.st->tracking_focus_counts[h];
    }
  }
  return c.st->tracking_focus_counts[0];
}

}  // namespace

std::int32_t eval_focus(EvalContext& c, int a, double t) {
  const double tw = warped(c, t);
  std::int32_t r = prev(c, a);
  if (c.set.focus_mode == 1) {
    double md = 0.0;
    if (c.in.lens0 && notional_at(c, notional::kMeasuredDistance, tw, md)) {
      r = units_to_counts(c, a, md2fp(static_cast<float>(md), c.in.lens0->data));
    }
  } else if (c.set.focus_mode == 2) {
    r = counts_or_hold(c, a, tracked_focus(c, a));
  } else {
    return eval_curve(c, a, t);
  }
  store_units(c, a, r);
  return r;
}

std::int32_t eval_zoom(EvalContext& c, int a, double t) {
  const int mode = c.set.zoom_mode;
  if (mode < 1 || mode > 4 || !c.in.lens0) return eval_curve(c, a, t);
  const double tw = warped(c, t);
  double v = 2.0;
  const std::int16_t cms = ix(kCartZoom) < c.in.cart_mimic_state.size() ? c.in.cart_mimic_state[ix(kCartZoom)] : 0;
  if (cms >= 1 && cms <= 3) {
    (void)curve_at(c.st->curves.cart[ix(kCartZoom)], &c.st->curves.cart_cache[ix(kCartZoom)], tw, v);
  } else {
    (void)notional_at(c, notional::kZoomValue, tw, v);
  }
  const LensModel& lens = *c.in.lens0;
  const auto fv = static_cast<float>(v);
  const float zpos = mode == 1   ? fs2zpos(fv, lens, c.in.gate)
                     : mode == 2 ? fl2zpos(fv, lens, c.in.gate)
                                 : fov2zpos(fv, lens, c.in.gate);
  return units_to_counts(c, a, zpos);
}

std::int32_t eval_horizon(EvalContext& c, int a, double t) {
  const int mode = c.set.horizon_mode;
  if (mode == 0) return eval_curve(c, a, t);
  double units = 0.0;
  if (c.set.tt_flag != 0 && (mode == 2 || mode == 3)) {
    units = c.st->tracking_output[ix(a)];
  } else if (mode == 3) {
    units = eval_curve(c, a, t) * static_cast<double>(rec(c, a).internal_scale);
  } else {
    const float arm = arm_angle(c);
    const float pan = units_of(c, c.roles.pan);
    const float tilt = units_of(c, c.roles.tilt);
    const float outer_axis = c.roles.outer_arm >= 0 ? units_of(c, c.roles.outer_arm) : 0.0f;
    const float outer =
        c.in.rig ? outer_arm_as_forward(*c.in.rig, c.roles.outer_arm >= 0, outer_axis, arm) : outer_axis;
    double h = 0.0;
    if (mode != 2 || !notional_at(c, notional::kHorizonAngle, warped(c, t), h)) h = 0.0;
    float second = 0.0f;
    units = c.svc ? c.svc->horizon_roll(pan, tilt, 0.0f, arm, outer, static_cast<float>(h), &second) : 0.0;
    if (c.in.runstate == 7 || c.in.runstate == 40) {
      c.st->report.horizon = static_cast<float>(h);
      c.st->report.horizon_second = second;
    }
  }
  const std::int32_t r = units_to_counts(c, a, units);
  c.st->demand_units[ix(a)] = static_cast<float>(units);
  return r;
}

std::int32_t eval_outerarm(EvalContext& c, int a, double t) {
  const double arm = arm_angle(c);
  double v = 0.0;
  switch (c.set.outer_arm_mode) {
    case 1: v = -arm; break;
    case 2: v = std::numbers::pi / 2.0 - arm; break;
    case 4: v = std::numbers::pi - arm; break;
    case 3: {
      double curve = 0.0;
      if (!curve_at(planned(c.in.move_curve, a), nullptr, warped(c, t), curve)) return prev(c, a);
      curve *= rec(c, a).internal_scale;
      v = curve - arm;
      if (shooting(c)) c.st->report.outer_arm_curve = static_cast<float>(curve);
      break;
    }
    default:
      return eval_curve(c, a, t);
  }
  c.st->demand_units[ix(a)] = static_cast<float>(v);
  return units_to_counts(c, a, v);
}

std::int32_t eval_trackfocus(EvalContext& c, int a, double t) {
  if (c.set.track_geometry == 0) return eval_curve(c, a, t);
  double ref = 0.0, subject = 0.0;
  if (c.set.tt_flag == 0) {
    if (!notional_at(c, notional::kTrackReference, t, ref) || !notional_at(c, notional::kTrackSubject, t, subject)) {
      return prev(c, a);
    }
  } else {
    ref = c.st->tracking_cart[kCartReference];
    subject = c.st->tracking_cart[kCartSubject];
  }
  if (shooting(c)) {
    c.st->report.track_reference = static_cast<float>(ref);
    c.st->report.track_subject = static_cast<float>(subject);
  }
  if (!c.in.lens0) return prev(c, a);
  float node = 0.0f, fp = 0.0f;
  dist2fp(static_cast<float>(ref), static_cast<float>(subject), c.in.lens0->data, node, fp);
  float units = 0.0f;
  if (a == c.roles.track) {
    units = node;
  } else if (a == c.roles.focus) {
    units = fp;
  } else {
    return 0;
  }
  c.st->demand_units[ix(a)] = units;
  return units_to_counts(c, a, units);
}

std::int32_t eval_copy(EvalContext& c, int a, double /*t*/) {
  const int named = rec(c, a).lookup_control_axis;
  const int src = valid(c, named) ? named : a - 1;
  if (!valid(c, src)) return prev(c, a);
  return counts_or_hold(c, a,
                        static_cast<double>(prev(c, src)) * rec(c, src).internal_scale / rec(c, a).internal_scale);
}

std::int32_t eval_aux(EvalContext& c, int a, double t) {
  bool named = false;
  if (c.in.rig) {
    for (std::size_t k = 0; k < 3; ++k) named = named || c.in.rig->i32(rig::kAxisAuxXV + k) == a;
  }
  if (!named) return prev(c, a);
  // Target tracking gives the base position; the axis's own curve is an
  // offset on it when the move asks for one.
  double counts = c.st->tracking_output[ix(a)] / static_cast<double>(rec(c, a).internal_scale);
  if (c.set.aux_offset != 0) counts += eval_curve(c, a, t);
  const std::int32_t r = counts_or_hold(c, a, counts);
  store_units(c, a, r);
  return r;
}

std::int32_t eval_interaxial(EvalContext& c, int a, double t) {
  if (c.set.stereo_right != 0) return eval_curve(c, a, t);
  c.st->demand_units[ix(a)] = 0.0f;  // the left eye is shot with no interaxial offset
  return 0;
}

std::int32_t eval_mimic(EvalContext& c, int a, double t) {
  std::int32_t counts = 0;
  if (c.svc && c.svc->mimic_controlled(a, t, counts)) return counts;
  return prev(c, a);
}

std::int32_t evaluate_axis(EvalContext& c, AxisEval e, int a, double t) {
  if (!valid(c, a)) return 0;
  switch (e) {
    case AxisEval::Mimic: return eval_mimic(c, a, t);
    case AxisEval::Curve: return eval_curve(c, a, t);
    case AxisEval::TT: return eval_tt(c, a, t);
    case AxisEval::MimicPlay: return eval_mimicplay(c, a, t);
    case AxisEval::Camera: return eval_camera(c, a, t);
    case AxisEval::Shutter: return eval_shutter(c, a, t);
    case AxisEval::Iris: return eval_iris(c, a, t);
    case AxisEval::Focus: return eval_focus(c, a, t);
    case AxisEval::Zoom: return eval_zoom(c, a, t);
    case AxisEval::Horizon: return eval_horizon(c, a, t);
    case AxisEval::OuterArm: return eval_outerarm(c, a, t);
    case AxisEval::TrackFocus: return eval_trackfocus(c, a, t);
    case AxisEval::Copy: return eval_copy(c, a, t);
    case AxisEval::Aux: return eval_aux(c, a, t);
    case AxisEval::Interaxial: return eval_interaxial(c, a, t);
    case AxisEval::Preroll: return eval_preroll(c, a, t);
    case AxisEval::Postroll: return eval_postroll(c, a, t);
  }
  return prev(c, a);
}

}  // namespace tavix::root
