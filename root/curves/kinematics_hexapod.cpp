// The six-strut motion base (model 10): the camera's pose gives each strut's
// length; the platform is not solved from the struts, so the forward model
// reports the home pose.

#include <array>
#include <cmath>

#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_solve.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {

namespace {

using kine::pose_point;
using kine::put_axis;
using kine::read_axis;
using kine::set_pose_point;
using kine::operator-;
using kine::operator+;

// Rig record words of the motion base (floats, metres).
namespace hex {
inline constexpr std::size_t kBaseJoints = 61;  // 61..78: B0..B5, x y z each
inline constexpr std::size_t kTopJoints = 79;   // 79..96: J0..J5
inline constexpr std::size_t kTopHeightAtZero = 148;
inline constexpr std::size_t kStrutLengthAtZero = 149;
inline constexpr std::size_t kBaseShortGap = 150;
inline constexpr std::size_t kBaseLongGap = 151;
inline constexpr std::size_t kTopShortGap = 152;
inline constexpr std::size_t kTopLongGap = 153;
inline constexpr std::size_t kBaseHeightToPivot = 154;
inline constexpr std::size_t kTopHeightFromPivot = 155;
inline constexpr std::size_t kOffsetFromCentreTop = 156;  // 156..158 x, y, z
static_assert(kBaseJoints * 4 == 244 && kTopJoints * 4 == 316 && kTopHeightAtZero * 4 == 592);
static_assert(kBaseHeightToPivot * 4 == 616 && kOffsetFromCentreTop * 4 == 624);
}  // namespace hex

inline constexpr std::size_t kStruts = 6;
static_assert(rig::kAxisStrut1 + kStruts == rig::kAxisRotateUnder);

// 2/sqrt(3) and sqrt(3)/2: the joints' gaps on the sides of the triangle.
constexpr double kTwoOverRoot3 = 1.1547005677460909;
constexpr double kRoot3Over2 = 0.8660254;
constexpr double kThirdTurn = 2.0943952;

// The pan-tilt-roll rotation of the platform.
Xform hexrot(double pan, double tilt, double roll) { return headxform_zyx(pan, tilt, roll); }

Vec3 joint(const Rigdata& rig, std::size_t first, std::size_t i) {
  const std::size_t w = first + 3 * i;
  return {rig.f32(w), rig.f32(w + 1), rig.f32(w + 2)};
}
void set_joint(Rigdata& rig, std::size_t first, std::size_t i, const Vec3& p) {
  const std::size_t w = first + 3 * i;
  rig.set_f32(w, static_cast<float>(p.x));
  rig.set_f32(w + 1, static_cast<float>(p.y));
  rig.set_f32(w + 2, static_cast<float>(p.z));
}

Vec3 top_offset(const Rigdata& rig) {
  return {rig.f32(hex::kOffsetFromCentreTop), rig.f32(hex::kOffsetFromCentreTop + 1),
          rig.f32(hex::kOffsetFromCentreTop + 2)};
}

int hexapod_fwd(std::span<const float> /*axes*/, float /*measured*/, float /*horizon*/, CartPose& out,
                Rigdata& rig, const Lensdata& /*lens*/) {
  const Vec3 v = top_offset(rig) + Vec3{0, 0, rig.f32(hex::kTopHeightAtZero)};
  set_pose_point(out, pose::kCamera, v);
  set_pose_point(out, pose::kTarget, v + Vec3{2.0, 0, 0});
  set_pose_point(out, pose::kUp, v + Vec3{0, 0, 1.0});
  out[pose::kPan] = 0.0f;
  out[pose::kTilt] = 0.0f;
  out[pose::kRoll] = 0.0f;
  return 0;
}

int hexapod_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
                Rigdata& rig, const Lensdata& /*lens*/) {
  const Vec3 v = pose_point(wanted, pose::kCamera);
  double pan = wanted[pose::kPan], tilt = wanted[pose::kTilt];
  if (rig.i32(rig::kTrackingStyle) == 1) {
    const Vec3 d = pose_point(wanted, pose::kTarget) - v;
    pan = std::atan2(d.y, d.x);
    tilt = std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
  }
  const double under = read_axis(axes, rig, rig::kAxisRotateUnder);
  const double over = read_axis(axes, rig, rig::kAxisRotateOver);
  const Xform m = hexrot(pan - under, tilt, wanted[pose::kRoll]);
  Vec3 o = top_offset(rig);
  o.z += rig.f32(hex::kTopHeightFromPivot);
  const Vec3 lower = m.apply(o) + Vec3{0, 0, rig.f32(hex::kBaseHeightToPivot)};
  std::array<double, kStruts> length{};
  for (std::size_t i = 0; i < kStruts; ++i) {
    const Vec3 t = m.apply(joint(rig, hex::kTopJoints, i)) + v - lower;
    length[i] = kine::length(t - joint(rig, hex::kBaseJoints, i)) - rig.f32(hex::kStrutLengthAtZero);
    if (!std::isfinite(length[i])) return kine::bad_move("strut");
  }
  for (std::size_t i = 0; i < kStruts; ++i) put_axis(axes, rig, rig::kAxisStrut1 + i, length[i]);
  put_axis(axes, rig, rig::kAxisRotateUnder, under);
  put_axis(axes, rig, rig::kAxisRotateOver, over);
  view_distance = 2.0f;
  return 0;
}

}  // namespace

void hexapod_setup(Rigdata& rig) {
  const Xform q = hexrot(kThirdTurn, 0.0, 0.0);
  const double a = rig.f32(hex::kBaseShortGap), b = rig.f32(hex::kBaseLongGap);
  const double c = rig.f32(hex::kTopShortGap), d = rig.f32(hex::kTopLongGap);
  const double zb = rig.f32(hex::kBaseHeightToPivot);
  std::array<Vec3, kStruts> base{}, top{};
  const double x = (b / 2.0 + a) * kTwoOverRoot3 - a * kRoot3Over2;
  base[0] = {x, a / 2.0, zb};
  base[5] = {x, -a / 2.0, zb};
  base[1] = q.apply(base[5]);
  base[2] = q.apply(base[0]);
  base[3] = q.apply(base[1]);
  base[4] = q.apply(base[2]);
  const double xt = -((d / 2.0 + c) * kTwoOverRoot3 - c * kRoot3Over2);
  top[2] = {xt, c / 2.0, zb};
  top[3] = {xt, -c / 2.0, zb};
  top[4] = q.apply(top[2]);
  top[5] = q.apply(top[3]);
  top[0] = q.apply(top[4]);
  top[1] = q.apply(top[5]);
  for (std::size_t i = 0; i < kStruts; ++i) {
    set_joint(rig, hex::kBaseJoints, i, base[i]);
    set_joint(rig, hex::kTopJoints, i, top[i]);
  }
}

void install_hexapod_model() {
  set_kinematic_model(10, {&hexapod_fwd, &single_head_inverse<&hexapod_inv>});
}

}  // namespace tavix::root
