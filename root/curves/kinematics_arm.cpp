// Arm rigs (track, rotate, lift, extend and outer arm under a pan/tilt/roll
// head) and the simple dolly: forward and inverse kinematics, and the
// installer of the model table.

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

// The solvers' shared vocabulary: poses, views, axis words, angles.
using namespace kine;


// The three points of a pose.
struct Points {
  Vec3 v, t, u;
};

// The model-mover correction: the three points turned about the mover's
// position by the rotation `r`.
void turn_about_mover(Points& pts, const Xform& r, const Rigdata& rig) {
  const Vec3 m{rig.f32(kword::kModelMoverX), rig.f32(kword::kModelMoverX + 1),
               rig.f32(kword::kModelMoverX + 2)};
  for (Vec3* p : {&pts.v, &pts.t, &pts.u}) {
    const Vec3 q = r.apply(Vec3{p->x - m.x, p->y - m.y, p->z - m.z});
    *p = {q.x + m.x, q.y + m.y, q.z + m.z};
  }
}

bool model_mover_applies(const Rigdata& rig, std::size_t n) {
  return axis_index(rig, rig::kAxisMMPan, n) >= 0 && rig.i32(rig::kModelMoverAdjustsCamera) != 0;
}

}  // namespace

int armrig_fwd(std::span<const float> axes, float measured, float horizon, CartPose& out,
               Rigdata& rig, const Lensdata& lens, int lookback) {
  const float track = read_axis(axes, rig, rig::kAxisTrack);
  float rotate = read_axis(axes, rig, rig::kAxisRotate);
  float lift = read_axis(axes, rig, rig::kAxisLift);
  const float extend = read_axis(axes, rig, rig::kAxisExtend);
  float outer = read_axis(axes, rig, rig::kAxisOuterArm);
  const float pan = read_axis(axes, rig, rig::kAxisPan);
  const float tilt = read_axis(axes, rig, rig::kAxisTilt);
  float roll = read_axis(axes, rig, rig::kAxisRoll);
  const std::size_t n = axes.size();

  double arm_length = extend + rig.f32(kword::kArmLengthAtZero);
  if (rig.model() == 2) {
    const int jib = rig.i32(rig::kJibPosition);
    if (jib != 0) {
      rotate = static_cast<float>((jib - 1) * kHalfPi);
    } else {
      arm_length = extend;
    }
  }
  float shift = 0.0f;
  const float arm = liftmodel(lift, &shift, rig);  // lift keeps the residual column height
  const int outer_mode = rig.i32(rig::kOuterArmMode);
  if (outer_mode == 1) outer = -arm;
  if (outer_mode == 2) outer = static_cast<float>(kHalfPi) - arm;
  if (axis_index(rig, rig::kAxisOuterArm, n) < 0) {
    outer = static_cast<float>(rig.f32(rig::kHeadAngle) * kDegToRad) - arm;
  }

  const bool blank_horizon = is_blank_value(horizon);
  const bool blank_roll = is_blank_value(roll);
  if (blank_roll || (!blank_horizon && (rig.i32(rig::kHorizonMode) == 1 || rig.i32(rig::kHorizonMode) == 2) &&
                     rig.i32(rig::kCameraMount) == 0 &&
                     (lens.y_nodal_offset != 0.0f || lens.z_nodal_offset != 0.0f))) {
    if (blank_horizon) {
      roll = 0.0f;
    } else {
      float fresh = 0.0f;
      roll = horizonroll(pan, tilt, 0.0f, arm, outer, horizon, &fresh, rig, lens);
    }
  }

  const Xform head = rig.i32(rig::kHeadOrderPTR) == 1 ? xform_zxy(pan, roll, tilt)
                                                      : headxform_zyx(pan, tilt, roll);
  const bool snorkel = lens.snorkel != 0;
  double x0 = snorkel ? lens.x_nodal_offset : lens.x_nodal_offset + lens.view_offset;
  if (lens.lens_moves != 0 && !snorkel && rig.i32(rig::kTrackingStyle) != 2) x0 += md2id(measured, lens);
  const double y0 = lens.y_nodal_offset, z0 = lens.z_nodal_offset;
  const double d = md2td(measured, lens, rig);

  Points pts{{x0, y0, z0}, {x0 + d, y0, z0}, {x0, y0, z0 + 1.0}};
  switch (rig.i32(rig::kCameraMount)) {
    case 0:
      if (snorkel) pts = {{x0, y0, z0}, {x0, y0, z0 + d}, {x0 - 1.0, y0, z0}};
      break;
    case 1:
      pts = {{x0, y0, z0}, {x0, y0, z0 + d}, {x0 - 1.0, y0, z0}};
      break;
    case 2:
      pts = {{x0, y0, z0}, {x0, y0, z0 + d}, {x0 + 1.0, y0, z0}};
      break;
    case 3:
      pts.t = {x0, y0 + d, z0};
      break;
    case 4:
      pts.t = {x0, y0 - d, z0};
      break;
    default:
      break;
  }
  const Xform whole = armxform_arm(track, rotate, arm, arm_length, outer, lift, rig) * head;
  for (Vec3* p : {&pts.v, &pts.t, &pts.u}) *p = whole.apply(Vec3{p->x + shift, p->y, p->z});

  if (model_mover_applies(rig, n)) {
    const float mp = read_axis(axes, rig, rig::kAxisMMPan);
    const float mt = read_axis(axes, rig, kword::kAxisMMTilt);
    const float mr = read_axis(axes, rig, kword::kAxisMMRoll);
    turn_about_mover(pts, headxform_zyx(mp, mt, mr), rig);
  }

  const double raise = rig.f32(rig::kCameraHeightAt0) + rig.f32(rig::kOuterArmLength) -
                       rig.f32(rig::kOuterArmPivotOffset);
  for (Vec3* p : {&pts.v, &pts.t, &pts.u}) p->z += raise;
  set_pose_point(out, pose::kCamera, pts.v);
  set_pose_point(out, pose::kTarget, pts.t);
  set_pose_point(out, pose::kUp, pts.u);
  out[pose::kRoll] = horizon;
  viewangles(out, rig, lens, true, lookback);
  return 0;
}

int armrig_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
               Rigdata& rig, const Lensdata& lens) {
  const std::size_t n = axes.size();
  const double a0 = rig.f32(kword::kArmLengthAtZero);
  const double sn = rig.f32(rig::kSwanNeck);
  const double oal = rig.f32(rig::kOuterArmLength);
  const double oapo = rig.f32(rig::kOuterArmPivotOffset);
  const double lpo = rig.f32(rig::kLiftPivotOffset);
  const int lift_type = rig.i32(rig::kLiftType);
  const int style = rig.i32(rig::kTrackingStyle);
  const int outer_mode = rig.i32(rig::kOuterArmMode);
  const bool has_outer = axis_index(rig, rig::kAxisOuterArm, n) >= 0;
  const bool has_extend = axis_index(rig, rig::kAxisExtend, n) >= 0;
  const std::span<const float> cur(axes.data(), n);

  Points pts{pose_point(wanted, pose::kCamera), pose_point(wanted, pose::kTarget),
             pose_point(wanted, pose::kUp)};
  const double lower = rig.f32(rig::kCameraHeightAt0) + oal - oapo;
  for (Vec3* p : {&pts.v, &pts.t, &pts.u}) p->z -= lower;
  const double pan_in = wanted[pose::kPan], tilt_in = wanted[pose::kTilt], roll_in = wanted[pose::kRoll];

  if (style == 2) {
    const double d = is_blank_value(view_distance) || view_distance == 0.0f ? 4.0 : view_distance;
    pts.t = {pts.v.x + d * std::cos(tilt_in) * std::cos(pan_in),
             pts.v.y + d * std::cos(tilt_in) * std::sin(pan_in), pts.v.z + d * std::sin(tilt_in)};
  }
  if (model_mover_applies(rig, n)) {
    turn_about_mover(pts,
                     headxform_zyx(-read_axis(cur, rig, rig::kAxisMMPan), -read_axis(cur, rig, kword::kAxisMMTilt),
                                   -read_axis(cur, rig, kword::kAxisMMRoll)),
                     rig);
  }

  // A camera mounted along the head's z or y axis: the view is turned into
  // the head's own, and the solvers below work as for a normal mount. The
  // mount's points leave the snorkel's out; a snorkel only drops the view
  // offset from the lens's distance along its axis.
  // A snorkel on a normally mounted head looks along the head's z axis with
  // its up point behind, as a camera on mount 1 does: it is solved as one.
  int mount = rig.i32(rig::kCameraMount);
  if (mount == 0 && lens.snorkel != 0 && style != 3) mount = 1;
  const bool mounted = mount >= 1 && mount <= 4;
  double head_roll = roll_in;
  Lensdata mount_lens = lens;
  if (mounted) {
    if (!mount_reaim(pts.v, pts.t, pts.u, mount, head_roll)) return bad_move("camera mount view");
    if (lens.snorkel != 0) {
      mount_lens.snorkel = 0;
      mount_lens.view_offset = 0.0f;
      mount_lens.lens_moves = 0;
    }
  }
  const Lensdata& head_lens = mounted ? mount_lens : lens;

  double track = read_axis(cur, rig, rig::kAxisTrack);
  double rotate = read_axis(cur, rig, rig::kAxisRotate);
  const double extend_now = read_axis(cur, rig, rig::kAxisExtend);
  const double outer_now =
      has_outer ? read_axis(cur, rig, rig::kAxisOuterArm) : rig.f32(rig::kHeadAngle) * kDegToRad;
  double larm = extend_now + a0;
  double a = 0.0;
  double outer = outer_now;
  float lift = read_axis(cur, rig, rig::kAxisLift);
  double vdist = 0.0;
  Solve s;
  // The outer arm's angle to the world where it stands: the arm's angle from
  // the lift now, plus the outer arm's to the arm.
  double outer_world = outer_now;
  if (has_outer && outer_mode == 3) {
    float now = lift;
    outer_world = liftmodel(now, nullptr, rig) + outer_now;
  }

  if (style == 3) {
    float residual = lift;
    a = liftmodel(residual, nullptr, rig);
    if (!has_outer) outer = rig.f32(rig::kHeadAngle) * kDegToRad - a;
    const Vec3 pc = armxform_arm(track, rotate, a, larm, outer, residual, rig).apply(Vec3{});
    const Vec3 dv{pts.v.x - pc.x, pts.v.y - pc.y, pts.v.z - pc.z};
    const double len = std::sqrt(dv.x * dv.x + dv.y * dv.y + dv.z * dv.z);
    if (!(len > 0.0)) return bad_move("camera on the head pivot");
    const double nx = lens.x_nodal_offset;
    pts.v = {pc.x + nx * dv.x / len, pc.y + nx * dv.y / len, pc.z + nx * dv.z / len};
    vdist = std::sqrt((pts.v.x - pts.t.x) * (pts.v.x - pts.t.x) + (pts.v.y - pts.t.y) * (pts.v.y - pts.t.y) +
                      (pts.v.z - pts.t.z) * (pts.v.z - pts.t.z));
  } else {
    const HeadPoint hp =
        headpoint(pts.v, pts.t, pts.u, std::cos(head_roll), std::sin(head_roll), head_lens, rig);
    if (!hp.ok) return bad_move("view direction");
    vdist = hp.dist;
    const Vec3 p = hp.point;
    const double w = oapo < 0.0 ? kPi - outer_now : outer_now;
    // Held outer arm: the fixed side c from the arm's end to the head pivot
    // and its angle b to the arm.
    auto held_outer = [&](double& c, double& b) {
      c = s.root(oal * oal + oapo * oapo - 2.0 * std::fabs(oapo) * oal * std::cos(w), "outer arm");
      b = s.asine(std::sin(w) * oal, c, "outer arm angle");
      if (oal != 0.0 && std::fabs(w) < s.acosine(std::fabs(oapo), oal, "outer arm offset")) b = kPi - b;
    };
    const bool track_held = rig.i32(rig::kMasterTrackExtend) == 0;
    // A lift with a column (the vertical lift, and the column lift under a
    // head held at its head angle) shares the head's height between the
    // column and the arm, whose angle the column's travel sets.
    bool column_done = false;
    if (lift_type == 1 || (lift_type == 0 && !has_outer)) {
      // The head's pitch to the world: the head angle without an outer arm,
      // else by the outer-arm mode (an arm on a vertical lift stays level).
      double te = outer_now;
      if (has_outer && outer_mode == 1) te = 0.0;
      if (has_outer && outer_mode == 2) te = kHalfPi;
      if (has_outer && outer_mode == 3) te = outer_world;
      const double r = track_held ? std::sqrt(p.y * p.y + (p.x - track) * (p.x - track)) - lpo : 0.0;
      // The arm's length for a column travel: solved for the reach when the
      // track is held and an extend fitted, else the length it has.
      const bool length_solved = track_held && has_extend;
      auto arm_length = [&](double angle) {
        if (!length_solved) return larm;
        return (r - sn - oal * std::sin(te) + oapo * std::sin(angle)) / std::cos(angle);
      };
      // The column's travel and the arm angle it gives for the head's height.
      double travel = 0.0, angle = 0.0;
      if (lift_type == 1) {
        larm = arm_length(0.0);
        travel = p.z - oapo + oal * std::cos(te);
      } else {
        auto gap_at = [&](double l, double& at) {
          float rest = static_cast<float>(l);
          at = liftmodel(rest, nullptr, rig);
          const double len = arm_length(at);
          return len * std::sin(at) + oapo * std::cos(at) - oal * std::cos(te) + rest - p.z;
        };
        double a0l = 0.0, a1l = 0.0;
        double l0 = lift, l1 = l0 + 0.01;
        double g0 = gap_at(l0, a0l), g1 = gap_at(l1, a1l);
        bool settled = false;
        for (int i = 0; i < 60 && std::isfinite(g1) && std::isfinite(g0); ++i) {
          if (std::fabs(g1) <= 1e-6) {
            settled = true;
            break;
          }
          const double slope = (g1 - g0) / (l1 - l0);
          if (!std::isfinite(slope) || slope == 0.0) break;
          const double l2 = std::clamp(l1 - g1 / slope, l1 - 0.5, l1 + 0.5);
          l0 = l1;
          g0 = g1;
          l1 = l2;
          g1 = gap_at(l1, a1l);
        }
        if (!settled) return bad_move("column lift");
        travel = l1;
        angle = a1l;
        larm = arm_length(angle);
      }
      if (!(std::cos(angle) > 0.0) || !std::isfinite(larm)) return bad_move("arm angle");
      const double h = sn + larm * std::cos(angle) - oapo * std::sin(angle) + oal * std::sin(te);
      if (track_held) {
        rotate = std::atan2(p.y, p.x - track);
        // A fixed arm on a held track reaches one distance only.
        if (!(std::fabs(h - r) <= 1e-6 * (1.0 + std::fabs(r)))) return bad_move("arm reach");
      } else {
        rotate = kine::rotate_beside(p.y, lpo + h, rig.f32(kword::kLastRotate));
        track = p.x - std::cos(rotate) * (lpo + h);
      }
      a = angle;
      outer = te - angle;
      lift = static_cast<float>(travel);
      column_done = true;
    } else if (track_held) {
      rotate = std::atan2(p.y, p.x - track);
      const double r = std::sqrt(p.y * p.y + (p.x - track) * (p.x - track)) - lpo;
      if (!has_outer) {
        const double zc = std::cos(outer_now) * oal + p.z;
        const double xc = r - std::sin(outer_now) * oal - sn;
        if (has_extend && lift_type == 0) {
          // The column sets the arm angle from the height; the arm then
          // reaches out to the pivot along that angle.
          float fa = 0.0f;
          (void)liftinverse(fa, static_cast<float>(p.z), rig);
          const double angle = fa;
          if (!(std::cos(angle) > 0.0)) return bad_move("arm angle");
          larm = (xc + oapo * std::sin(angle)) / std::cos(angle);
        } else if (has_extend) {
          const double k = lift_type == 1 ? xc : std::sqrt(zc * zc + xc * xc);
          larm = s.root(k * k - oapo * oapo, "arm length");
        }
        a = std::atan2(zc, xc) - std::atan2(oapo, larm);
        if (lift_type != 1) outer = outer_now - a;
      } else if (outer_mode == 0) {
        double c = 0.0, b = 0.0;
        held_outer(c, b);
        const double e = oapo < 0.0 ? b + kHalfPi : 3.0 * kHalfPi - b;
        const double q = std::sqrt(p.z * p.z + r * r);
        const double g = s.asine(std::sin(e) * c, q, "reach");
        a = s.asine(p.z, q, "height") + g;
        const double sq = q * q + c * c - 2.0 * q * c * std::cos(kPi - e - g);
        larm = sq > 0.0 ? std::sqrt(sq) : 0.0;
      } else if (outer_mode == 1) {
        const double m = std::sqrt(r * r + (oal + p.z) * (oal + p.z));
        larm = s.root(m * m - oapo * oapo, "arm length");
        a = s.asine(oal + p.z, m, "height") - s.asine(oapo, m, "outer arm offset");
        outer = -a;
      } else if (outer_mode == 2) {
        const double m = std::sqrt((r - oal) * (r - oal) + p.z * p.z);
        larm = s.root(m * m - oapo * oapo, "arm length");
        a = s.asine(p.z, m, "height") - s.acosine(larm, m, "arm length");
        outer = kHalfPi - a;
      } else {
        // The outer arm keeps its angle to the world: the arm's pivot lies
        // that arm's reach back from the head's.
        const double zc = std::cos(outer_world) * oal + p.z;
        const double xc = r - std::sin(outer_world) * oal - sn;
        const double l = std::sqrt(zc * zc + xc * xc);
        larm = s.root(l * l - oapo * oapo, "arm length");
        a = std::atan2(zc, xc) - std::atan2(oapo, larm);
        outer = outer_world - a;
      }
    } else {
      double h = 0.0;
      if (has_outer && sn == 0.0 && lift_type != 1) {
        if (outer_mode == 0) {
          double c = 0.0, b = 0.0;
          held_outer(c, b);
          const double e = oapo < 0.0 ? b + kHalfPi : 3.0 * kHalfPi - b;
          const double q = s.root(larm * larm + c * c - 2.0 * larm * c * std::cos(e), "reach");
          const double g = s.asine(std::sin(e) * c, q, "reach");
          const double sa = s.asine(p.z, q, "height");
          a = sa + g;
          h = q * std::cos(sa);
        } else if (outer_mode == 1 || outer_mode == 2) {
          const double m = std::sqrt(larm * larm + oapo * oapo);
          const double f = s.asine(outer_mode == 1 ? oal + p.z : p.z, m, "height");
          a = f - s.acosine(larm, m, "arm length");
          outer = outer_mode == 1 ? -a : kHalfPi - a;
          h = m * std::cos(f) + (outer_mode == 2 ? oal : 0.0);
        } else {
          const double zc = std::cos(outer_world) * oal + p.z;
          const double k = std::sqrt(larm * larm + oapo * oapo);
          if (larm == 0.0) s.fail("arm length");
          a = s.asine(zc, k, "height") - (larm == 0.0 ? 0.0 : std::atan(oapo / larm));
          h = s.root(k * k - zc * zc, "height") + std::sin(outer_world) * oal;
          outer = outer_world - a;
        }
      } else {
        // No outer-arm axis (the head angle is fixed to the world), a swan
        // neck or a column lift.
        const double zc = std::cos(outer_now) * oal + p.z;
        const double k = std::sqrt(oapo * oapo + larm * larm);
        if (lift_type == 1) {
          a = 0.0;
        } else if (lift_type == 0) {
          float fa = 0.0f;
          (void)liftinverse(fa, static_cast<float>(p.z), rig);
          a = fa;
        } else {
          a = std::fabs(zc) < k ? std::asin(zc / k) - std::atan2(oapo, larm) : 0.0;
        }
        h = larm * std::cos(a) - oapo * std::sin(a) + std::sin(outer_now) * oal + sn;
        if (!has_outer) outer = outer_now - a;
      }
      const double reach = lpo + h;
      rotate = kine::rotate_beside(p.y, reach, rig.f32(kword::kLastRotate));
      track = p.x - std::cos(rotate) * reach;
    }
    if (s.failed != nullptr) return bad_move(s.failed);
    if (!column_done) {
      float fa = static_cast<float>(a);
      lift = liftinverse(fa, static_cast<float>(p.z), rig);
      a = fa;
    }
  }
  if (!std::isfinite(track) || !std::isfinite(rotate) || !std::isfinite(a) || !std::isfinite(larm) ||
      !std::isfinite(outer) || !std::isfinite(lift)) {
    return bad_move("arm");
  }

  // The swan-neck form of the inverse arm transform takes the head's pitch
  // to the horizontal; the other the outer arm's angle to the arm.
  const double head_pitch = sn != 0.0 ? a + outer : outer;
  const Xform to_head = armxform_inv_arm(track, rotate, a, larm, head_pitch, lift, rig);
  Vec3 hv = to_head.apply(pts.v), ht = to_head.apply(pts.t), hu = to_head.apply(pts.u);
  if (style == 3 && !mounted) hu.z = 1.0;
  const int roll_axis = axis_index(rig, rig::kAxisRoll, n);
  double pan = 0.0, tilt = 0.0;
  double roll = rig.i32(rig::kRollMode) == 0 ? (roll_axis < 0 ? 0.0 : axes[static_cast<std::size_t>(roll_axis)])
                                             : roll_in;
  // The head angles and the horizon memory are worked on a copy: a failed
  // solve writes no memory word.
  Rigdata work = rig;
  work.set_i32(rig::kCameraMount, mounted ? mount : rig.i32(rig::kCameraMount));
  if (!headangles(hv, ht, hu, pan, tilt, roll, a, outer, work, head_lens) || !std::isfinite(pan) ||
      !std::isfinite(tilt) || !std::isfinite(roll)) {
    return bad_move("head");
  }
  rotate = largeangle(static_cast<float>(rotate), rig.f32(kword::kLastRotate));

  auto put = [&](std::size_t role, double v) {
    const int i = axis_index(rig, role, n);
    if (i >= 0) axes[static_cast<std::size_t>(i)] = static_cast<float>(v);
  };
  put(rig::kAxisTrack, track);
  put(rig::kAxisLift, lift);
  put(rig::kAxisRotate, rotate);
  put(rig::kAxisExtend, larm - a0);
  put(rig::kAxisOuterArm, outer);
  put(rig::kAxisPan, pan);
  put(rig::kAxisTilt, tilt);
  put(rig::kAxisRoll, roll);
  rig.set_f32(kword::kLastHorizon, work.f32(kword::kLastHorizon));
  rig.set_f32(kword::kLastRotate, static_cast<float>(rotate));
  rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  rig.set_f32(kword::kLastTilt, static_cast<float>(tilt));
  rig.set_f32(kword::kLastRoll, static_cast<float>(roll));
  view_distance = static_cast<float>(vdist);
  return 0;
}

float horizonroll(float pan, float tilt, float roll, float arm, float outer, float h, float* memory,
                  const Rigdata& rig, const Lensdata& lens) {
  const int cls = rig.model();
  if (cls != 1 && cls != 6 && cls != 8 && cls != 11) return 0.0f;
  const double q = cls == 1 && rig.i32(rig::kSubType) == 2 ? outer : static_cast<double>(outer) + arm;
  float r = 0.0f;
  if (rig.i32(rig::kCameraMount) == 0) {
    r = static_cast<float>(h - std::atan2(std::sin(pan) * std::sin(q),
                                          std::cos(tilt) * std::cos(q) - std::sin(tilt) * std::cos(pan) * std::sin(q)));
  } else {
    // The mounted camera's roll is read off the forward model of a head at
    // these angles on an arm pitched by q, evaluated on copies of the records.
    std::array<float, 32> axes{};
    auto put = [&](std::size_t role, float v) {
      const int i = axis_index(rig, role, axes.size());
      if (i >= 0) axes[static_cast<std::size_t>(i)] = v;
    };
    put(rig::kAxisPan, pan);
    put(rig::kAxisTilt, tilt);
    put(rig::kAxisRoll, roll);
    put(rig::kAxisLift, static_cast<float>(q));
    CartPose pose{};
    Rigdata r_copy = rig;
    Lensdata l_copy = lens;
    if (fwdkine(axes, 2.0f, 0.0f, pose, r_copy, l_copy) == 0) r = pose[pose::kRoll];
  }
  if (memory != nullptr) {
    r = largeangle(r, *memory);
    *memory = r;
  }
  return r;
}

float outer_arm_as_forward(const Rigdata& rig, bool outer_axis, float outer_position, float arm) {
  const int model = rig.model();
  const float head_angle = static_cast<float>(rig.f32(rig::kHeadAngle) * kDegToRad);
  if (model == 8) return head_angle - arm;
  const bool arm_rig = model == 1 || model == 2;
  if (arm_rig && !outer_axis) return head_angle - arm;
  if (model != 11) {
    const int mode = rig.i32(rig::kOuterArmMode);
    if (mode == 1) return -arm;
    if (mode == 2) return static_cast<float>(kHalfPi) - arm;
  }
  return outer_axis ? outer_position : 0.0f;
}

namespace {

int armrig_fwd_model(std::span<const float> axes, float measured, float horizon, CartPose& out, Rigdata& rig,
                     const Lensdata& lens) {
  // The dispatcher carries no move record: a forward call through the table
  // sees no look-back view.
  return armrig_fwd(axes, measured, horizon, out, rig, lens, 0);
}

}  // namespace

void install_kinematic_models() {
  set_kinematic_model(1, {&armrig_fwd_model, &single_head_inverse<&armrig_inv>});
  set_kinematic_model(2, {&armrig_fwd_model, &single_head_inverse<&simpledolly_inv>});
  install_rig_models();
  install_head_models();
  install_multihead_model();
  install_hexapod_model();
  install_robot_model();
  install_spin_model();
}

}  // namespace tavix::root
