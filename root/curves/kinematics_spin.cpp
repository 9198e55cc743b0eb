// The spin and survey rigs (model 12): a lifted arm on a track, turned by a
// rotate axis, with a pan, tilt and roll head. The inverse places the arm
// for the head at rotate 0 and passes the head's angles through.

#include <cmath>

#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_solve.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

// The solvers' shared vocabulary: poses, views, axis words, angles.
using namespace kine;

// "Height Of Base Mount" (offset 616, metres).
constexpr std::size_t kHeightOfBaseMount = 154;
static_assert(kHeightOfBaseMount * 4 == 616);

// The rig's base over the floor: the camera's height at 0 on its base mount.
double spin_raise(const Rigdata& rig) {
  return rig.f32(rig::kCameraHeightAt0) + rig.f32(kHeightOfBaseMount);
}

double arm_reach(const Rigdata& rig, double arm_angle) {
  return rig.f32(kword::kArmLengthAtZero) * std::cos(arm_angle) + rig.f32(rig::kSwanNeck) +
         rig.f32(rig::kLiftPivotOffset);
}

int spinfwd(std::span<const float> axes, float measured, float /*horizon*/, CartPose& out, Rigdata& rig,
            const Lensdata& lens) {
  const double track = read_axis(axes, rig, rig::kAxisTrack);
  const double rho = read_axis(axes, rig, rig::kAxisRotate);
  float lift = read_axis(axes, rig, rig::kAxisLift);
  const double pan = read_axis(axes, rig, rig::kAxisPan);
  const double tilt = read_axis(axes, rig, rig::kAxisTilt);
  float shift = 0.0f;
  const double a = liftmodel(lift, &shift, rig);
  const double jl = rig.f32(kword::kArmLengthAtZero);
  const double dd = std::cos(rho + pan), ee = std::sin(rho + pan);
  const double reach = arm_reach(rig, a);
  double x0 = lens.x_nodal_offset + lens.view_offset;
  if (focus_moves_lens(rig, lens)) x0 += md2id(measured, lens);
  const double ny = lens.y_nodal_offset, nz = lens.z_nodal_offset;
  const double td = md2td(measured, lens, rig);
  const double ct = std::cos(tilt), st = std::sin(tilt);
  const double z = x0 * st + jl * std::sin(a) + lift + nz * ct;
  const double y = ee * x0 * ct + std::sin(rho) * reach + dd * ny - st * nz * ee;
  const double x = dd * x0 * ct + track + std::cos(rho) * reach + shift - ee * ny - st * nz * dd;
  const double aim = lens.snorkel != 0 ? tilt + kHalfPi : tilt;
  const double r = td * std::cos(aim);
  const double raise = spin_raise(rig);
  set_pose_point(out, pose::kCamera, {x, y, z + raise});
  set_pose_point(out, pose::kTarget, {x + dd * r, y + ee * r, z + td * std::sin(aim) + raise});
  out[pose::kPan] = static_cast<float>(rho + pan);
  out[pose::kTilt] = static_cast<float>(tilt);
  out[pose::kRoll] = read_axis(axes, rig, rig::kAxisRoll);
  return 0;
}

int spininv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
            Rigdata& rig, const Lensdata& lens) {
  const Vec3 lower{0, 0, spin_raise(rig)};
  const Vec3 c = pose_point(wanted, pose::kCamera) - lower;
  const Vec3 t = pose_point(wanted, pose::kTarget) - lower;
  View w;
  if (!view_of(c, t, w, kine::kept_pan(rig.f32(kword::kLastPan)))) return bad_move("view direction");
  double x0 = lens.x_nodal_offset + lens.view_offset;
  if (focus_moves_lens(rig, lens)) x0 += td2id(static_cast<float>(w.dist), lens);
  const double ny = lens.y_nodal_offset, nz = lens.z_nodal_offset;
  const double ca = w.cp, sa = w.sp, ch = w.ct, sh = w.st;
  const double hx = c.x - x0 * ca * ch + ny * sa + nz * ca * sh;
  const double hz = c.z - x0 * sh - nz * ch;
  // The arm is solved at rotate 0: it reaches straight along the track, so
  // the head's point must lie on the track's line.
  const double hy = c.y - x0 * sa * ch - ny * ca + nz * sa * sh;
  if (!(std::fabs(hy) <= 1e-6 * (1.0 + std::fabs(c.y)))) return bad_move("head beside the track");
  const double jl = rig.f32(kword::kArmLengthAtZero);
  kine::Solve s;
  float angle = jl != 0.0 ? static_cast<float>(s.asine(hz, jl, "arm height")) : 0.0f;
  if (s.failed != nullptr) return bad_move(s.failed);
  const float lift = liftinverse(angle, static_cast<float>(hz), rig);
  float rest = lift, shift = 0.0f;
  (void)liftmodel(rest, &shift, rig);
  const double track = hx - arm_reach(rig, angle) - shift;
  const float pan = wanted[pose::kPan], tilt = wanted[pose::kTilt], roll = wanted[pose::kRoll];
  if (!kine::all_finite({track, lift, pan, tilt, roll})) return bad_move("spin arm");

  // The arm is taken at rotate 0: the rotate axis is not written.
  put_axis(axes, rig, rig::kAxisPan, pan);
  put_axis(axes, rig, rig::kAxisTilt, tilt);
  put_axis(axes, rig, rig::kAxisRoll, roll);
  const std::size_t n = axes.size();
  rig.set_f32(kword::kLastPan, kine::has_axis(rig, rig::kAxisPan, n) ? pan : 0.0f);
  rig.set_f32(kword::kLastTilt, kine::has_axis(rig, rig::kAxisTilt, n) ? tilt : 0.0f);
  rig.set_f32(kword::kLastRoll, kine::has_axis(rig, rig::kAxisRoll, n) ? roll : 0.0f);
  put_axis(axes, rig, rig::kAxisLift, lift);
  put_axis(axes, rig, rig::kAxisTrack, track);
  view_distance = static_cast<float>(w.dist);
  return 0;
}

}  // namespace

void install_spin_model() { set_kinematic_model(12, {&spinfwd, &single_head_inverse<&spininv>}); }

}  // namespace tavix::root
