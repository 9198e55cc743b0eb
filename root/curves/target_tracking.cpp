// Target tracking at run time: the pose of a tick and its axis positions.

#include "root/curves/target_tracking.h"

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr float kAheadDistance = 4.0f;  // a target placed along the view, metres
constexpr int kMultiHeadModel = 9;
constexpr std::size_t kPanUnwrapWord = 372;  // the several heads' pan-unwrap selector

// A negative i becomes a huge size_t, so the tests of the form ix(i) < size() turn it away as
// well.
std::size_t ix(int i) { return static_cast<std::size_t>(i); }

// Without a move every word reads as 0, so each mode switch falls to its 0 case and TTruntime
// returns at its first test.
std::int32_t word(const TrackingContext& c, std::size_t w) { return c.move ? c.move->i32(w) : 0; }
float fword(const TrackingContext& c, std::size_t w) { return c.move ? c.move->f32(w) : 0.0f; }

// A chain at t through a search cache; 0 when no segment covers t.
float chain_at(const CsegChain* chain, const cseg** cache, double t) {
  if (chain == nullptr) return 0.0f;
  const cseg* seg = cseg_find(chain->get(), cache, static_cast<float>(t));
  return seg ? static_cast<float>(cseg_eval(seg, t)) : 0.0f;
}

std::int16_t cart_mimic_state(const TrackingContext& c, int i) {
  return ix(i) < c.src.cart_mimic_state.size() ? c.src.cart_mimic_state[ix(i)] : 0;
}

// State 3 plays its recording in either mode. The learning states 1 and 2 do so only in
// kTrackRecorded; in live mode they read the ordinary curve here and ttpositions puts the live
// value over it later.
bool plays_recorded(const TrackingContext& c, int i, int mode) {
  const std::int16_t ms = cart_mimic_state(c, i);
  return ms == 3 || (mode == kTrackRecorded && (ms == 1 || ms == 2));
}

// Cartesian value i at time x: its mimic curve under the mimic rule, else its
// curve, at the arc-length curve's value at x in speed-map mode 2.
float cart_value(TrackingContext& c, int i, double x, int arc, int mode) {
  TrackingMemory& m = *c.mem;
  // Recorded motion is read at x itself, without the arc-length step below.
  if (plays_recorded(c, i, mode)) {
    const CsegChain* chain = ix(i) < c.src.cart_mimic.size() ? &c.src.cart_mimic[ix(i)] : nullptr;
    return chain_at(chain, &m.mimic_cache[ix(i)], x);
  }
  // If the arc curve gives 0.3 at x = 0.5, the value's own curve is read at 0.3. An arc of -1, or
  // a missing arc curve, leaves x alone; an arc curve with no segment at x gives 0.
  if (word(c, ttw::kSpeedmapMode) == 2 && arc >= 0 && c.src.arc[ix(arc)] != nullptr) {
    const cseg* none = nullptr;
    x = chain_at(c.src.arc[ix(arc)], &none, x);
  }
  const CsegChain* chain = ix(i) < c.src.cart.size() ? &c.src.cart[ix(i)] : nullptr;
  return chain_at(chain, &m.cart_cache[ix(i)], x);
}

// An axis's position in units at move time t, from its own evaluator kind:
// its recorded move, its move curve, or where it stands.
float base_position(TrackingContext& c, int a, double t, float held) {
  const Axisdata& r = c.axis[ix(a)];
  // Without an evaluator the axis has just its plain curve, and held is returned when the table or
  // the curve has nothing for t.
  if (c.eval == nullptr) {
    if (ix(a) >= c.axis_curve.size()) return held;
    const cseg* none = nullptr;
    const cseg* seg = cseg_find(c.axis_curve[ix(a)].get(), &none, static_cast<float>(t));
    return seg ? static_cast<float>(cseg_eval(seg, t)) * r.internal_scale : held;
  }
  EvalContext& e = *c.eval;
  const std::int16_t ms = ix(a) < e.in.mimic_state.size() ? e.in.mimic_state[ix(a)] : 0;
  // The mimic states come before the move curve, so an axis that is learning or playing back does
  // not follow its programmed move.
  if (ms >= 1 && ms <= 3) return static_cast<float>(eval_mimicplay(e, a, t)) * r.internal_scale;
  if (ix(a) < e.in.move_curve.size()) {
    // The cache lives in the evaluator's state, so the segment found on one call can serve the
    // search on the next.
    const cseg* seg = cseg_find(e.in.move_curve[ix(a)].get(), &e.st->curves.move_cache[ix(a)], static_cast<float>(t));
    if (seg) return static_cast<float>(cseg_eval(seg, t)) * r.internal_scale;
  }
  // Demands are counts: a previous demand of 2000 at a scale of 0.01 stands at 20 units.
  const std::int32_t prev = e.in.prev_demand ? e.in.prev_demand[ix(a)] : 0;
  return static_cast<float>(prev) * r.internal_scale;
}

// The roll of the tick: recorded, horizon-angle curve, level, or the roll
// axis's horizon evaluator.
float roll_value(TrackingContext& c, double t, int mode) {
  const std::int32_t hm = word(c, ttw::kHorizonMode);
  // A recorded roll goes before the horizon mode, so playback repeats the recorded roll whatever
  // that mode asks for.
  if (plays_recorded(c, static_cast<int>(pose::kRoll), mode)) return cart_value(c, 8, t, -1, mode);
  if (hm == 2) {
    const cseg* none = nullptr;
    return chain_at(c.src.horizon_angle, &none, t);
  }
  if (hm == 1) return 0.0f;
  // The evaluator's own roll role is preferred to the context's; a negative index means no roll
  // axis and gives level.
  const int roll = c.eval ? c.eval->roles.roll : c.roll_axis;
  if (roll < 0 || ix(roll) >= c.axis.size()) return 0.0f;
  if (c.eval == nullptr) return base_position(c, roll, t, 0.0f);
  return static_cast<float>(eval_horizon(*c.eval, roll, t)) * c.axis[ix(roll)].internal_scale;
}

// A null matrix leaves the point alone, which is how a table marked as not sent comes to mean no
// transform.
void transform3(TrackingPose& p, std::size_t at, const float* m) {
  if (m == nullptr) return;
  float out[3];
  xformpoint(p[at], p[at + 1], p[at + 2], m, out);
  p[at] = out[0], p[at + 1] = out[1], p[at + 2] = out[2];
}

void transform_points(TrackingPose& p, const float* m) {
  transform3(p, pose::kCamera, m);
  transform3(p, pose::kTarget, m);
  transform3(p, pose::kUp, m);
}

// Works on a copy, so just pan, tilt and roll come back into the pose whatever else viewangles may
// change. Without a rig or a first lens the angles stay as they were.
void derive_angles(TrackingContext& c, TrackingPose& p) {
  if (c.rig == nullptr || c.lens[0] == nullptr) return;
  CartPose cp{};
  std::copy_n(p.begin(), kCartPoseSize, cp.begin());
  viewangles(cp, *c.rig, *c.lens[0], word(c, ttw::kHorizonMode) == 3, word(c, ttw::kLookBack));
  p[pose::kPan] = cp[pose::kPan], p[pose::kTilt] = cp[pose::kTilt], p[pose::kRoll] = cp[pose::kRoll];
}

// The position (user units) of the rig's auxiliary axis k (0..5: XV, YV,
// ZV, XT, YT, ZT) from its own curve at t; 0 when the rig names no such
// axis. The axis's reported demand is left as its own evaluator set it.
float aux_position(TrackingContext& c, std::size_t k, double t) {
  if (c.rig == nullptr) return 0.0f;
  const int a = c.rig->i32(rig::kAxisAuxXV + k);
  // Index 0 counts as no axis here, just as a negative one does.
  if (a <= 0 || ix(a) >= c.axis.size()) return 0.0f;
  const float scale = c.axis[ix(a)].display_scale;
  if (c.eval != nullptr) {
    float& reported = c.eval->st->demand_units[ix(a)];
    const float kept = reported;
    const std::int32_t counts = eval_curve(*c.eval, a, t);
    reported = kept;
    return static_cast<float>(counts) * scale;
  }
  if (ix(a) >= c.axis_curve.size()) return 0.0f;
  const cseg* none = nullptr;
  const cseg* seg = cseg_find(c.axis_curve[ix(a)].get(), &none, static_cast<float>(t));
  // The fraction of a count is dropped to match the whole counts of the evaluator branch: 100.9
  // counts at a scale of 0.01 give 1.00, not 1.009.
  return seg ? static_cast<float>(std::trunc(cseg_eval(seg, t))) * scale : 0.0f;
}

void shift3(TrackingPose& p, std::size_t at, const float (&d)[3]) {
  for (std::size_t k = 0; k < 3; ++k) p[at + k] += d[k];
}

// Transform modes 3 and 4: the auxiliary axes' own moves offset the pose.
void apply_aux_offsets(TrackingContext& c, double t, TrackingPose& p, bool all_six) {
  float v[3], tgt[3] = {0.0f, 0.0f, 0.0f};
  for (std::size_t k = 0; k < 3; ++k) v[k] = aux_position(c, k, t);
  // Mode 3 moves camera, target and up point by one offset, so the direction from camera to target
  // is unchanged.
  if (!all_six) {
    shift3(p, pose::kCamera, v);
    shift3(p, pose::kTarget, v);
    shift3(p, pose::kUp, v);
    return;
  }
  for (std::size_t k = 0; k < 3; ++k) tgt[k] = aux_position(c, 3 + k, t);
  const std::int32_t tt = word(c, ttw::kTtFlag);
  // The second three axes are read as degrees when the pose is held by angles: 90 adds about
  // 1.5708 rad. With a tracking flag other than 1 or 2, mode 4 changes nothing.
  if (tt == 2) {
    shift3(p, pose::kCamera, v);
    for (std::size_t k = 0; k < 3; ++k) p[pose::kPan + k] += static_cast<float>(tgt[k] / kRadToDeg);
  } else if (tt == 1) {
    // The target rides with the camera and adds its own move: a camera offset of 1 and a target
    // offset of 0.5 move the target by 1.5.
    const float vt[3] = {v[0] + tgt[0], v[1] + tgt[1], v[2] + tgt[2]};
    shift3(p, pose::kCamera, v);
    shift3(p, pose::kTarget, vt);
    shift3(p, pose::kUp, v);
  }
}

void apply_transform(TrackingContext& c, double t, TrackingPose& p) {
  const std::int32_t tm = word(c, ttw::kTransformMode);
  const std::int32_t tt = word(c, ttw::kTtFlag);
  const auto& M = c.src.matrix;
  // These modes take their offsets from axes, so they return before any matrix is used.
  if (tm == 3 || tm == 4) {
    apply_aux_offsets(c, t, p, tm == 4);
    return;
  }
  if (tm == 2) {
    // The second matrix acts on the result of the first, so their order matters.
    transform_points(p, M[0]);
    transform_points(p, M[1]);
    if (tt >= 2) curve_log("Z: Reflection Scaling not supported in this tt style\n");
    return;
  }
  // Modes 1, 5 and 8 share this first step; 5 and 8 then add their own further down.
  if (tm == 1 || tm == 5 || tm == 8) {
    transform_points(p, M[0]);
    // transform_points changes the three points alone, so the two stereo lengths have to be scaled
    // here by hand.
    if (word(c, ttw::kStereoRight) != 0) {
      const float k = fword(c, ttw::kStereoScale);
      p[13] *= k;
      p[14] *= k;
    }
    // With flag 2 the pose carries its direction as angles, which the matrix has not touched.
    // Either the move's offsets, given in degrees, are added, or the angles are derived again from
    // the transformed pose.
    if (tt == 2) {
      const std::int32_t vo = word(c, ttw::kViewOffsets);
      if (vo != 0) {
        p[pose::kPan] += static_cast<float>(fword(c, ttw::kViewOffsetPan) * kDegToRad);
        p[pose::kTilt] += static_cast<float>(fword(c, ttw::kViewOffsetTilt) * kDegToRad);
        p[pose::kRoll] += static_cast<float>(fword(c, ttw::kViewOffsetRoll) * kDegToRad);
        // The clamp matters because rounding can leave the element just beyond 1, where acos gives
        // NaN and would spoil the pan.
        if (vo == 2 && M[0] != nullptr) p[pose::kPan] += std::acos(std::clamp(M[0][0], -1.0f, 1.0f));
      } else {
        derive_angles(c, p);
      }
    }
  }
  if (tm == 5) {
    transform_points(p, M[2]);
    p[pose::kTilt] = -p[pose::kTilt];
    p[pose::kRoll] = -p[pose::kRoll];
  }
  if ((tm == 6 || tm == 7) && word(c, ttw::kXyzDebug) != 0 && c.first_tick_of_second) {
    curve_log("Z: Min XYZ %6.3f %6.3f %6.3f \n", 0.0, 0.0, 0.0);
  }
  // Blends from the saved pose towards the transformed one: at t = 0.25 a camera x of 2 that
  // transforms to 6 becomes 0.75 * 2 + 0.25 * 6 = 3. Camera and target alone are blended; the up
  // point and the angles keep their transformed values.
  if (tm == 8) {
    // No blend axis in the core: the blend follows the move time.
    const float f = static_cast<float>(std::min(t, 1.0));
    for (std::size_t k = 0; k < 6; ++k) p[k] = (1.0f - f) * c.mem->untransformed[k] + f * p[k];
  }
}

// The right eye of a stereo pair: the camera moved sideways by the
// interaxial, the view converged. False when the rig cannot shoot it.
bool right_eye(TrackingContext& c, double a_time, TrackingPose& p) {
  Rigdata* rig = c.rig;
  // The pose is left unshifted on refusal, and the request word is cleared in the move itself, so
  // later ticks skip the stereo steps and do not log again. A move must exist here, since the
  // caller has read that word as not 0.
  if (rig && rig->model() == 1 && rig->i32(rig::kRollMode) == 0 && rig->i32(rig::kOuterArmMode) == 0) {
    curve_log("W: Invalid 3D Right eye as not in properly controlled \n roll on Tosk/Heldane -level, relative or Up only\n");
    c.move->set_i32(ttw::kStereoRight, 0);
    return false;
  }
  const std::int32_t tt = word(c, ttw::kTtFlag);
  double pan = p[pose::kPan], tilt = p[pose::kTilt], roll = p[pose::kRoll];
  // Kept from before the shift, because the convergence point is measured from the unshifted
  // camera.
  const Vec3 cam{p[0], p[1], p[2]};
  // With a target the view follows the line from camera to target; otherwise the pose's own angles
  // stand. Roll comes from the pose in both cases.
  if (tt == 1) {
    const double dx = p[3] - p[0], dy = p[4] - p[1], dz = p[5] - p[2];
    pan = std::atan2(dy, dx);
    tilt = std::atan2(dz, std::sqrt(dx * dx + dy * dy));
  }
  const Xform view = headxform_zyx(pan, tilt, roll);
  const Vec3 side = view.apply(Vec3{0.0, p[13], 0.0});
  // Subtracting the transformed origin removes any translation in the view, leaving the sideways
  // offset as a pure direction times length.
  const Vec3 zero = view.apply(Vec3{});
  const Vec3 shift{side.x - zero.x, side.y - zero.y, side.z - zero.z};
  // Measured before move_point runs; afterwards the shifted camera would give a different
  // distance.
  const double target_dist = std::sqrt((p[3] - p[0]) * (p[3] - p[0]) + (p[4] - p[1]) * (p[4] - p[1]) +
                                       (p[5] - p[2]) * (p[5] - p[2]));
  auto move_point = [&](std::size_t at) {
    p[at] += static_cast<float>(shift.x), p[at + 1] += static_cast<float>(shift.y),
        p[at + 2] += static_cast<float>(shift.z);
  };
  move_point(pose::kCamera);
  const std::int32_t converge = word(c, ttw::kConvergeMode);
  const bool up = word(c, ttw::kHorizonMode) == 3;
  // Parallel eyes: the target takes the same shift as the camera, so the view line keeps its
  // direction and the angles need no change.
  if (converge == 0) {
    if (tt == 1) {
      move_point(pose::kTarget);
      if (up) move_point(pose::kUp);
    }
    return true;
  }
  // The fixed distance stays in force for other modes, and for mode 3 when focus mode 1, the rig
  // or the lens is absent.
  double d = kAheadDistance;
  if (converge == 1) d = p[14];
  if (converge == 2) d = target_dist;
  if (converge == 3 && word(c, ttw::kFocusMode) == 1 && c.rig && c.lens[0]) {
    const cseg* none = nullptr;
    d = md2td(chain_at(c.src.measured_distance, &none, a_time), *c.lens[0], *c.rig);
  }
  const Vec3 ahead = view.apply(Vec3{d, 0.0, 0.0});
  const Vec3 conv{cam.x + ahead.x - zero.x, cam.y + ahead.y - zero.y, cam.z + ahead.z - zero.z};
  // Aims the shifted camera at the convergence point. With the view along +x from the origin, d =
  // 4 and a shift of 0.1 in y, the new pan is atan2(-0.1, 4), about -0.025 rad.
  const double dx = conv.x - p[0], dy = conv.y - p[1], dz = conv.z - p[2];
  const double npan = std::atan2(dy, dx), ntilt = std::atan2(dz, std::sqrt(dx * dx + dy * dy));
  p[pose::kPan] = static_cast<float>(npan);
  p[pose::kTilt] = static_cast<float>(ntilt);
  if (tt == 1) {
    const double ct = std::cos(ntilt);
    // The target goes on the new view line at its former distance, not at the convergence point,
    // so converging does not alter how far away it is.
    p[3] = static_cast<float>(p[0] + target_dist * std::cos(npan) * ct);
    p[4] = static_cast<float>(p[1] + target_dist * std::sin(npan) * ct);
    p[5] = static_cast<float>(p[2] + target_dist * std::sin(ntilt));
    if (up) {
      move_point(pose::kUp);
      curve_log("R: Rght i HZUP\n");
    }
  }
  return true;
}

}  // namespace

// Splits the bytes into tables of sixteen little-endian floats, 64 bytes each, and stops at the
// first incomplete one: 150 bytes give tables 0 and 1. A table whose bytes are all 0 is marked as
// not sent.
TransformTables transform_tables(std::span<const std::uint8_t> bytes) {
  TransformTables t;
  for (std::size_t k = 0; k < t.m.size(); ++k) {
    const std::size_t at = k * 64;
    if (bytes.size() < at + 64) break;
    const auto table = bytes.subspan(at, 64);
    t.sent[k] = std::any_of(table.begin(), table.end(), [](std::uint8_t b) { return b != 0; });
    for (std::size_t i = 0; i < 16; ++i) t.m[k][i] = load_f32le(table.data() + 4 * i);
  }
  return t;
}

// src receives pointers into this object, so the object must stay alive and in place while src is
// used.
void TransformTables::use_in(TrackingSources& src) const {
  for (std::size_t k = 0; k < m.size(); ++k) src.matrix[k] = sent[k] ? m[k].data() : nullptr;
}

// Camera-side time: the move time passed through the first speed curve. tracking_speed_b does the
// same with the second, so camera and target can run at different speeds along their paths.
double tracking_speed_a(const TrackingContext& c, double t) {
  return speedmap(t, c.src.speed[0], static_cast<std::int16_t>(word(c, ttw::kSpeedmapMode)), c.tick_s);
}

double tracking_speed_b(const TrackingContext& c, double t) {
  return speedmap(t, c.src.speed[1], static_cast<std::int16_t>(word(c, ttw::kSpeedmapMode)), c.tick_s);
}

// Builds the pose in a fixed order: curves, derived angles, transform, live values, right eye.
// Camera and up point are read at A, target or pan and tilt at B, and roll at the move time unless
// warp mode 2 puts it on B.
void ttpositions(TrackingContext& c, double t, TrackingPose& p, int mode) {
  TrackingMemory& m = *c.mem;
  ++m.calls;
  const double A = tracking_speed_a(c, t);
  const double B = tracking_speed_b(c, t);
  const std::int32_t tt = word(c, ttw::kTtFlag);
  const std::int32_t hm = word(c, ttw::kHorizonMode);
  const double roll_time = word(c, ttw::kWarpMode) == 2 ? B : t;
  if (word(c, ttw::kPathMode) == 1) {
    const cseg* none = nullptr;
    (void)bezpoint(&p[pose::kCamera], c.src.path[0], chain_at(c.src.arc[0], &none, A));
    (void)bezpoint(&p[pose::kTarget], c.src.path[1], chain_at(c.src.arc[1], &none, B));
    (void)bezpoint(&p[pose::kUp], c.src.path[2], chain_at(c.src.arc[2], &none, A));
    p[pose::kRoll] = roll_value(c, roll_time, mode);
  } else {
    for (int i = 0; i < 3; ++i) {
      p[ix(i)] = cart_value(c, i, A, 0, mode);
      if (tt == 1 || tt == 3) {
        p[ix(3 + i)] = cart_value(c, 3 + i, B, 1, mode);
      } else if (i < 2) {
        p[ix(6 + i)] = cart_value(c, 6 + i, B, -1, mode);
      }
      if (hm == 3) p[ix(9 + i)] = cart_value(c, 9 + i, A, 2, mode);
    }
    p[pose::kRoll] = roll_value(c, roll_time, mode);
    // Places a target ahead so that later steps have a point to work with: from camera (1, 2, 3)
    // with pan and tilt 0 it lies at (5, 2, 3).
    if (tt == 2) {
      const double pan = p[pose::kPan], tilt = p[pose::kTilt];
      p[3] = static_cast<float>(p[0] + kAheadDistance * std::cos(pan) * std::cos(tilt));
      p[4] = static_cast<float>(p[1] + kAheadDistance * std::sin(pan) * std::cos(tilt));
      p[5] = static_cast<float>(p[2] + kAheadDistance * std::sin(tilt));
    }
  }
  // Read before the transform, which may scale both values.
  if (word(c, ttw::kStereoRight) != 0) {
    p[13] = cart_value(c, 13, A, -1, mode);
    p[14] = cart_value(c, 14, A, -1, mode);
  }
  if (tt == 1) derive_angles(c, p);
  // Saved before apply_transform, since mode 8 blends from this copy.
  m.untransformed = p;
  m.horizon = p[pose::kRoll];
  apply_transform(c, t, p);
  // Live values go in after the transform, so they are not transformed, but before the right eye,
  // so its shift applies to them. The service's value is preferred; the latest live value fills in
  // when there is no service or it declines.
  if (mode == kTrackLive && c.src.live.size() >= kTrackingValues) {
    EvalServices* live = c.eval != nullptr ? c.eval->svc : nullptr;
    for (int i = 0; i < static_cast<int>(kTrackingValues); ++i) {
      const std::int16_t ms = cart_mimic_state(c, i);
      if (ms != 1 && ms != 2 && ms != 4) continue;
      float v = 0.0f;
      p[ix(i)] = live != nullptr && live->cartmimic(i, t, p[ix(i)], v) ? v : c.src.live[ix(i)];
    }
  }
  if (word(c, ttw::kStereoRight) != 0 && word(c, ttw::kStereoAxisMode) == 0) (void)right_eye(c, A, p);
}

int TTruntime(TrackingContext& c, double t, std::span<float> positions, TrackingPose& p,
              std::span<float> focus_counts, int mode) {
  // Returns before anything is written to the positions or the pose.
  if (word(c, ttw::kTtFlag) == 0) {
    curve_log("Z: TTruntime called without tt_flag ? \n");
    return 0;
  }
  if (!(t >= 0.0)) t = 0.0;  // a NaN too
  t = std::min(t, 1.0);
  ttpositions(c, t, p, mode);
  const double A = tracking_speed_a(c, t);
  const double B = tracking_speed_b(c, t);
  // The shorter span sets the count, so neither is indexed past its end.
  const std::size_t naxes = std::min(positions.size(), c.axis.size());
  const double axis_time = word(c, ttw::kWarpMode) != 0 ? A : t;
  // The axes start from their own moves, and these positions are what the inverse kinematics is
  // given to work from.
  for (std::size_t a = 0; a < naxes; ++a) positions[a] = base_position(c, static_cast<int>(a), axis_time, positions[a]);

  HeadDistances heads{};
  // Blank marks a head without a distance, which the loop over the other heads tests for.
  heads.fill(blank_float());
  if (word(c, ttw::kFocusMode) == 1) {
    const cseg* none = nullptr;
    heads[0] = chain_at(c.src.measured_distance, &none, B);
  } else {
    heads[0] = c.target_distance;
  }
  CartPose wanted{};
  std::copy_n(p.begin(), kCartPoseSize, wanted.begin());
  int status = kKinematicsNoModel;
  if (c.rig != nullptr && c.lens[0] != nullptr) {
    InverseInputs in;
    in.pan_unwrap = word(c, kPanUnwrapWord);
    in.focus_axis = c.focus_axis[0];
    in.limits = c.axis.first(naxes);
    status = invkine(wanted, heads, positions.first(naxes), 0.0f, *c.rig, *c.lens[0], in);
  }
  c.mem->last_status = status;
  // On failure the pose stays as ttpositions built it and no focus counts are written, though
  // positions has already been filled.
  if (status != 0) return status;
  std::copy_n(wanted.begin(), kCartPoseSize, p.begin());
  p[pose::kTargetDistance] = heads[0];

  auto focus_of = [&](std::size_t head) {
    if (head >= focus_counts.size() || c.lens[head] == nullptr) return;
    const int fa = c.focus_axis[head];
    if (fa < 0 || ix(fa) >= c.axis.size()) return;
    const float scale = c.axis[ix(fa)].internal_scale;
    if (scale == 0.0f) return;
    // Dividing by the scale turns the focus position into counts: 1.5 at 0.001 gives 1500. A scale
    // of 0 was turned away above, as it would divide by zero.
    focus_counts[head] = td2fp(heads[head], *c.lens[head]) / scale;
  };
  if (word(c, ttw::kFocusMode) == 2) focus_of(0);
  // The further heads count on this model alone, and their focus does not depend on the focus mode
  // as head 0's does.
  if (c.rig != nullptr && c.rig->model() == kMultiHeadModel) {
    for (std::size_t h = 1; h < kKinematicHeads; ++h) {
      if (is_blank_value(heads[h])) continue;
      if (h < c.axis.size() && c.axis[h].control_mode == 2) focus_of(h);
    }
  }
  return 0;
}

}  // namespace tavix::root
