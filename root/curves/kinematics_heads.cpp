// The pan/tilt head standing at the rig origin (model 4), the dolly's jib
// with an offset head (model 5), the overhead rig (model 6) and the
// animation table (model 7).

#include <cmath>

#include "common/blank.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_solve.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

// The solvers' shared vocabulary: poses, views, axis words, angles.
using namespace kine;


// The override word wins over the inhibit word: with both set the head may still flip, and with
// both at 0 it may flip as well.
bool flip_allowed(const Rigdata& rig) {
  return rig.i32(kword::kFlipInhibit) == 0 || rig.i32(kword::kFlipOverride) != 0;
}

// The head's pan (already unwrapped) flipped over the top towards the last
// pan where the flip words allow it, then the tilt unwrapped against the last
// tilt.
void flip_and_unwrap_tilt(double& pan, double& tilt, const Rigdata& rig) {
  // The pan must be unwrapped before this test, or a whole extra turn would look like more than a
  // quarter turn. With a last pan of 0, a new pan of 170 degrees flips. A blank last pan gives
  // nothing to flip towards. The tilt is unwrapped last because the flip may change it.
  const float last_pan = rig.f32(kword::kLastPan);
  if (flip_allowed(rig) && !is_blank_value(last_pan) && std::fabs(last_pan - pan) > kHalfPi) {
    flip_towards(pan, tilt, last_pan);
  }
  tilt = largeangle(static_cast<float>(tilt), rig.f32(kword::kLastTilt));
}

// The lens along a head's tilt axis: X with the view offset (a snorkel's view
// offset lies along its Z offset), plus the focusing lens's travel.
double along_lens(const Lensdata& lens) {
  // The focusing travel itself is not included here; a caller that needs it adds the md2id or
  // td2id result to what this returns.
  return lens.snorkel != 0 ? lens.x_nodal_offset : lens.x_nodal_offset + lens.view_offset;
}

// ---------------------------------------------------------------- model 4

int head_fwd(std::span<const float> axes, float measured, float /*horizon*/, CartPose& out, Rigdata& rig,
             const Lensdata& lens) {
  const double p = read_axis(axes, rig, rig::kAxisPan);
  const double t = read_axis(axes, rig, rig::kAxisTilt);
  const bool snorkel = lens.snorkel != 0;
  double x0 = along_lens(lens);
  if (focus_moves_lens(rig, lens)) x0 += md2id(measured, lens);
  const double ny = lens.y_nodal_offset;
  const double nz = snorkel ? lens.z_nodal_offset + lens.view_offset : lens.z_nodal_offset;
  const double d = md2td(measured, lens, rig);
  const double cp = std::cos(p), sp = std::sin(p), ct = std::cos(t), st = std::sin(t);
  const Vec3 base{0, 0, rig.f32(rig::kCameraHeightAt0)};
  // The lens offsets (x0, ny, nz) are turned by the tilt and then by the pan. At pan 0 and tilt 90
  // degrees they land at (-nz, ny, x0) from the pivot, so the lens points straight up.
  const Vec3 v = base + Vec3{x0 * cp * ct - ny * sp - nz * cp * st, x0 * sp * ct + ny * cp - nz * sp * st,
                             x0 * st + nz * ct};
  // A snorkel looks a quarter turn above its tilt axis: at tilt -90 degrees the aim is 0 and the
  // view is level.
  const double aim = snorkel ? t + kHalfPi : t;
  const double level = d * std::cos(aim);
  const Vec3 tg = v + Vec3{level * cp, level * sp, d * std::sin(aim)};
  set_pose_point(out, pose::kCamera, v);
  set_pose_point(out, pose::kTarget, tg);
  set_pose_point(out, pose::kUp, tg);
  out[pose::kPan] = static_cast<float>(p);
  out[pose::kTilt] = static_cast<float>(t);
  out[pose::kRoll] = read_axis(axes, rig, rig::kAxisRoll);
  return 0;
}

// Only the target's position fixes the pan and tilt, since the pivot cannot move; the wanted
// camera position serves to choose between the two possible heads. Axes and last-angle words are
// written after the final check, so a refused move leaves them as they were.
int head_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
             Rigdata& rig, const Lensdata& lens) {
  Vec3 v = pose_point(wanted, pose::kCamera);
  Vec3 tg = pose_point(wanted, pose::kTarget);
  // A viewpoint exactly at height 0 is taken as already relative to the head.
  if (v.z != 0.0) {
    // The height comes off both points, so the line between them keeps its direction.
    const double h0 = rig.f32(rig::kCameraHeightAt0);
    v.z -= h0;
    tg.z -= h0;
  }
  // In this style the view distance is an input too: the target is rebuilt from it and from the
  // lowered camera, so this has to run before the distance is overwritten at the end.
  if (rig.i32(rig::kTrackingStyle) == 2) tg = rebuilt_target(v, wanted, view_distance);
  View w;
  if (!view_of(v, tg, w, kine::kept_pan(rig.f32(kword::kLastPan)))) return bad_move("view direction");
  const double ny = lens.y_nodal_offset, nz = lens.z_nodal_offset;
  // The head stands still: its pan and tilt turn the lens's line of view
  // (the nodal offsets from the pivot, along the head's x axis, or its z axis
  // for a snorkel) through the target.
  const bool snorkel = lens.snorkel != 0;
  const double gl = kine::length(tg), gh = std::sqrt(tg.x * tg.x + tg.y * tg.y);
  const double x0s = along_lens(lens);
  // Squared distance of the line of view from the pivot. A snorkel's line runs parallel to the
  // head's z axis, so its x and y offsets count; any other lens looks along x, so y and z count.
  const double side = snorkel ? x0s * x0s + ny * ny : ny * ny + nz * nz;
  Solve s;
  // Right triangle from pivot to target: with the target 5 away and the line of view 3 off the
  // pivot, the target lies 4 along that line. A target closer than the offset has no solution.
  const double along = s.root(gl * gl - side, "target nearer than the lens's offsets");
  const double xs = snorkel ? x0s : along;
  const double zs = snorkel ? along : nz;
  // The y offset lies on the tilt axis, so only x and z affect the target's height. With xs 4, zs
  // 3 and a target height of 3, r1 is 5, the lean is 36.87 degrees, and atan2(zs, xs) takes off
  // the same amount, leaving tilt 0.
  const double r1 = std::hypot(xs, zs);
  const double lean = s.asine(tg.z, r1, "target beyond the lens's reach");
  // Horizontal distance of the target in the head's pan plane. Rounding can push the difference
  // just below zero, and the clamp keeps the square root from giving NaN.
  if (s.failed != nullptr) return bad_move(s.failed);
  // Two heads aim the same line: the level one and the one over the top.
  const double reach = std::sqrt(std::max(0.0, r1 * r1 - tg.z * tg.z));
  // The sign of m picks the head: positive for the level one, negative for the one over the top.
  // For a target at (4, 0, 3) with nz 3 and ny 0, the first gives pan 0 and tilt 0, the second pan
  // -180 and tilt 106.26 degrees.
  auto aim = [&](double m, double& pan, double& tilt) {
    tilt = (m >= 0.0 ? lean : kPi - lean) - std::atan2(zs, xs);
    // The target's bearing means nothing when it stands almost on the pan axis. The limit scales
    // with the distance, so it does not depend on the units.
    if (gh > 1e-6 * gl) {
      pan = std::atan2(tg.y, tg.x) - std::atan2(ny, m);
    } else if (ny == 0.0 && std::fabs(m) <= 1e-6 * gl && std::isfinite(w.pan)) {
      pan = w.pan;  // on the pan axis: any pan will do, the last one stays
    } else {
      // No pan can be chosen here; the NaN marks the answer as unusable for the finite check
      // before the axes are written.
      pan = std::numeric_limits<double>::quiet_NaN();
    }
  };
  const double x0 = along_lens(lens);
  // The view offset slides the camera along the line of view, so it played no part in the aim
  // above, but it does matter for where the nodal point ends up.
  const double nzl = snorkel ? nz + lens.view_offset : nz;
  auto nodal_of = [&](double p, double t) {
    const double cp = std::cos(p), sp = std::sin(p), ct = std::cos(t), st = std::sin(t);
    return Vec3{x0 * cp * ct - ny * sp - nzl * cp * st, ny * cp + x0 * sp * ct - nzl * sp * st, nzl * ct + x0 * st};
  };
  // The head whose nodal point is the pose's camera; where both are (no side
  // offsets), the level one unless the pan is more than a quarter turn from
  // the last one and the head may go over the top.
  double pan = 0.0, tilt = 0.0, pan_over = 0.0, tilt_over = 0.0;
  aim(reach, pan, tilt);
  aim(-reach, pan_over, tilt_over);
  const float last_pan = rig.f32(kword::kLastPan);
  // Both candidates are unwrapped before they are compared: whole turns do not change the miss
  // distances, but they would upset the quarter-turn test below.
  pan = largeangle(static_cast<float>(pan), last_pan);
  pan_over = largeangle(static_cast<float>(pan_over), last_pan);
  const double miss = kine::length(nodal_of(pan, tilt) - v);
  const double miss_over = kine::length(nodal_of(pan_over, tilt_over) - v);
  const bool over = std::fabs(miss - miss_over) > 1e-6
                        ? miss_over < miss
                        : flip_allowed(rig) && !is_blank_value(last_pan) && std::fabs(last_pan - pan) > kHalfPi;
  if (over) {
    pan = pan_over;
    tilt = tilt_over;
  }
  tilt = largeangle(static_cast<float>(tilt), rig.f32(kword::kLastTilt));
  const double roll = largeangle(wanted[pose::kRoll], rig.f32(kword::kLastHorizon));
  // Measured from the nodal point the head really reaches, not from the wanted camera, because a
  // standing head may be unable to put its lens there.
  const double dist = kine::length(tg - nodal_of(pan, tilt));
  if (!kine::all_finite({pan, tilt, roll, dist})) return bad_move("head");

  put_axis(axes, rig, rig::kAxisPan, pan);
  // The unwrapped angle is kept so that the next solve continues from this turn.
  rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  put_axis(axes, rig, rig::kAxisTilt, tilt);
  rig.set_f32(kword::kLastTilt, static_cast<float>(tilt));
  put_axis(axes, rig, rig::kAxisRoll, roll);
  view_distance = static_cast<float>(dist);
  return 0;
}

// ---------------------------------------------------------------- model 5

int offhead_fwd(std::span<const float> axes, float measured, float /*horizon*/, CartPose& out, Rigdata& rig,
                const Lensdata& lens) {
  const double track = read_axis(axes, rig, rig::kAxisTrack);
  const double rotate = read_axis(axes, rig, rig::kAxisRotate);
  float lift = read_axis(axes, rig, rig::kAxisLift);
  const double pan = read_axis(axes, rig, rig::kAxisPan);
  const double tilt = read_axis(axes, rig, rig::kAxisTilt);
  const double a0 = rig.f32(kword::kArmLengthAtZero);
  const double pto = rig.f32(rig::kPanToTiltOffset);
  const double tpo = rig.f32(rig::kTiltToPanOffset);
  const double a = liftmodel(lift, nullptr, rig);
  const double heading = rotate + pan;
  // Level distance from the turret to the head's mount. Only the arm's part shrinks with the lift
  // angle; the swan neck and the pivot offset stay level and count in full.
  const double k = a0 * std::cos(a) + rig.f32(rig::kSwanNeck) + rig.f32(rig::kLiftPivotOffset);
  Vec3 q;
  // The two head offsets swing differently: the tilt-to-pan one rises and falls with the tilt
  // along the arm's direction, while the pan-to-tilt one turns level with the heading. If both are
  // set, the pan-to-tilt one is used and the other is only logged.
  if (pto == 0.0) {
    const double reach = k + tpo * std::cos(tilt);
    q = {track + std::cos(rotate) * reach, std::sin(rotate) * reach, a0 * std::sin(a) + lift + tpo * std::sin(tilt)};
  } else {
    if (tpo != 0.0) curve_log("Z: Error, cannot have pan to tilt offset and tilt to pan offset !\n");
    q = {track + std::cos(rotate) * k + pto * std::cos(heading), std::sin(rotate) * k + pto * std::sin(heading),
         a0 * std::sin(a) + lift};
  }
  // Unlike along_lens, this head counts the view offset along the tilt direction for a snorkel
  // too; offhead_inv must build x0 the same way.
  double x0 = lens.x_nodal_offset + lens.view_offset;
  if (focus_moves_lens(rig, lens)) x0 += md2id(measured, lens);
  const double ch = std::cos(heading), sh = std::sin(heading);
  const Vec3 v = q + x0 * Vec3{std::cos(tilt) * ch, std::cos(tilt) * sh, std::sin(tilt)};
  const double d = md2td(measured, lens, rig);
  const double aim = lens.snorkel != 0 ? tilt + kHalfPi : tilt;
  const Vec3 tg = v + d * Vec3{std::cos(aim) * ch, std::cos(aim) * sh, std::sin(aim)};
  const Vec3 raise{0, 0, rig.f32(rig::kCameraHeightAt0)};
  set_pose_point(out, pose::kCamera, v + raise);
  set_pose_point(out, pose::kTarget, tg + raise);
  out[pose::kPan] = static_cast<float>(heading);
  out[pose::kTilt] = static_cast<float>(tilt);
  out[pose::kRoll] = read_axis(axes, rig, rig::kAxisRoll);
  return 0;
}

// Works back from the camera to the head's mount, then finds lift, rotate, track and pan in that
// order, each needing the ones before it. No axis or last-angle word is written until all results
// are known to be finite.
int offhead_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
                Rigdata& rig, const Lensdata& lens) {
  const Vec3 lower{0, 0, rig.f32(rig::kCameraHeightAt0)};
  const Vec3 v = pose_point(wanted, pose::kCamera) - lower;
  Vec3 tg = pose_point(wanted, pose::kTarget) - lower;
  if (rig.i32(rig::kTrackingStyle) == 2) tg = rebuilt_target(v, wanted, view_distance);
  View w;
  if (!view_of(v, tg, w, kine::kept_pan(rig.f32(kword::kLastPan), rig.f32(kword::kLastRotate)))) {
    return bad_move("view direction");
  }
  const bool snorkel = lens.snorkel != 0;
  double x0 = lens.x_nodal_offset + lens.view_offset;
  if (focus_moves_lens(rig, lens)) x0 += td2id(static_cast<float>(w.dist), lens);
  // Sine and cosine of the view's tilt less a quarter turn, for a snorkel. A level view gives st
  // -1 and ct 0: the lens hangs straight down, and the pivot is x0 above the camera.
  const double st = snorkel ? -w.level / w.dist : w.st;
  const double ct = snorkel ? w.d.z / w.dist : w.ct;
  Vec3 q{v.x - x0 * w.cp * ct, v.y - x0 * w.sp * ct, v.z - x0 * st};
  const double pto = rig.f32(rig::kPanToTiltOffset);
  if (pto != 0.0) {
    q.x -= pto * w.cp;
    q.y -= pto * w.sp;
  } else if (rig.f32(rig::kTiltToPanOffset) != 0.0f) {
    curve_log("Z: Error, tilt to pan axis offset not yet supported \n");
  }
  const double a0 = rig.f32(kword::kArmLengthAtZero);
  Solve s;
  float angle = static_cast<float>(s.asine(q.z, a0, "jib height"));
  if (s.failed != nullptr) return bad_move(s.failed);
  const float lift = liftinverse(angle, static_cast<float>(q.z), rig);
  const double k = a0 * std::cos(angle) + rig.f32(rig::kSwanNeck) + rig.f32(rig::kLiftPivotOffset);
  // The track runs along x, so only the rotate can bring the arm to the wanted y. With k 2 and y 1
  // it is 30 degrees, or 150 for the mirrored arm; mirror_rotate settles that against the last
  // rotate.
  double rotate = s.asine(q.y, k, "reach beside the track");
  if (s.failed != nullptr) return bad_move(s.failed);
  const float last_rotate = rig.f32(kword::kLastRotate);
  rotate = largeangle(static_cast<float>(kine::mirror_rotate(rotate, last_rotate)), last_rotate);
  // Uses the final rotate, because the mirrored arm reaches the other way along x: with k 2, an
  // angle of 30 degrees takes off 1.732 and 150 degrees adds it.
  const double track = q.x - std::cos(rotate) * k;
  // The view's pan is in the world, the head's is counted from the arm, so the rotate comes off.
  double pan = largeangle(static_cast<float>(w.pan - rotate), rig.f32(kword::kLastPan));
  double tilt = w.tilt - (snorkel ? kHalfPi : 0.0);
  flip_and_unwrap_tilt(pan, tilt, rig);
  if (!kine::all_finite({track, rotate, lift, pan, tilt})) return bad_move("jib");

  put_axis(axes, rig, rig::kAxisLift, lift);
  put_axis(axes, rig, rig::kAxisRotate, rotate);
  put_axis(axes, rig, rig::kAxisTrack, track);
  put_axis(axes, rig, rig::kAxisPan, pan);
  put_axis(axes, rig, rig::kAxisTilt, tilt);
  rig.set_f32(kword::kLastRotate, static_cast<float>(rotate));
  rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  rig.set_f32(kword::kLastTilt, static_cast<float>(tilt));
  view_distance = static_cast<float>(w.dist);
  return 0;
}

// ---------------------------------------------------------------- model 6

// Height of the head pivot's frame over the rig's: the camera's height at 0
// with the hanging outer arm.
double overhead_raise(const Rigdata& rig) {
  // A hanging outer arm puts the head its own length below the arm's tip. Adding that length back
  // makes a level arm read as the camera's height at 0. The forward solve adds this and the
  // inverse takes it off.
  return rig.f32(rig::kCameraHeightAt0) + rig.f32(rig::kOuterArmLength);
}

int overhead_fwd(std::span<const float> axes, float measured, float /*horizon*/, CartPose& out, Rigdata& rig,
                 const Lensdata& lens) {
  const double track = read_axis(axes, rig, rig::kAxisTrack);
  const double rotate = read_axis(axes, rig, rig::kAxisRotate);
  const double lateral = read_axis(axes, rig, rig::kAxisLateral);
  float lift = read_axis(axes, rig, rig::kAxisLift);
  double outer = read_axis(axes, rig, rig::kAxisOuterArm);
  const double pan = read_axis(axes, rig, rig::kAxisPan);
  const double tilt = read_axis(axes, rig, rig::kAxisTilt);
  const double roll = read_axis(axes, rig, rig::kAxisRoll);
  const double a = liftmodel(lift, nullptr, rig);
  const int mode = rig.i32(rig::kOuterArmMode);
  // In modes 1 and 2 the outer arm's own axis reading is replaced, so that it keeps its direction
  // in the world as the arm lifts: hanging in mode 1, level in mode 2. With the arm up 20 degrees
  // it stands at -20 or 70 degrees to the arm.
  if (mode == 1) outer = -a;
  if (mode == 2) outer = kHalfPi - a;
  const bool snorkel = lens.snorkel != 0;
  Xform head;
  if (snorkel && lens.snorkel_rolls != 0) {
    curve_log("Z: Rolling snorkel - this is not tested\n");
    head = headxform_zyz(pan, tilt, roll, lens);
  } else {
    head = headxform_pantilt_offsets(pan, tilt, roll, lens);
  }
  const Xform whole = armxform_overhead(track, rotate, a, lateral, outer, rig) * head;
  const double nx = lens.x_nodal_offset, ny = lens.y_nodal_offset, nz = lens.z_nodal_offset;
  double w = along_lens(lens);
  if (focus_moves_lens(rig, lens)) w += md2id(measured, lens);
  const double d = md2td(measured, lens, rig);
  // Points in the head's own frame: camera, target d further along x, and an up point one unit
  // above the camera. The combined transform then carries them to the rig.
  Vec3 v{w, 0, 0}, t{w + d, 0, 0}, u{w, 0, 1};
  if (snorkel) {
    v = {w, 0, nz + lens.view_offset};
    t = {nx, ny, nz + d};
    // A snorkel looks along z, so its up direction is one unit back along x.
    u = {nx - 1.0, ny, nz};
  }
  const Vec3 raise{0, 0, overhead_raise(rig)};
  set_pose_from_head(out, whole, raise, v, t, u, roll);
  return 0;
}

// First finds the head pivot from the camera, then lift and outer arm from its height, then track
// and lateral from its plan position. The head's angles come last, from the view as seen in the
// frame of the solved arm.
int overhead_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
                 Rigdata& rig, const Lensdata& lens) {
  // The turret is not moved: the arm is solved at its current rotate.
  const double rotate = read_axis(axes, rig, rig::kAxisRotate);
  const double outer0 = read_axis(axes, rig, rig::kAxisOuterArm);
  const Vec3 lower{0, 0, overhead_raise(rig)};
  const Vec3 v = pose_point(wanted, pose::kCamera) - lower;
  Vec3 tg = pose_point(wanted, pose::kTarget) - lower;
  const Vec3 u = pose_point(wanted, pose::kUp) - lower;
  if (rig.i32(rig::kTrackingStyle) == 2) tg = rebuilt_target(v, wanted, view_distance);
  View w;
  if (!view_of(v, tg, w, kine::kept_pan(rig.f32(kword::kLastPan), rotate))) return bad_move("view direction");
  const bool snorkel = lens.snorkel != 0;
  const int mode = rig.i32(rig::kOuterArmMode);
  double x0 = along_lens(lens);
  if (focus_moves_lens(rig, lens)) x0 += td2id(static_cast<float>(w.dist), lens);

  Vec3 p;
  const double nzv = lens.z_nodal_offset + lens.view_offset;
  const double ny = lens.y_nodal_offset, nz = lens.z_nodal_offset;
  if (!snorkel) {
    // Steps back from the camera, away from the target, by x0. With x0 0.5 and the target 2 away,
    // that is a quarter of the line between them.
    p = v + (x0 / w.dist) * (v - tg);
    if (ny != 0.0 || nz != 0.0) {
      // The side and up offsets turn with the head and its roll: the head's
      // z axis is the up point's direction square to the view.
      const Vec3 ahead = (1.0 / w.dist) * w.d;
      Vec3 up = u - v;
      const double along = up.x * ahead.x + up.y * ahead.y + up.z * ahead.z;
      up = up - along * ahead;
      const double ul = kine::length(up);
      // An up point on the line of view gives no direction to measure the offsets in. Written as a
      // negated test so that NaN is refused too.
      if (!(ul > 1e-9)) return bad_move("up point");
      up = (1.0 / ul) * up;
      const Vec3 side{up.y * ahead.z - up.z * ahead.y, up.z * ahead.x - up.x * ahead.z,
                      up.x * ahead.y - up.y * ahead.x};
      const double r = wanted[pose::kRoll];
      // Offsets along the rolled side and up directions: ny and nz at roll 0, nz and -ny at a
      // quarter turn.
      const double a = ny * std::cos(r) + nz * std::sin(r), b = nz * std::cos(r) - ny * std::sin(r);
      p = p - (a * side + b * up);
    }
  } else if (mode == 1) {
    // The outer arm hangs plumb in this mode, so the head's base stays upright and the offsets can
    // be turned by pan and tilt alone, as in head_fwd, and taken off. g and k are the cosine and
    // sine of the snorkel's tilt, a quarter turn below the view.
    const double e = w.cp, f = w.sp, g = w.d.z / w.dist, k = -w.level / w.dist;
    p = {v.x - x0 * e * g + ny * f + nzv * e * k, v.y - x0 * g * f - ny * e + nzv * f * k, v.z - x0 * k - nzv * g};
  } else {
    const double up = kine::length(u - v);
    if (!(up > 0.0)) return bad_move("up point");
    // The snorkel's up direction is back along the head's x axis, so moving along it by the x
    // offset undoes that offset.
    p = v + (nzv / w.dist) * (v - tg) + (lens.x_nodal_offset / up) * (u - v);
  }

  const double a0 = rig.f32(kword::kArmLengthAtZero);
  const double oal = rig.f32(rig::kOuterArmLength);
  Solve s;
  double a = 0.0, outer = outer0, k = 0.0;
  switch (mode) {
    case 0: {
      const double wq = outer0 + kHalfPi;
      // Law of cosines for the straight line from lift pivot to head. With arm 4, outer arm 3 and
      // outer axis 0, the angle between them is 90 degrees and c is 5; a head height of -3 then
      // gives arm angle 0 and reach 4.
      const double c = s.root(a0 * a0 + oal * oal - 2.0 * oal * a0 * std::cos(wq), "arm");
      a = s.asine(p.z, c, "arm height") + s.asine(std::sin(wq) * oal, c, "outer arm");
      k = s.root(c * c - p.z * p.z, "arm reach");
      break;
    }
    case 1:
      // The arm's tip is the outer arm's length above the head, so that length is added before the
      // angle is taken.
      a = s.asine(p.z + oal, a0, "arm height");
      outer = -a;
      k = a0 * std::cos(a);
      break;
    case 2:
      a = s.asine(p.z, a0, "arm height");
      outer = kHalfPi - a;
      // The level outer arm adds its whole length to the reach and nothing to the height.
      k = a0 * std::cos(a) + oal;
      break;
    case 3: {
      // The outer arm keeps its angle to the world where it stands now (the
      // arm's angle from the current lift plus the outer arm's to the arm),
      // so the same pose solved twice gives the same axes.
      float lift_now = read_axis(axes, rig, rig::kAxisLift);
      const double held = liftmodel(lift_now, nullptr, rig) + outer0;
      // Height of the arm's tip above the lift pivot. A held angle of 0 means hanging and gives
      // the same height as mode 1; at 90 degrees the outer arm is level and adds only to the
      // reach.
      const double z = std::cos(held) * oal + p.z;
      a = s.asine(z, a0, "arm height");
      outer = held - a;
      k = std::sin(held) * oal + s.root(a0 * a0 - z * z, "arm reach");
      break;
    }
    default:
      // The reach of any other outer-arm mode is undefined.
      return bad_move("outer-arm mode");
  }
  if (s.failed != nullptr) return bad_move(s.failed);
  const double reach = k + rig.f32(rig::kLiftPivotOffset);
  // With the rotate held, the lateral takes up whatever y the arm does not reach and the track
  // does the same in x. At rotate 0 the lateral is simply the head's y.
  const double lateral = p.y - reach * std::sin(rotate);
  const double track = p.x - reach * std::cos(rotate);
  float angle = static_cast<float>(a);
  const float lift = liftinverse(angle, static_cast<float>(p.z), rig);

  const Xform to_head = armxform_inv_overhead(track, rotate, angle, lateral, outer, rig);
  // Seen from the solved arm's frame, the direction from camera to target gives pan and tilt
  // directly, including any lean the outer arm passes to the head.
  const Vec3 hv = to_head.apply(v), ht = to_head.apply(tg);
  double pan = 0.0, tilt = 0.0;
  if (!snorkel) {
    // The head's angles are the view's in the head's frame; a view along its
    // pan axis keeps the last pan.
    const Vec3 dv = ht - hv;
    const double level = std::sqrt(dv.x * dv.x + dv.y * dv.y);
    if (level > 1e-6 * kine::length(dv)) {
      pan = std::atan2(dv.y, dv.x);
    } else {
      pan = kine::kept_pan(rig.f32(kword::kLastPan));
    }
    tilt = std::atan2(dv.z, level);
  } else {
    const Vec3 dv = ht - hv;
    pan = std::atan2(dv.y, dv.x);
    tilt = std::atan2(dv.z, std::sqrt(dv.x * dv.x + dv.y * dv.y)) - kHalfPi;
  }
  const float last_pan = rig.f32(kword::kLastPan);
  const float last_tilt = rig.f32(kword::kLastTilt);
  const bool allowed = flip_allowed(rig);
  pan = largeangle(static_cast<float>(pan), last_pan);
  if (allowed && !is_blank_value(last_pan) && std::fabs(last_pan - pan) > kHalfPi) flip_towards(pan, tilt, last_pan);
  tilt = largeangle(static_cast<float>(tilt), last_tilt);
  if (allowed && !is_blank_value(last_tilt)) {
    for (int i = 0; i < 4 && std::fabs(last_tilt - tilt) > kHalfPi; ++i) tilt += tilt < last_tilt ? kPi : -kPi;
  }
  double roll = wanted[pose::kRoll];
  // horizonroll works on a local copy, so the stored word changes only if the move passes the
  // finite check.
  float horizon_memory = rig.f32(kword::kLastHorizon);
  if (rig.i32(rig::kRollMode) != 0) {
    roll = horizonroll(static_cast<float>(pan), static_cast<float>(tilt), 0.0f, angle, static_cast<float>(outer),
                       0.0f, &horizon_memory, rig, lens);
  }
  if (!kine::all_finite({track, lateral, lift, outer, pan, tilt, roll})) return bad_move("overhead arm");

  put_axis(axes, rig, rig::kAxisLift, lift);
  put_axis(axes, rig, rig::kAxisOuterArm, outer);
  put_axis(axes, rig, rig::kAxisTrack, track);
  put_axis(axes, rig, rig::kAxisRotate, rotate);
  put_axis(axes, rig, rig::kAxisLateral, lateral);
  put_axis(axes, rig, rig::kAxisPan, pan);
  put_axis(axes, rig, rig::kAxisTilt, tilt);
  put_axis(axes, rig, rig::kAxisRoll, roll);
  rig.set_f32(kword::kLastHorizon, horizon_memory);
  rig.set_f32(kword::kLastRotate, static_cast<float>(rotate));
  rig.set_f32(kword::kLastTilt, static_cast<float>(tilt));
  rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  view_distance = static_cast<float>(w.dist);
  return 0;
}

// ---------------------------------------------------------------- model 7

// Run-time word set while the lens's infinity offset is taken up by the
// column (a focusing lens on the table).
constexpr std::size_t kTableFocusWord = 114;
// Ties the word index to byte 456, at four bytes a word, so changing the index alone stops the
// build.
static_assert(kTableFocusWord * 4 == 456);

double table_height_offset(const Rigdata& rig, const Lensdata& lens) {
  return lens.lens_moves != 0 && rig.i32(kTableFocusWord) != 0 ? lens.infinity_offset : 0.0;
}

int table_fwd(std::span<const float> axes, float /*measured*/, float /*horizon*/, CartPose& out, Rigdata& rig,
              const Lensdata& lens) {
  const double column = read_axis(axes, rig, rig::kAxisTrack);
  const double e = read_axis(axes, rig, rig::kAxisEastWest);
  const double n = read_axis(axes, rig, rig::kAxisNorthSouth);
  const double r = read_axis(axes, rig, rig::kAxisRotate);
  const double z = column + lens.table_offset - table_height_offset(rig, lens);
  Vec3 v{e, n, z};
  // At a quarter turn, a point 1 along the east-west axis moves to y 1. table_inv applies the
  // opposite turn.
  if (r != 0.0) v = {e * std::cos(r) - n * std::sin(r), n * std::cos(r) + e * std::sin(r), z};
  set_pose_point(out, pose::kCamera, v);
  set_pose_point(out, pose::kTarget, {});
  return 0;
}

}  // namespace

int table_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, Rigdata& rig,
              const Lensdata& lens, int focus_axis) {
  const Vec3 v = pose_point(wanted, pose::kCamera);
  // The camera looks straight down at the table: a viewpoint on the table
  // has no focus.
  if (!(v.z != 0.0) || !std::isfinite(v.z)) return bad_move("viewpoint on the table");
  const double r = read_axis(axes, rig, rig::kAxisRotate);
  // Lens extension for this height: with a squared focal length of 2500 and a height of 1000 it is
  // 2.5, less the infinity offset. The absolute value allows a viewpoint below zero.
  const double focus = lens.focal_length_sq / std::fabs(v.z) - lens.infinity_offset;
  double column = v.z - lens.table_offset;
  // Adding the infinity offset back leaves the full extension, 2.5 in the same example, which is
  // taken off the column.
  if (lens.lens_moves != 0 && rig.i32(kTableFocusWord) != 0) column -= focus + lens.infinity_offset;
  double e = v.x, n = v.y;
  if (r != 0.0) {
    e = v.x * std::cos(r) + v.y * std::sin(r);
    n = v.y * std::cos(r) - v.x * std::sin(r);
  }
  if (!kine::all_finite({focus, column, e, n})) return bad_move("table");

  // A negative or out-of-range focus axis means the focus is not stored; the other axes are still
  // set and the move succeeds.
  if (focus_axis >= 0 && static_cast<std::size_t>(focus_axis) < axes.size()) {
    axes[static_cast<std::size_t>(focus_axis)] = static_cast<float>(focus);
  }
  put_axis(axes, rig, rig::kAxisTrack, column);
  put_axis(axes, rig, rig::kAxisEastWest, e);
  put_axis(axes, rig, rig::kAxisNorthSouth, n);
  view_distance = static_cast<float>(std::fabs(v.z));
  return 0;
}

namespace {

int table_inv_model(const CartPose& wanted, HeadDistances& distances, std::span<float> axes, float /*measured*/,
                    Rigdata& rig, const Lensdata& lens, const InverseInputs& in) {
  // There is a single viewpoint, so only the first head distance is filled in.
  return table_inv(wanted, distances[0], axes, rig, lens, in.focus_axis);
}

}  // namespace

// Ties model numbers 4 to 7 to their solver pairs, forward first. The table has its own adapter
// because its inverse needs the focus axis from the extra inputs.
void install_head_models() {
  set_kinematic_model(4, {&head_fwd, &single_head_inverse<&head_inv>});
  set_kinematic_model(5, {&offhead_fwd, &single_head_inverse<&offhead_inv>});
  set_kinematic_model(6, {&overhead_fwd, &single_head_inverse<&overhead_inv>});
  set_kinematic_model(7, {&table_fwd, &table_inv_model});
}

}  // namespace tavix::root
