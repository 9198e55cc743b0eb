// Rigid transforms, view angles and the head-pivot and head-angle solvers of
// the rig models. See kinematics_xform.h.

#include "root/curves/kinematics_xform.h"

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "root/curves/curve_memory.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2.0;
// A turn in single precision, about 1.7e-7 more than 2 * kPi, so a tilt taken down by it is exact
// to float precision but not to double.
constexpr float kTurnF = 6.2831855f;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scale(const Vec3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double norm(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Rotation part only of a transform applied to a vector.
Vec3 rotate(const Xform& f, const Vec3& p) {
  const auto& m = f.m;
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
          m[2] * p.x + m[6] * p.y + m[10] * p.z};
}

// Overwrites the translation instead of composing with it: whatever translation f carried is lost,
// so callers pass a pure rotation and a finished offset.
Xform with_translation(Xform f, const Vec3& t) {
  f.m[12] = t.x;
  f.m[13] = t.y;
  f.m[14] = t.z;
  return f;
}

// The override word beats the inhibit word: with both set, flips are allowed.
bool flip_allowed(const Rigdata& rig) {
  return rig.i32(kword::kFlipInhibit) == 0 || rig.i32(kword::kFlipOverride) != 0;
}

// Turns the head the short way: pan moves by half a turn towards the last pan
// and the tilt is mirrored over the top.
void flip(double& pan, double& tilt, double last_pan) {
  // The lens keeps its aim, since cos(-pi - t) = -cos t cancels the half turn of pan and sin(-pi -
  // t) = sin t keeps the height. With last pan 0, pan 2.0 and tilt 0.3 become -1.14 and -3.44.
  pan += pan < last_pan ? kPi : -kPi;
  tilt = -kPi - tilt;
}

}  // namespace

Vec3 Xform::apply(const Vec3& p) const {
  const Vec3 r = rotate(*this, p);
  return {r.x + m[12], r.y + m[13], r.z + m[14]};
}

// Works in double and rounds once, when the results are stored back.
void Xform::apply(float& x, float& y, float& z) const {
  const Vec3 r = apply(Vec3{x, y, z});
  x = static_cast<float>(r.x);
  y = static_cast<float>(r.y);
  z = static_cast<float>(r.z);
}

Xform operator*(const Xform& a, const Xform& b) {
  Xform r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double s = 0.0;
      // With column storage, a's row is read in steps of 4 and b's column in steps of 1. Swapping
      // the two index forms would multiply the transposes and reverse the order in which the turns
      // apply.
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  }
  return r;
}

// The entries not set here keep the identity values of a new Xform. A positive angle turns Y
// towards Z.
Xform rot_x(double t) {
  Xform r;
  r.m[5] = std::cos(t);
  r.m[6] = std::sin(t);
  r.m[9] = -std::sin(t);
  r.m[10] = std::cos(t);
  return r;
}

Xform rot_y(double t) {
  Xform r;
  r.m[0] = std::cos(t);
  r.m[2] = -std::sin(t);
  r.m[8] = std::sin(t);
  r.m[10] = std::cos(t);
  return r;
}

// A positive angle turns X towards Y, which is why pan is used with its own sign while tilt goes
// into rot_y negated.
Xform rot_z(double t) {
  Xform r;
  r.m[0] = std::cos(t);
  r.m[1] = std::sin(t);
  r.m[4] = -std::sin(t);
  r.m[5] = std::cos(t);
  return r;
}

Xform translation(const Vec3& t) { return with_translation(Xform{}, t); }

// The lens offsets are turned by a and b but not by c, so changing c spins the frame about its own
// origin without moving that origin.
Xform headxform_zyz(double a, double b, double c, const Lensdata& lens) {
  const Xform r = rot_z(a) * rot_y(-b);
  const Vec3 t = rotate(r, {lens.x_nodal_offset, lens.y_nodal_offset, lens.z_nodal_offset});
  return with_translation(r * rot_z(c), t);
}

Xform headxform_zyx(double a, double b, double c) { return rot_z(a) * rot_y(-b) * rot_x(-c); }

Xform xform_zxy(double a, double b, double c) { return rot_z(a) * rot_x(-b) * rot_y(-c); }

Xform xform_unpantilt(double a, double b) { return rot_y(b) * rot_z(-a); }

// The angle c turns the offsets only; the returned rotation leaves it out, so a caller that needs
// the rolled frame must apply the roll itself.
Xform headxform_pantilt_offsets(double a, double b, double c, const Lensdata& lens) {
  const Xform r = rot_z(a) * rot_y(-b);
  const Vec3 t = rotate(r * rot_x(-c), {0.0, lens.y_nodal_offset, lens.z_nodal_offset});
  return with_translation(r, t);
}

// Here the third angle is the turn about X, whereas xform_zxy takes that turn second:
// headxform_zxy(a, b, c) equals xform_zxy(a, c, b).
Xform headxform_zxy(double a, double b, double c) { return rot_z(a) * rot_x(-c) * rot_y(-b); }

Xform headxform_pantilt(double a, double b) { return rot_z(a) * rot_y(-b); }

Xform armxform_arm(double a, double rho, double theta, double e, double eps, double g,
                   const Rigdata& rig) {
  const double lp = rig.f32(rig::kLiftPivotOffset), sn = rig.f32(rig::kSwanNeck);
  const double op = rig.f32(rig::kOuterArmPivotOffset), ol = rig.f32(rig::kOuterArmLength);
  const double pf = rig.f32(rig::kPanInFrontOfHeadPivot), o2 = rig.f32(kword::kArm2Offset);
  const double te = theta + eps;
  // Horizontal reach from the track to the head in the direction rho. Pivot offset and swan neck
  // stay level, the arm length follows theta, and the outer-arm terms follow theta + eps. With
  // both angles 0, a pivot offset of 0.3, a neck of 0.2 and an arm of 2 give 2.5 plus the
  // pan-in-front offset.
  const double r = lp + sn + e * std::cos(theta) - op * std::sin(theta) + pf * std::cos(te) +
                   ol * std::sin(te);
  // The arm-2 offset acts at right angles to the reach in the horizontal plane, so it swings with
  // rho but does not change with the lift. At zero angles the head's height is g plus the pivot
  // offset less the outer-arm length.
  const Vec3 t{a + r * std::cos(rho) - o2 * std::sin(rho), r * std::sin(rho) + o2 * std::cos(rho),
               e * std::sin(theta) + op * std::cos(theta) + pf * std::sin(te) - ol * std::cos(te) + g};
  return with_translation(rot_z(rho) * rot_y(-te), t);
}

Xform armxform_overhead(double a, double rho, double theta, double e, double eps, const Rigdata& rig) {
  const double jl = rig.f32(kword::kArmLengthAtZero), lp = rig.f32(rig::kLiftPivotOffset);
  const double ol = rig.f32(rig::kOuterArmLength);
  const double te = theta + eps;
  const double q = jl * std::cos(theta) + lp + ol * std::sin(te);
  // The lateral travel e is added along world Y whatever rho is, because the turret rides on it.
  // At zero angles the head is at (a + jl + lp, e, -ol).
  const Vec3 t{a + q * std::cos(rho), e + q * std::sin(rho), jl * std::sin(theta) - ol * std::cos(te)};
  return with_translation(rot_z(rho) * rot_y(-te), t);
}

// The inverse of armxform_overhead with the product multiplied out: the rotation is transposed and
// the translation is minus the forward one seen in the head's frame. A length added to one of the
// two must be added to the other. At zero angles the translation is (-jl - a - lp, -e, ol), the
// forward one negated.
Xform armxform_inv_overhead(double a, double rho, double theta, double e, double eps, const Rigdata& rig) {
  const double jl = rig.f32(kword::kArmLengthAtZero), lp = rig.f32(rig::kLiftPivotOffset);
  const double ol = rig.f32(rig::kOuterArmLength);
  const double te = theta + eps, ce = std::cos(eps), se = std::sin(eps);
  const double g = a * std::cos(rho) + e * std::sin(rho) + lp;
  const Vec3 t{ce * (-jl - g * std::cos(theta)) + se * g * std::sin(theta), a * std::sin(rho) - e * std::cos(rho),
               g * std::sin(te) + jl * se + ol};
  return with_translation(rot_y(te) * rot_z(-rho), t);
}

Xform armxform_inv_arm(double a, double rho, double theta, double d, double eps, double f,
                       const Rigdata& rig) {
  const double lp = rig.f32(rig::kLiftPivotOffset), sn = rig.f32(rig::kSwanNeck);
  const double op = rig.f32(rig::kOuterArmPivotOffset), ol = rig.f32(rig::kOuterArmLength);
  const int lift_type = rig.i32(rig::kLiftType);
  if (lift_type != 0 && lift_type != 1) f = 0.0;
  const double ce = std::cos(eps), se = std::sin(eps);
  const double cr = std::cos(rho), sr = std::sin(rho);
  // The arm's pivot offset and the column's residual height are taken off
  // along the head's pitch as the forward transform puts them on.
  if (sn != 0.0) {
    // On this path the head frame is pitched by eps alone, and theta only places the end of the
    // arm. The path below pitches by theta + eps, so the caller's eps must be measured from level
    // here and from the arm there. The two agree when theta is 0.
    const Vec3 t{-sn * ce - d * std::cos(eps - theta) - (a * cr + lp) * ce - op * std::sin(eps - theta) - f * se,
                 a * sr,
                 d * std::sin(eps - theta) + sn * se + ol + lp * se + a * cr * se - op * std::cos(eps - theta) -
                     f * ce};
    return with_translation(rot_y(eps) * rot_z(-rho), t);
  }
  const double big_f = a * cr + lp;
  const double st = std::sin(theta), ct = std::cos(theta), te = theta + eps;
  const Vec3 t{ce * (-d - big_f * ct) + se * (big_f * st - op) - f * std::sin(te), a * sr,
               a * cr * std::sin(te) + ol - op * ce + d * se + lp * std::sin(te) - f * std::cos(te)};
  return with_translation(rot_y(te) * rot_z(-rho), t);
}

void dirangles(const Vec3& dir, const Vec3& up, double& pan, double& tilt, double& roll) {
  pan = std::atan2(dir.y, dir.x);
  tilt = std::atan2(dir.z, std::sqrt(dir.x * dir.x + dir.y * dir.y));
  // Undoing pan and tilt brings the view onto X, so what is left of the up vector in Y and Z is
  // the roll. Its X part is ignored, so up need not be square to the view. A view along X with up
  // along Y gives a roll of pi/2.
  const Vec3 u = rotate(xform_unpantilt(pan, tilt), up);
  roll = std::atan2(u.y, u.z);
}

HeadPoint headpoint(const Vec3& c, const Vec3& t, const Vec3& u, double cos_roll, double sin_roll,
                    const Lensdata& lens, const Rigdata& rig) {
  HeadPoint out;
  out.dist = norm(sub(c, t));
  // Written as a negated comparison so that a distance that is not a number is refused too. Here
  // and at the later early returns ok keeps its default of false.
  if (!(out.dist > 0.0) || !std::isfinite(out.dist)) return out;
  // Points from the target back through the camera, so adding a positive multiple of it moves
  // behind the lens.
  const Vec3 v = scale(sub(c, t), 1.0 / out.dist);
  const bool snorkel = lens.snorkel != 0;
  const double x = lens.x_nodal_offset, y = lens.y_nodal_offset, z = lens.z_nodal_offset;
  // Distance from the camera point to the head along the head's own x axis. For a snorkel the view
  // offset lies along the turned view instead and is added to the z offset further down.
  double d = snorkel ? x : x + lens.view_offset;
  if (lens.lens_moves != 0 && !snorkel && rig.i32(rig::kTrackingStyle) != 2) {
    d += td2id(static_cast<float>(out.dist), lens);
  }
  const int roll_mode = rig.i32(rig::kRollMode);
  if (!snorkel) {
    // Without a side offset the head lies on the view line, so this path needs no horizontal side
    // direction and also serves a vertical view. In roll mode 3 a z offset is taken along the line
    // from the up point to the camera.
    if (y == 0.0 && (z == 0.0 || roll_mode == 3)) {
      Vec3 p = add(c, scale(v, d));
      if (roll_mode == 3 && z != 0.0) {
        const double lu = norm(sub(c, u));
        if (!(lu > 0.0)) return out;
        p = add(p, scale(sub(c, u), z / lu));
      }
      out.point = p;
      out.ok = true;
      return out;
    }
    // The side direction is horizontal: a vertical view (within the float's
    // reach of one) has none.
    const double h = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(h > 1e-6)) return out;
    const Vec3 s{-v.y / h, v.x / h, 0.0};
    const Vec3 sv = cross(s, v);
    const Vec3 w = scale(sv, 1.0 / norm(sv));
    // Turns the side offsets by the roll, as rot_x(-roll) would, before taking them off. Looking
    // along +X with roll 0, s is -Y and w is -Z, so d 0.1, y 0.05 and z -0.07 put the head at
    // (-0.1, -0.05, 0.07) from the camera.
    const double a = y * cos_roll + z * sin_roll;
    const double b = z * cos_roll - y * sin_roll;
    out.point = add(add(add(c, scale(v, d)), scale(s, a)), scale(w, b));
    out.ok = true;
    return out;
  }
  const int outer_mode = rig.i32(rig::kOuterArmMode);
  const double zr = z + lens.view_offset;
  if (outer_mode == 1 || outer_mode == 2) {
    const Vec3 tc = sub(t, c);
    const double hl = std::sqrt(tc.x * tc.x + tc.y * tc.y);
    if (!(hl > 0.0)) return out;
    const double ex = tc.x / hl, ey = tc.y / hl;
    const double ch = hl / out.dist, nz = tc.z / out.dist;
    // Uses the heading (ex, ey) and the view's elevation, with no up point. For a level view along
    // +X the head is zr behind the camera, y towards -Y and d above it, because the head's x axis
    // then points straight down.
    out.point = {c.x - d * ex * nz + y * ey - zr * ex * ch, c.y - d * ey * nz - y * ex - zr * ey * ch,
                 c.z + d * ch - zr * nz};
    out.ok = true;
    return out;
  }
  const Vec3 p = add(c, scale(v, zr));
  const double a = norm(sub(u, c)), b = norm(sub(p, u)), cc = norm(sub(p, c));
  if (!(b > 0.0) || !(cc > 0.0)) return out;
  // Cosine rule: k is the distance from p along the view line to q, the foot of the perpendicular
  // from the up point. The head is then placed x from p in the direction from q to the up point,
  // square to the view.
  const double k = b * (b * b + cc * cc - a * a) / (2.0 * b * cc);
  const Vec3 q = add(p, scale(sub(c, p), k / cc));
  const double uq = norm(sub(u, q));
  if (!(uq > 0.0)) return out;
  out.point = add(p, scale(sub(u, q), x / uq));
  out.ok = true;
  return out;
}

bool mount_reaim(const Vec3& c, Vec3& t, Vec3& u, int mount, double& roll) {
  const Vec3 d = sub(t, c);
  const Vec3 up = sub(u, c);
  const double len = norm(d);
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  // The up point must leave a direction across the view to roll from.
  const Vec3 across = cross(d, up);
  // The cross product's length is both lengths times the sine of the angle between them, so the
  // limit is a sine of 1e-9 at any scale. An up point on the camera gives 0 on both sides and is
  // refused as well.
  if (!(norm(across) > 1e-9 * len * norm(up))) return false;
  double pan = 0.0, tilt = 0.0;
  dirangles(d, up, pan, tilt, roll);
  const Xform m = headxform_zyx(pan, tilt, roll);
  const Vec3 z = rotate(m, {0.0, 0.0, 1.0});
  const Vec3 along = scale(d, 1.0 / len);
  switch (mount) {
    case 1:
    case 2:
      // With the camera looking along +X, upright, mount 1 puts the target straight below the
      // camera and the up point one unit along +X. The head then solves to tilt -pi/2 and roll 0.
      t = add(c, scale(z, mount == 1 ? -len : len));
      u = add(c, along);
      break;
    case 3:
    case 4:
      t = add(c, scale(rotate(m, {0.0, mount == 3 ? -1.0 : 1.0, 0.0}), len));
      u = add(c, z);
      break;
    default:
      // An unlisted mount leaves both points alone, and roll is the one read from the given view.
      return true;
  }
  // The head's roll in the re-aimed view.
  double p2 = 0.0, t2 = 0.0;
  dirangles(sub(t, c), sub(u, c), p2, t2, roll);
  return true;
}

void fold_pan_tilt(double& p, double& tl, const Rigdata& rig) {
  const float last_pan = rig.f32(kword::kLastPan);
  const float last_tilt = rig.f32(kword::kLastTilt);
  // The unwrapping comes first, because the quarter-turn tests below compare this pan with the
  // last one as continuous positions.
  p = largeangle(static_cast<float>(p), last_pan);
  const bool allowed = flip_allowed(rig);
  // A blank memory word has no side to turn towards: nothing flips against it.
  const bool have_pan = !is_blank_value(last_pan), have_tilt = !is_blank_value(last_tilt);
  const double dpan = have_pan ? std::fabs(last_pan - p) : 0.0;
  switch (rig.i32(kword::kTiltFold)) {
    case 0: {
      const double p0 = p, t0 = tl;
      if (allowed && dpan > kHalfPi) flip(p, tl, last_pan);
      tl = largeangle(static_cast<float>(tl), last_tilt);
      // A flip that leaves the tilt more than a quarter turn from the last
      // one is taken back whole: moving the tilt alone by half a turn would
      // aim the lens the opposite way.
      if (have_tilt && allowed && std::fabs(last_tilt - tl) > kHalfPi && p != p0) {
        // With last pan and tilt 0, pan 2.0 and tilt 0.3 flip to -1.14 and -3.44; the tilt is then
        // 3.44 from the last one, so 2.0 and 0.3 come back. Had the last tilt been -3.0, the flip
        // would stand.
        p = p0;
        tl = largeangle(static_cast<float>(t0), last_tilt);
      }
      break;
    }
    case 1:
      if (allowed && dpan > kHalfPi) flip(p, tl, last_pan);
      if (tl > kHalfPi) tl -= kTurnF;
      break;
    case 2: {
      const double dtilt = have_tilt ? std::fabs(last_tilt - tl) : 0.0;
      // Once pan is more than a quarter turn off, the tilt distance decides: it too must exceed a
      // quarter turn. A blank last tilt counts as distance 0 and so prevents the flip.
      if (dpan > kHalfPi && (dtilt > dpan || dtilt > kHalfPi)) flip(p, tl, last_pan);
      if (tl > kHalfPi) tl -= kTurnF;
      break;
    }
    default:
      break;
  }
}

bool headangles(Vec3 c, Vec3 t, Vec3 u, double& pan, double& tilt, double& roll, double lift,
                double outer, Rigdata& rig, const Lensdata& lens) {
  const bool snorkel = lens.snorkel != 0;
  if (rig.i32(rig::kTrackingStyle) == 3) {
    c = {};
    // A mounted camera's roll is the head's own, read from the up point the
    // mount gives; a normally mounted one is kept upright.
    if (rig.i32(rig::kCameraMount) == 0) u = {0.0, 0.0, 1.0};
  }
  // Without side offsets the head lies on the view line, so aiming from the frame's origin gives
  // the same direction. The roll is unaffected, since the shift is along the view.
  if (!snorkel && lens.y_nodal_offset == 0.0f && lens.z_nodal_offset == 0.0f) c = {};
  const Vec3 d = sub(t, c);
  const double h = std::sqrt(d.x * d.x + d.y * d.y);
  // Refuses only when both parts are zero: a vertical view still has a tilt, and its pan comes out
  // of atan2(0, 0) as 0 before unwrapping.
  if (!(h > 0.0) && !(std::fabs(d.z) > 0.0)) return false;
  double p = std::atan2(d.y, d.x);
  double tl = std::atan2(d.z, h);
  // A snorkel looks a quarter turn above the head's x axis, so a level view needs a tilt of -pi/2
  // and a view straight up needs 0.
  if (snorkel) tl -= kHalfPi;

  // Must precede the roll: a flip turns the head's frame half a turn about the view, and the roll
  // below is measured in that frame.
  fold_pan_tilt(p, tl, rig);

  const int roll_mode = rig.i32(rig::kRollMode);
  const float last_roll = rig.f32(kword::kLastRoll);
  double r = roll;
  if (roll_mode == 3 || rig.i32(rig::kCameraMount) != 0) {
    // Camera and up point go through the same two transforms, so the lens offsets cancel in the
    // differences and only the rotation counts.
    const Xform unpan = headxform_pantilt_offsets(-p, 0.0, 0.0, lens);
    const Xform untilt = headxform_pantilt_offsets(0.0, -tl, 0.0, lens);
    const Vec3 cc = untilt.apply(unpan.apply(c));
    const Vec3 uu = untilt.apply(unpan.apply(u));
    r = std::atan2(uu.y - cc.y, uu.z - cc.z);
    const int rolls_when_tilting = rig.i32(rig::kCameraRollsWhenTilting);
    if (rolls_when_tilting == 1) r -= tl;
    if (rolls_when_tilting == 2) r += tl;
    r = largishangle(static_cast<float>(r), last_roll);
  } else if (roll_mode == 1 || roll_mode == 2) {
    float memory = rig.f32(kword::kLastHorizon);
    // Mode 2 holds the horizon at the roll passed in by the caller, mode 1 holds it level.
    const float horizon = roll_mode == 2 ? static_cast<float>(roll) : 0.0f;
    r = horizonroll(static_cast<float>(p), static_cast<float>(tl), 0.0f, static_cast<float>(lift),
                    static_cast<float>(outer), horizon, &memory, rig, lens);
    // The one rig word written here; last pan, tilt and roll are read but not stored.
    rig.set_f32(kword::kLastHorizon, memory);
  }
  roll = largeangle(static_cast<float>(r), last_roll);
  pan = p;
  tilt = tl;
  return true;
}

void viewangles(CartPose& pose, Rigdata& rig, const Lensdata& lens, bool force_roll,
                int lookback) {
  const Vec3 v{pose[pose::kCamera], pose[pose::kCamera + 1], pose[pose::kCamera + 2]};
  const Vec3 tg{pose[pose::kTarget], pose[pose::kTarget + 1], pose[pose::kTarget + 2]};
  const Vec3 u{pose[pose::kUp], pose[pose::kUp + 1], pose[pose::kUp + 2]};
  const Vec3 d = sub(tg, v);
  double pan = std::atan2(d.y, d.x);
  // A target on the camera point is not refused as it is in headangles: pan and tilt both come out
  // as 0.
  double tilt = std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
  if (rig.i32(rig::kHorizonMode) == 3 && !(v.z < u.z) && lookback != 0) {
    // Seen from behind; the sine's argument stays inside -1..1 for any view
    // whose length is not 0.
    const double dx = -d.x;
    pan = std::atan2(d.y, dx);
    const double len = norm(d);
    tilt = dx == 0.0 || !(len > 0.0) ? 0.0 : std::asin(std::clamp(d.z / dx, -1.0, 1.0));
  }
  // The view has its own memory words, apart from the head's last pan and tilt, so unwrapping a
  // view does not disturb the next head solution.
  if (rig.i32(kword::kViewUnwrap) != 0 && rig.i32(rig::kTrackingStyle) > 1) {
    pan = largishangle(static_cast<float>(pan), rig.f32(kword::kViewPan));
    tilt = largishangle(static_cast<float>(tilt), rig.f32(kword::kViewTilt));
    rig.set_f32(kword::kViewPan, static_cast<float>(pan));
    rig.set_f32(kword::kViewTilt, static_cast<float>(tilt));
  }
  pose[pose::kPan] = static_cast<float>(pan);
  pose[pose::kTilt] = static_cast<float>(tilt);
  // In other cases the pose keeps the roll it came with.
  if (rig.i32(rig::kRollMode) == 3 || force_roll) {
    const Xform unpan = headxform_pantilt_offsets(-pan, 0.0, 0.0, lens);
    const Xform untilt = headxform_pantilt_offsets(0.0, -tilt, 0.0, lens);
    const Vec3 vv = untilt.apply(unpan.apply(v));
    const Vec3 uu = untilt.apply(unpan.apply(u));
    pose[pose::kRoll] = static_cast<float>(std::atan2(uu.y - vv.y, uu.z - vv.z));
  }
}

}  // namespace tavix::root
