// The six-joint industrial robot (model 11), optionally on a track: base
// rotation on the rotate axis, shoulder on the lift, elbow on the outer arm
// and the wrist's three joints on pan, tilt and roll.

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_solve.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

using kine::has_axis;
using kine::pose_point;
using kine::put_axis;
using kine::read_axis;
using kine::set_pose_point;
using kine::operator-;
using kine::operator+;
using kine::operator*;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2.0;
// These are word indices into the rig record, four bytes to a word, so 154 stands for byte 616.
// The static_assert below ties two of the indices to their byte offsets.
constexpr std::size_t kHeightOfBaseMount = 154;  // offset 616
constexpr std::size_t kElbowBranch = 280;        // offset 1120
constexpr std::size_t kJointCopies = 168;        // 168..173: rotate, lift, outer arm, roll, tilt, pan
static_assert(kElbowBranch * 4 == 1120 && kJointCopies * 4 == 672);

// Rounding, or a triangle that cannot close, can push a cosine past 1, and acos or asin would then
// return NaN. Clamped, 1.4 becomes 1 and acos gives 0, a fully folded elbow.
double clamp_unit(double x) { return std::clamp(x, -1.0, 1.0); }

// robotfwd adds this height to z as its last move and robotinv subtracts it first, so the arm and
// model mover geometry between them is measured without it.
double robot_raise(const Rigdata& rig) {
  return rig.f32(rig::kCameraHeightAt0) + rig.f32(kHeightOfBaseMount);
}

// The rigid transform's inverse.
Xform inverse_of(const Xform& f) {
  // The rotation is inverted by transposing it, which holds only while the matrix carries no scale
  // or shear.
  Xform r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[static_cast<std::size_t>(4 * i + j)] = f.m[static_cast<std::size_t>(4 * j + i)];
  }
  // Words 12 to 14 hold the translation. It is turned back while r has no translation of its own,
  // and only then stored negated; with no rotation, (1, 2, 3) becomes (-1, -2, -3).
  const Vec3 t = r.apply(Vec3{f.m[12], f.m[13], f.m[14]});
  r.m[12] = -t.x;
  r.m[13] = -t.y;
  r.m[14] = -t.z;
  return r;
}

// The model mover turns the camera about its own position: the turn comes
// from its pan, tilt and roll axes, the position from the rig record's three
// position words (metres, not axis numbers).
bool model_mover_moves(const Rigdata& rig) {
  // Axis number 0 counts as present; only a negative pan axis switches the mover off. The tilt and
  // roll axes are not tested here.
  return rig.i32(rig::kAxisMMPan) >= 0 && rig.i32(rig::kModelMoverAdjustsCamera) != 0;
}

// Both directions build the turn from the current axis values, so the inverse undoes the mover
// where it stands and does not solve for it.
Xform model_mover_turn(std::span<const float> axes, const Rigdata& rig) {
  return headxform_zyx(read_axis(axes, rig, rig::kAxisMMPan), read_axis(axes, rig, kword::kAxisMMTilt),
                       read_axis(axes, rig, kword::kAxisMMRoll));
}

Vec3 model_mover_position(const Rigdata& rig) {
  return {rig.f32(kword::kModelMoverX), rig.f32(kword::kModelMoverX + 1), rig.f32(kword::kModelMoverX + 2)};
}

// Turns joint values into a pose: camera, target and up points are laid out in the head's frame,
// carried through head and arm, turned by the model mover if it is active, then raised to the
// base's height. viewangles runs last because it works on the finished points.
int robotfwd(std::span<const float> axes, float measured, float horizon, CartPose& out, Rigdata& rig,
             const Lensdata& lens) {
  const double track = read_axis(axes, rig, rig::kAxisTrack);
  const double rotate = read_axis(axes, rig, rig::kAxisRotate);
  const double lift = read_axis(axes, rig, rig::kAxisLift);
  const double outer = read_axis(axes, rig, rig::kAxisOuterArm);
  const double pan = read_axis(axes, rig, rig::kAxisPan);
  const double tilt = read_axis(axes, rig, rig::kAxisTilt);
  const float roll_in = read_axis(axes, rig, rig::kAxisRoll);
  double roll = is_blank_value(roll_in) ? 0.0 : roll_in;
  // armxform_arm takes the first arm's length as an argument but not the second's, so that one is
  // put in the rig record before the call, as robotinv also does.
  rig.set_f32(rig::kOuterArmLength, rig.f32(kword::kArm2Length));
  // Tilt is coupled into roll before anything uses it: with tilt 0.3 and roll 0.1, mode 1 gives
  // 0.4 and mode 2 gives -0.2.
  switch (rig.i32(rig::kCameraRollsWhenTilting)) {
    case 1: roll = tilt + roll; break;
    case 2: roll = roll - tilt; break;
    default: break;
  }
  const int mount = rig.i32(rig::kCameraMount);
  const int horizon_mode = rig.i32(rig::kHorizonMode);
  if ((horizon_mode == 1 || horizon_mode == 2) && mount == 0 &&
      (lens.y_nodal_offset != 0.0f || lens.z_nodal_offset != 0.0f)) {
    roll = horizonroll(static_cast<float>(pan), static_cast<float>(tilt), static_cast<float>(roll),
                       static_cast<float>(lift), static_cast<float>(outer), horizon, nullptr, rig, lens);
  }
  const double td = md2td(measured, lens, rig);
  const Vec3 n{lens.x_nodal_offset, lens.y_nodal_offset, lens.z_nodal_offset};
  // The camera sits at the nodal offset n. On mount 0 it looks along the head's x with z up; the
  // other mounts swap these axes, and wristpoint must swap them back in the same way.
  Vec3 t = n + Vec3{td, 0, 0}, u = n + Vec3{0, 0, 1};
  switch (mount) {
    case 1: t = n + Vec3{0, 0, td}; u = n - Vec3{1, 0, 0}; break;
    case 2: t = n + Vec3{0, 0, td}; u = n + Vec3{1, 0, 0}; break;
    case 3: t = n + Vec3{0, td, 0}; break;
    case 4: t = n - Vec3{0, td, 0}; break;
    default: break;
  }
  // The head transform acts first and the arm carries the result, so this order of the product
  // matters.
  const Xform whole = armxform_arm(track, rotate, lift, rig.f32(kword::kArm1Length), outer, 0.0, rig) *
                      headxform_zyx(pan, tilt, roll);
  Vec3 c = whole.apply(n);
  t = whole.apply(t);
  u = whole.apply(u);
  if (model_mover_moves(rig)) {
    const Xform mm = model_mover_turn(axes, rig);
    const Vec3 p = model_mover_position(rig);
    // Subtracting p, turning and adding p back keeps p itself fixed. The height is added only
    // afterwards, so p is compared with points that are not yet raised.
    c = mm.apply(c - p) + p;
    t = mm.apply(t - p) + p;
    u = mm.apply(u - p) + p;
  }
  const Vec3 raise{0, 0, robot_raise(rig)};
  set_pose_point(out, pose::kCamera, c + raise);
  set_pose_point(out, pose::kTarget, t + raise);
  set_pose_point(out, pose::kUp, u + raise);
  out[pose::kRoll] = horizon;
  viewangles(out, rig, lens, true, 0);
  return 0;
}

}  // namespace

// Returns the wrist for a wanted camera, and rewrites t and u so that t - c runs along the head's
// own x axis and u - c along its z, whatever the mount. len receives the camera's distance from
// the target. The two points must differ, since some mounts divide by len; robotinv checks this
// before calling.
Vec3 wristpoint(Vec3& c, Vec3& t, Vec3& u, double pan, double tilt, double roll, double& len, const Rigdata& rig,
                const Lensdata& lens) {
  Vec3 d = t - c;
  const int mount = rig.i32(rig::kCameraMount);
  const int horizon_mode = rig.i32(rig::kHorizonMode);
  // With the horizon held, up is rebuilt from the angles, and tracking style 1 takes pan and tilt
  // from the line to the target. Otherwise up is plain vertical for roll mode 0 on mount 0, and in
  // the remaining cases the caller's u stands.
  if (horizon_mode == 1 || horizon_mode == 2) {
    if (rig.i32(rig::kTrackingStyle) == 1) {
      pan = std::atan2(d.y, d.x);
      tilt = std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
    }
    u = c + headxform_zyx(pan, tilt, roll).apply(Vec3{0, 0, 1});
  } else if (rig.i32(rig::kRollMode) == 0 && mount == 0) {
    u = c + Vec3{0, 0, 1};
  }
  d = t - c;
  const Vec3 up = u - c;
  len = kine::length(d);
  const bool snorkel = lens.snorkel != 0;
  const double along = snorkel ? lens.x_nodal_offset : lens.x_nodal_offset + lens.view_offset;
  if (mount != 0 || snorkel) {
    double p = 0, tl = 0, r = 0;
    dirangles(d, up, p, tl, r);
    const Xform m = headxform_zyx(p, tl, r);
    const Vec3 z = m.apply(Vec3{0, 0, 1});
    // This is the reverse of the mount table in robotfwd. Mount 1 looks along the head's z with up
    // on its negative x, so the head's x is minus up and its z is the view direction. A snorkel
    // lens on mount 0 is treated alike.
    if (mount == 1 || (mount == 0 && snorkel)) {
      t = c - len * z;
      u = c + (1.0 / len) * d;
    } else if (mount == 2) {
      t = c + len * z;
      u = c + (1.0 / len) * d;
    } else if (mount == 3 || mount == 4) {
      const Vec3 y = m.apply(Vec3{0, mount == 3 ? -1.0 : 1.0, 0});
      t = c + len * y;
      u = c + z;
    }
  }
  double p = 0, tl = 0, r = 0;
  dirangles(t - c, u - c, p, tl, r);
  // The lens offsets are turned into the head's direction and taken off the camera. With no
  // rotation, a camera at (3, 0, 2) and offsets (0.2, 0, 0.1) put the wrist at (2.8, 0, 1.9).
  return c - headxform_zyx(p, tl, r).apply(Vec3{along, lens.y_nodal_offset, lens.z_nodal_offset});
}

namespace {

// Solves the joints for a wanted pose in two stages: the arm is placed so that it brings the wrist
// to the point wristpoint gives, then the head angles are found in the flange's frame. Each
// failure returns before the first put_axis, so a failed solve leaves the axes as they were.
int robotinv(const CartPose& wanted_in, float& view_distance, std::span<float> axes, float /*measured*/,
             Rigdata& rig, const Lensdata& lens) {
  CartPose wanted = wanted_in;
  const Vec3 lower{0, 0, robot_raise(rig)};
  Vec3 c = pose_point(wanted, pose::kCamera) - lower;
  Vec3 t = pose_point(wanted, pose::kTarget) - lower;
  Vec3 u = pose_point(wanted, pose::kUp) - lower;
  if (model_mover_moves(rig)) {
    // The forward turns the robot's camera by the mover: the robot is asked
    // for the camera the turn takes back.
    const Xform back = inverse_of(model_mover_turn(axes, rig));
    const Vec3 p = model_mover_position(rig);
    c = back.apply(c - p) + p;
    t = back.apply(t - p) + p;
    u = back.apply(u - p) + p;
    double pan = 0.0, tilt = 0.0, roll = 0.0;
    // The angles in the pose described the camera before the mover was undone. They are derived
    // again because the target rebuild and wristpoint below read them.
    dirangles(t - c, u - c, pan, tilt, roll);
    wanted[pose::kPan] = static_cast<float>(pan);
    wanted[pose::kTilt] = static_cast<float>(tilt);
    wanted[pose::kRoll] = static_cast<float>(roll);
  }
  const double t0 = read_axis(axes, rig, rig::kAxisTrack);
  const double e0 = read_axis(axes, rig, rig::kAxisOuterArm);
  // Two unknowns trade places here: either the track is given and the outer arm is solved, or the
  // outer arm keeps its axis value and the track is solved.
  const bool track_solved = rig.i32(rig::kMasterTrackExtend) != 0;
  if (!track_solved) {
    // With a given track the points are shifted so that the base stands at x = 0; the flange
    // transform further down must then use track 0 as well.
    c.x -= t0;
    t.x -= t0;
    u.x -= t0;
  }
  const int style = rig.i32(rig::kTrackingStyle);
  if (style == 2) {
    t = kine::rebuilt_target(c, wanted, view_distance);
  } else if (style == 1) {
    const Vec3 d = t - c;
    wanted[pose::kPan] = static_cast<float>(std::atan2(d.y, d.x));
    wanted[pose::kTilt] = static_cast<float>(std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y)));
  }
  const double dist = kine::length(t - c);
  // Written as a negated comparison so that NaN is refused along with zero.
  if (!(dist > 0.0) || !std::isfinite(dist)) return kine::bad_move("view direction");
  const int horizon_mode = rig.i32(rig::kHorizonMode), roll_mode = rig.i32(rig::kRollMode);
  if (horizon_mode != roll_mode && roll_mode != 0) {
    curve_log("R: Roll level not on?? %d ok: %d\n", horizon_mode, roll_mode);
  }
  double len = 0.0;
  const Vec3 w = wristpoint(c, t, u, wanted[pose::kPan], wanted[pose::kTilt], wanted[pose::kRoll], len, rig, lens);

  const double l1 = rig.f32(kword::kArm1Length), l2 = rig.f32(kword::kArm2Length);
  const double o2 = rig.f32(kword::kArm2Offset), pf = rig.f32(rig::kPanInFrontOfHeadPivot);
  const double lp = rig.f32(rig::kLiftPivotOffset);
  // A pan axis set off the forearm's line makes the effective forearm the hypotenuse: length 4
  // with offset 3 gives 5, leaning by atan2(3, 4) = 0.6435. That lean is taken off the outer arm
  // angle at the end.
  const double l2e = pf != 0.0 ? std::sqrt(l2 * l2 + pf * pf) : l2;
  const double pf_angle = pf != 0.0 ? std::atan2(pf, l2) : 0.0;
  const float last_rot = rig.f32(kword::kLastRotate);
  const bool elbow_up = rig.i32(kElbowBranch) != 0;
  double track = t0, rot = 0.0, lift = 0.0, outer = e0;
  if (!track_solved) {
    const double r = std::sqrt(w.x * w.x + w.y * w.y);
    // A wrist closer to the base axis than the forearm's offset has no arm plane through it, and
    // the square root below would be of a negative number.
    if (!(r > 0.0) || !(r >= std::fabs(o2))) return kine::bad_move("wrist on the base axis");
    // The arm's plane passes the forearm's offset beside the wrist: the wrist
    // lies ahead of the base axis along it, or behind it with the base turned
    // round; the turn nearer the last one is taken. The reach from the
    // shoulder is signed: a wrist behind the shoulder's pivot has a negative
    // one.
    const double ahead = std::sqrt(r * r - o2 * o2);
    // For a wrist at (5, 0) and an offset of 3, ahead is 4: the front turn is -0.6435 and the back
    // turn -2.498.
    const double rot_front = std::atan2(w.y, w.x) - std::atan2(o2, ahead);
    const double rot_back = std::atan2(w.y, w.x) - std::atan2(o2, -ahead);
    const float front = largeangle(static_cast<float>(rot_front), last_rot);
    const float back = largeangle(static_cast<float>(rot_back), last_rot);
    // A blank last rotation or a tie keeps the front solution.
    const bool behind = !is_blank_value(last_rot) && std::fabs(back - last_rot) < std::fabs(front - last_rot);
    rot = behind ? back : front;
    const double h = (behind ? -ahead : ahead) - lp;
    const double reach = std::sqrt(h * h + w.z * w.z);
    // A wrist out of reach is not an error: the arm is laid straight towards it, and both elbow
    // branches then give an outer arm of a quarter turn less pf_angle.
    const bool stretched = reach > l1 + l2e;
    if (!(reach > 0.0) || !(l1 > 0.0) || !(l2e > 0.0)) return kine::bad_move("wrist on the shoulder");
    const double alpha = stretched ? 0.0 : std::acos(clamp_unit((l1 * l1 + reach * reach - l2e * l2e) / (2 * reach * l1)));
    const double beta = std::atan2(w.z, h);
    lift = elbow_up ? beta - alpha : beta + alpha;
    // The law of cosines gives the elbow's inner angle. With both arms 1 and the wrist at h = 1, z
    // = 1, alpha and beta are 45 degrees and gamma 90: elbow_up gives lift 0 and outer 180
    // degrees, the other branch lift 90 and outer 0.
    const double gamma =
        stretched ? 3.1415927f : std::acos(clamp_unit((l2e * l2e + l1 * l1 - reach * reach) / (2 * l2e * l1)));
    outer = (elbow_up ? 3 * kHalfPi - gamma : gamma - kHalfPi) - pf_angle;
  } else {
    // The same elbow convention read backwards: the inner angle is b plus a quarter turn, so b at
    // a quarter turn is a straight arm with reach l1 + l2e.
    const double b = e0 + pf_angle;
    const double reach = std::sqrt(l1 * l1 + l2e * l2e - 2 * l1 * l2e * std::cos(b + kHalfPi));
    if (!(reach > 0.0)) return kine::bad_move("arm folded");
    const double alpha = std::acos(clamp_unit((l1 * l1 + reach * reach - l2e * l2e) / (2 * reach * l1)));
    double h = 0.0;
    // The wrist's height fixes the horizontal distance h. If the height exceeds the reach, h stays
    // 0 and the arm points straight up or down, with alpha still applied for the bend.
    if (reach >= std::fabs(w.z)) {
      h = std::sqrt(reach * reach - w.z * w.z);
      lift = std::atan2(w.z, h) + alpha * (b > kHalfPi ? -1.0 : 1.0);
    } else if (w.z > 0.0) {
      lift = b >= kHalfPi ? kHalfPi - alpha : alpha + kHalfPi;
    } else {
      lift = b >= kHalfPi ? -kHalfPi - alpha : alpha - kHalfPi;
    }
    h += lp;
    const double r = std::sqrt(h * h + o2 * o2);
    // phi is the angle by which the forearm's offset swings the wrist away from the arm's heading;
    // h = 4 and offset 3 give r = 5 and phi = 0.6435.
    const double phi = r > 0.0 ? std::asin(clamp_unit(o2 / r)) : 0.0;
    double theta = 0.0;
    if (r > 0.0) {
      // Beyond the reach the rotation saturates by the side of Wy.
      theta = r >= std::fabs(w.y) ? std::asin(w.y / r) : (w.y > 0.0 ? kHalfPi : -kHalfPi);
    }
    rot = theta - phi;
    if (!is_blank_value(last_rot)) {
      // A robot turned round past a quarter turn keeps working behind itself.
      double q = std::fmod(static_cast<double>(last_rot), static_cast<double>(6.2831855f));
      if (q > kPi) q -= static_cast<double>(6.2831855f);
      if (q > kHalfPi && q < 2 * kPi) rot = kPi - rot;
      if (q > -2 * kPi && q < -kHalfPi) rot = -kPi - rot;
    }
    rot = largeangle(static_cast<float>(rot), last_rot);
    // The base is put back from the wrist by the x share of r. With no offset, r = 5 and a wrist
    // at (10, 3), the cosine is 0.8 and the track is 6.
    track = w.x - std::cos(rot + phi) * r;
  }
  if (!kine::all_finite({track, rot, lift, outer})) return kine::bad_move("robot arm");

  // Into the flange's frame: the arm's own transform, undone.
  rig.set_f32(rig::kOuterArmLength, static_cast<float>(l2));
  rig.set_f32(rig::kOuterArmPivotOffset, 0.0f);
  const Xform to_flange =
      inverse_of(armxform_arm(track_solved ? track : 0.0, rot, lift, l1, outer, 0.0, rig));
  double pan = 0.0, tilt = 0.0, roll = wanted[pose::kRoll];
  if (!headangles(to_flange.apply(c), to_flange.apply(t), to_flange.apply(u), pan, tilt, roll, lift, outer, rig,
                  lens) ||
      !kine::all_finite({pan, tilt, roll})) {
    return kine::bad_move("wrist");
  }
  // The track is written only when it was solved; otherwise its axis keeps the value that was
  // read.
  if (track_solved) put_axis(axes, rig, rig::kAxisTrack, track);
  put_axis(axes, rig, rig::kAxisRotate, rot);
  put_axis(axes, rig, rig::kAxisLift, lift);
  put_axis(axes, rig, rig::kAxisOuterArm, outer);
  put_axis(axes, rig, rig::kAxisPan, pan);
  put_axis(axes, rig, rig::kAxisTilt, tilt);
  put_axis(axes, rig, rig::kAxisRoll, roll);
  const std::size_t n = axes.size();
  // A joint without an axis of its own is remembered as 0, not as the solved angle.
  auto kept = [&](std::size_t role, double v) { return has_axis(rig, role, n) ? static_cast<float>(v) : 0.0f; };
  rig.set_f32(kword::kLastPan, kept(rig::kAxisPan, pan));
  rig.set_f32(kword::kLastTilt, kept(rig::kAxisTilt, tilt));
  rig.set_f32(kword::kLastRoll, kept(rig::kAxisRoll, roll));
  // The next solve reads this value to choose between the front and back turns, so it must follow
  // each successful solve.
  rig.set_f32(kword::kLastRotate, kept(rig::kAxisRotate, rot));
  // The two arrays run in parallel and must keep the order given at kJointCopies, since position k
  // selects the word.
  const std::size_t roles[] = {rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm,
                               rig::kAxisRoll,   rig::kAxisTilt, rig::kAxisPan};
  const double values[] = {rot, lift, outer, roll, tilt, pan};
  for (std::size_t k = 0; k < 6; ++k) rig.set_f32(kJointCopies + k, kept(roles[k], values[k]));
  // dist was measured before wristpoint moved t onto the head's axis, so it is the distance along
  // the real line of sight.
  view_distance = static_cast<float>(dist);
  return 0;
}

}  // namespace

void install_robot_model() { set_kinematic_model(11, {&robotfwd, &single_head_inverse<&robotinv>}); }

}  // namespace tavix::root
