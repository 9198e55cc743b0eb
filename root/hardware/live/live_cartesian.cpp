// Cartesian joystick control: the sticks of the axes that drive a Cartesian
// value move the camera as a whole, in the frame of the Cartesian mode, and
// the rig's inverse kinematics turn the moved values into axis positions.
//
// Hold to run: the demands are read afresh every tick (released sticks and
// keys, a silent host and a box switched off all give 0), so a value brakes
// under its Cartesian record's acceleration when what held it goes; with the
// box off or the mode off the values' velocities are dropped, so nothing
// carries on when control comes back.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/downloads_records.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"
#include "root/hardware/live/live_control.h"
#include "root/hardware/rtdata/rtdata_in.h"

namespace tavix::hw {

namespace {

// The move record's own word. cartjoy tests it for mode 0, the roll modes and mode 9, while the
// movement itself switches on the rig record's copy below, so a change to one test has to consider
// the other.
constexpr std::size_t kCartMode = mvd::xyz_control_active;  // the move record's Cartesian mode
constexpr std::size_t kRunCartMode = root::rgf::kRunCopies + 2;  // the rig record's run-time copy
constexpr std::size_t kHorizonMode = 156;
constexpr std::size_t kFocusMode = 188;
// The levels build on each other: anything but 0 turns on the axis guard, 2 and above adds braking
// at each value's own limits, and 3 and above adds the scaling by axis speed.
constexpr std::size_t kCartLimits = 528;  // cart_control_limits: 0 Off, 1 Axes, 2 Carts, 3 Velocities
constexpr std::size_t kDiagnostics = 372;
constexpr double kBig = 1e6;
constexpr double kPi = std::numbers::pi;

// Scales are used as divisors when units are turned back into counts, so zero and non-finite ones
// are refused before the division.
bool usable_scale(float s) { return std::isfinite(s) && s != 0.0f; }

// Both tests are written negated so that NaN fails the first one and gives the lowest count.
// Casting NaN or an out-of-range double to an integer would be undefined. The cast drops the
// fraction, so 1.9 and 1.2 both give 1, and callers that want rounding do it first.
std::int32_t clamp_counts(double v) {
  if (!(v > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Velocities and accelerations from the records are divided by later. A zero or non-finite one
// becomes 1e-6, which leaves the value practically still instead of spreading infinities through
// the sums.
double or_tiny(float v) { return v == 0.0f || !std::isfinite(v) ? 1e-6 : static_cast<double>(v); }

std::size_t ix(int a) { return static_cast<std::size_t>(a); }

using root::Vec3;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scaled(const Vec3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// The rotation part of a transform applied to a direction.
Vec3 turn(const root::Xform& x, const Vec3& v) { return x.apply(v) - x.apply(Vec3{}); }

// Three consecutive slots as a vector; at + 2 must stay inside the array. The callers rely on this
// layout: 0 to 2 the camera, 3 to 5 the target, 6 to 8 pan, tilt and roll in radians, and 9 to 11
// a point one unit above the camera that carries the roll.
Vec3 point(const std::array<float, root::kCartValues>& c, std::size_t at) {
  return {c[at], c[at + 1], c[at + 2]};
}
void put(std::array<float, root::kCartValues>& c, std::size_t at, const Vec3& v) {
  c[at] = static_cast<float>(v.x);
  c[at + 1] = static_cast<float>(v.y);
  c[at + 2] = static_cast<float>(v.z);
}

}  // namespace

// Gives nothing until solve_cartesian has succeeded since the last cart_stop or reseed, so a
// caller has to be ready to hold the axis. The result is in internal units, not counts.
std::optional<float> LiveControl::kinematics_output(int axis) const {
  if (!kin_valid_ || axis < 0 || axis >= root::kMaxAxes) return std::nullopt;
  return kinout_[ix(axis)];
}

// Clears the motion but leaves the values themselves. Dropping kin_valid_ makes the next solve
// seed its axis positions from the real axes, and the blank prevpan_ lets the next tick take its
// pan without comparing it to an old one.
void LiveControl::cart_stop() {
  cartvel_.fill(0.0f);
  cartacc_.fill(0.0f);
  cartdemand_.fill(0.0f);
  kin_valid_ = false;
  prevpan_ = blank_float();
}

// The roll angle, in radians, by which cartjoy turns the stick pairs. It is the roll axis position
// less what horizonroll gives for the present axes; where that model does not apply or a needed
// axis is missing, the stored roll value serves instead.
float LiveControl::camroll() {
  const root::AxisTables& t = s_.axes;
  const Rigdata& rig = s_.rec.rig;
  const int pan = rig.i32(rig::kAxisPan), tilt = rig.i32(rig::kAxisTilt), lift = rig.i32(rig::kAxisLift);
  if (rig.i32(rig::kCameraMount) != 0 || s_.rec.move.i32(kHorizonMode) != 0 || !t.valid_axis(pan) ||
      !t.valid_axis(tilt) || !t.valid_axis(lift)) {
    return t.cart_values[8];
  }
  // Counts to internal units. An axis that does not exist counts as 0, which lets a rig without an
  // outer arm or a roll axis through the same sums.
  auto units = [&](int a) {
    return t.valid_axis(a) ? static_cast<float>(t.cmd(a) * static_cast<double>(t.axis[ix(a)].internal_scale)) : 0.0f;
  };
  float lp = units(lift);
  const float arm = root::liftmodel(lp, nullptr, rig);
  const int oa = rig.i32(rig::kAxisOuterArm);
  const float outer = root::outer_arm_as_forward(rig, t.valid_axis(oa), units(oa), arm);
  const int roll = rig.i32(rig::kAxisRoll);
  // Starts blank on each call, so the result depends only on the present axis positions and not on
  // an earlier tick.
  float memory = blank_float();
  const float level = root::horizonroll(units(pan), units(tilt), units(roll), arm, outer, 0.0f, &memory, rig,
                                        s_.rec.lens[0].data);
  return units(roll) - level;
}

// One tick of stick control: the demands in cartdemand_ become limited velocities in cartvel_, and
// these move cart_values in the frame of the mode. The values before the move are kept in
// cartgood_, because solve_cartesian, which turns the result into axis positions, goes back to
// them when the rig cannot take the pose.
void LiveControl::cartjoy() {
  root::AxisTables& t = s_.axes;
  const root::MoveRecord& m = s_.rec.move;
  Rigdata& rig = s_.rec.rig;
  auto& cp = t.cart_values;
  const double dt = s_.timing.r_ticktime;
  if (!(dt > 0.0)) return;
  const int mode = m.i32(kCartMode);
  const int run_mode = rig.i32(kRunCartMode);
  const float hhbspeed = speed();
  auto& d = cartdemand_;

  // 1. Diagnostics.
  if (first_tick_of_second()) {
    if (m.i32(kDiagnostics) == 1) {
      root::logmsg("Z: DCs %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f \n", d[0], d[1], d[2], d[3], d[4], d[5],
                   d[6], d[7], d[8]);
    } else if (m.i32(kDiagnostics) == 2) {
      root::logmsg("Z: DCs  Pan %5.3f YV %5.3f  \n", d[6] * 57.29577951308232, d[1]);
    }
  }
  // 2. The roll modes: the sticks follow the rolled picture.
  if ((mode == 5 || mode == 6) && m.i32(kHorizonMode) != 1) {
    const double r = camroll();
    const double c = std::cos(r), sn = std::sin(r);
    // All four demands are copied first because each result needs both old values of its pair. At
    // a camroll of 90 degrees a Y demand of 0.5 alone becomes a Z demand of -0.5. The demands are
    // turned in place, so they must be fresh each tick or the turn would add up.
    const double y = d[1], z = d[2], pr = d[6], tr = d[7];
    d[1] = static_cast<float>(y * c + z * sn);
    d[2] = static_cast<float>(z * c - y * sn);
    d[6] = static_cast<float>(pr * c + tr * sn);
    d[7] = static_cast<float>(tr * c - pr * sn);
  }
  // 3. The target-tracking axes' guard.
  const int limits = m.i32(kCartLimits);
  // What the axes pass on to the slots: F is the smallest braking factor, Q the smallest ratio of
  // allowed to present axis speed (1000 while nothing moves), and W the cut applied to the
  // demands. hit is shared with the slot loop below.
  double F = 1.0, Q = 1000.0, W = 1.0;
  bool hit = false;
  if (limits != 0 && !limitoverride_) {
    const int rotate = rig.i32(rig::kAxisRotate);
    const bool master = rig.i32(rig::kMasterTrackExtend) == 1;
    for (int a = 0; a < std::min(t.naxes, root::kMaxAxes); ++a) {
      const Axisdata& r = t.axis[ix(a)];
      if (!(r.type & kTypeTargetTracking)) continue;
      // The distance covered in half a second at hand speed. Being inside it only raises the
      // warning bit; the braking below has its own window.
      const double margin = r.hhb_velocity * 0.5 * hhbspeed;
      const double p = t.cmd(a) * static_cast<double>(r.display_scale);
      // The change over one tick in display units, so v / dt is the speed per second.
      const double v = p - t.cmd(a, 1) * static_cast<double>(r.display_scale);
      float mx = r.max_limit, mn = r.min_limit;
      // A rotate axis with blank limits gets a window chosen by where it stands: -80 to 80 around
      // the middle, 100 to 260 above 90, and -260 to -100 below -90. At 120 it is therefore kept
      // between 100 and 260 and does not swing back through 90. A limit that is set is left alone.
      if (a == rotate && master) {
        if (is_blank_value(mx)) mx = p > 90.0 ? 260.0f : (p < -90.0 ? -100.0f : 80.0f);
        if (is_blank_value(mn)) mn = p > 90.0 ? 100.0f : (p < -90.0 ? -260.0f : -80.0f);
      }
      const bool has_max = !is_blank_value(mx), has_min = !is_blank_value(mn);
      double factor = 1.0;
      if (v > 0.0) {
        if (has_max) {
          // Braking begins one second of travel before the limit. Moving 0.2 per tick of 0.01 s is
          // 20 per second, so with a limit of 100 it begins at 80. A faster axis begins earlier.
          const double w = mx - v / dt;
          if (p > w) {
            hit = true;
            limitstate_[ix(a)] |= 2u;
            factor = trapezoid(p, -kBig, -kBig, w, mx);
          }
        }
        if (has_min && p < mn + margin) limitstate_[ix(a)] |= 2u;
      } else if (v < 0.0) {
        if (has_min) {
          const double w = mn - v / dt;
          if (p < w) {
            hit = true;
            limitstate_[ix(a)] |= 2u;
            factor = trapezoid(p, mn, w, kBig, kBig);
          }
        }
        if (has_max && p > mx - margin) limitstate_[ix(a)] |= 2u;
      } else if (has_max && has_min && (p > mx - margin || p < mn + margin)) {
        limitstate_[ix(a)] |= 2u;
      }
      if (limits >= 3) {
        const double sp = std::fabs(v), smax = r.hhb_velocity * dt;
        // The axis nearest its speed limit, or furthest over it, decides Q. An axis at twice its
        // speed has a ratio of 0.5 and gives W = 1 - 0.5 / 1.41, about 0.65, so the demand is cut
        // by less than the full excess. Once a limit has been hit W is cut no further, as the
        // braking factor takes over.
        if (sp > 0.0) Q = std::min(Q, smax / sp);
        if (!hit && sp > smax) W = std::min(W, 1.0 - (1.0 - smax / sp) / 1.41);
      }
      F = std::min(F, factor);
    }
  }
  // 4. Each slot's velocity.
  const bool beyond = t.live_limit_tripped != 0;
  // An axis has gone past its live limit: the values go back to those before the last move, and
  // the slots below start again from rest.
  if (limits != 0 && beyond) {
    std::copy_n(cartgood_.begin(), kCartSlots, cp.begin());
    cartvel_.fill(0.0f);
    cartacc_.fill(0.0f);
  }
  // The slots run in order and share hit. A slot that meets its limit also makes the later slots
  // in this pass brake, while the earlier ones have already taken their step.
  for (std::size_t k = 0; k < 9; ++k) {
    const Cartdata& rec = s_.rec.cart[k];
    const double V = or_tiny(rec.hhb_velocity), A = or_tiny(rec.hhb_acceleration), J = rec.hhb_jerk;
    const double mx = is_blank_value(rec.max_limit) ? 1e9 : rec.max_limit;
    const double mn = is_blank_value(rec.min_limit) ? -1e9 : rec.min_limit;
    const double dk = d[k];
    const double cv = cartvel_[k];
    const double value = cp[k];
    double factor = 1.0;
    if (limits != 0) {
      double f = 1.0;
      if (limits >= 2 && !beyond && !limitoverride_) {
        const double margin = V * 0.5 * hhbspeed;
        if (dk == 0.0 || hit) {
          // limitstate_ holds two kinds of entry in one array: bit 2 is set under an axis number,
          // bits 4, 8 and 16 under a slot number. Bits are therefore added with |= and not
          // assigned.
          if (value > mx - margin || value < mn + margin) limitstate_[k] |= 4u;
        } else if ((dk > 0.0 && !is_blank_value(rec.max_limit)) || (dk < 0.0 && !is_blank_value(rec.min_limit))) {
          // Twice the distance needed to stop from the demanded speed, which leaves room for the
          // softened braking. A demand of 2 with an acceleration of 4 gives 1, so with a limit of
          // 10 the slot counts as hit once its next position would pass 9. It must also be moving
          // that way already.
          const double s = dk * dk / A;
          if (dk > 0.0 && cv > 0.0 && cv * dt + value > mx - s) {
            hit = true;
            limitstate_[k] |= 4u;
          }
          if (dk < 0.0 && cv < 0.0 && cv * dt + value < mn + s) {
            hit = true;
            limitstate_[k] |= 4u;
          }
          if (dk > 0.0) f = trapezoid(value + cv * dt, -kBig, -kBig, mx - cv * cv / A, mx);
          else f = trapezoid(value + cv * dt, mn, mn + cv * cv / A, kBig, kBig);
        }
      }
      factor = std::min(f, F);
    }
    const double w = limits != 0 ? W : 1.0;
    double target = dk;
    // A released stick takes the plain demand of 0 even at a limit, so it brakes normally. With
    // the stick held and a limit hit, the present velocity is scaled by the factor instead, so the
    // demand cannot speed the value up.
    if (limits == 0 || !hit || dk == 0.0) {
      if (w < 1.0) {
        target = dk * w;
        // If the reduced demand is still above the present velocity, the velocity is held instead
        // of raised, because an axis is already too fast. With a demand of 1, w of 0.65 and a
        // velocity of 0.5, the target is 0.5 and not 0.65.
        if ((target > 0.0 && cv > 0.0 && target > cv) || (target < 0.0 && cv < 0.0 && target < cv)) {
          target = cv;
          limitstate_[k] |= 8u;
        }
      }
    } else {
      target = cv * factor;
    }
    // Has to be saved before the value moves in step 6; it is what a failed solve or a tripped
    // live limit restores.
    cartgood_[k] = cp[k];
    if (J == 0.0) {
      double a = std::clamp((target - cv) / dt, -A, A);
      // Softens the acceleration by speed. The first corner lies below zero speed, so a value at
      // rest can still start. Dividing by factor below makes the softening weaker the harder a
      // limit calls for braking, and a factor of 0 skips it, which also avoids a division by zero.
      const double g = trapezoid(std::fabs(cv), -V / 40.0, V / 4.0, 5.0 * V / 6.0, 6.0 * V / 5.0);
      if (factor != 0.0 && g / factor < 1.0) a *= g / factor;
      if (limits >= 3 && Q > 1.0) {
        // The acceleration that would bring the tightest axis just to its full speed within this
        // tick. With a velocity of 0.5, Q of 1.2 and dt of 0.01 it is 10. At rest it is 0 and caps
        // nothing.
        const double h = cv * (Q - 1.0) / dt;
        if (h > 0.0 && a > h) {
          a = h;
          limitstate_[k] |= 16u;
        } else if (h < 0.0 && a < h) {
          a = h;
          limitstate_[k] |= 16u;
        }
      }
      // Ends the approach to rest exactly at 0, so that no small remainder keeps moving the pose.
      if (target == 0.0 && std::fabs(cv) < 0.0001) {
        cartvel_[k] = 0.0f;
        cartacc_[k] = 0.0f;
      } else {
        cartacc_[k] = static_cast<float>(a);
        cartvel_[k] = static_cast<float>(cv + a * dt);
      }
    } else {
      // jerkstep gives the new velocity. The acceleration is worked back from it so that the next
      // tick continues from what was really done.
      const double n = jerkstep(dt, J, A, V, cv, cartacc_[k], target);
      cartacc_[k] = static_cast<float>((n - cv) / dt);
      cartvel_[k] = static_cast<float>(n);
    }
    // The velocity feeds into the next tick, so one NaN left here would stay for good.
    if (!std::isfinite(cartvel_[k])) cartvel_[k] = cartacc_[k] = 0.0f;
  }
  if (mode == 0) cartvel_.fill(0.0f);
  // The loop above saved only the nine driven slots. The up point and the slots after it must be
  // saved too, since a restore copies all kCartSlots.
  for (std::size_t k = 9; k < kCartSlots; ++k) cartgood_[k] = cp[k];

  // 5. The camera point of the tick before.
  prevcam_ = {cp[0], cp[1], cp[2]};

  // 6. Move the values in the frame of the mode.
  std::array<double, 9> V{};
  // From here on V holds this tick's distances and angles, no longer speeds.
  for (std::size_t k = 0; k < 9; ++k) V[k] = cartvel_[k] * dt;
  // Mode 9 is tested first, on the move record's own mode.
  if (mode == 9) {
    follow_input(V);
    return;
  }
  Vec3 c = point(cp, 0), g = point(cp, 3), u = point(cp, 9);
  const Vec3 step{V[0], V[1], V[2]};
  double pan = cp[6], tilt = cp[7], roll = cp[8];
  switch (run_mode) {
    case 1:
      // Mode 1 moves camera and target independently along the fixed axes. The up point goes with
      // the camera, and the angle slots are left as they were because the recalculation after the
      // switch is skipped.
      for (std::size_t k = 0; k < 6; ++k) cp[k] = static_cast<float>(cp[k] + V[k]);
      put(cp, 9, u + step);
      return;
    case 2:
      c = c + step;
      g = g + step;
      u = u + step;
      break;
    case 4:
    case 6: {
      // Modes 4 and 6 turn the step by pan and tilt, so the X stick runs along the view. Roll is
      // left out here; mode 6 has already had its sticks turned in step 2.
      const Vec3 turned = turn(root::headxform_pantilt(pan, tilt), step);
      c = c + turned;
      g = g + turned;
      u = u + turned;
      break;
    }
    case 3:
    case 5: {
      // The camera orbits the target; its approach brakes at the lens's
      // closest distance.
      double D = length(g - c);
      const double L = s_.rec.lens[0].data.min_object_distance;
      const double cd = d[0];
      const double ga = or_tiny(s_.rec.cart[0].hhb_acceleration) / 10.0;
      // Looks ahead from the stick's own demand, with a tenth of the value's acceleration so the
      // approach slows early. The braked speed is also written back to cartvel_[0], so the next
      // tick starts from it. With a demand of 0.4, a distance of 3 and a closest distance of 1,
      // the speed drops to 0.4 + 0.08 / -2 = 0.36.
      if (cd > 0.0 && (D - cd * dt) - cartvel_[0] - cd * cd / (2.0 * ga) < L) {
        double v0 = cd;
        if (D - 2.0 * cd - cd * cd / (2.0 * ga) < L) {
          if (D > L) v0 = cd + (cd * cd / 2.0) / (L - D);
          else if (D < L) v0 = std::min(cd - ga, 0.0);
          else v0 = 0.0;
        }
        cartvel_[0] = static_cast<float>(v0);
        V[0] = v0 * dt;
      }
      if (D > 0.0) {
        // A sideways step becomes an angle about the target: 0.02 at a distance of 2 is about 0.01
        // radians. At zero distance no angle exists and the view stays.
        pan -= std::atan2(V[1], D);
        tilt -= std::atan2(V[2], D);
      }
      D -= V[0];
      const root::Xform R = root::headxform_zyx(pan, tilt, roll);
      // The camera is placed afresh at distance D behind the target along the new view, so the
      // orbit radius does not drift as steps add up.
      c = g - turn(R, Vec3{D, 0.0, 0.0});
      u = c + turn(R, Vec3{0.0, 0.0, 1.0});
      break;
    }
    case 7:
    case 8: {
      const Vec3 dv = g - c;
      const double D = length(dv);
      double p7 = 0.0, t7 = 0.0, r7 = 0.0;
      // Modes 7 and 8 take their angles from the camera, target and up points and not from the
      // stored slots, so a roll held in the up point is respected. Slot 8 is not written in these
      // modes.
      root::dirangles(dv, u - c, p7, t7, r7);
      if (!is_blank_value(prevpan_)) p7 = root::largeangle(static_cast<float>(p7), prevpan_);
      cp[6] = static_cast<float>(p7);
      cp[7] = static_cast<float>(t7);
      const root::Xform R1 = root::headxform_zyx(p7, t7, r7);
      u = c + turn(R1, Vec3{0.0, 0.0, 1.0});
      const root::Xform R2 = root::headxform_zyx(D > 0.0 ? std::atan2(V[1], D) : 0.0, D > 0.0 ? std::atan2(V[2], D) : 0.0, 0.0);
      const Vec3 pv = turn(R1, turn(R2, Vec3{D - V[0], 0.0, 0.0}) - Vec3{D, 0.0, 0.0});
      const Vec3 qv = turn(R1, turn(R2, Vec3{0.0, 0.0, 1.0}) - Vec3{0.0, 0.0, 1.0});
      c = c + pv;
      u = u + pv + qv;
      // Mode 8 carries the target along with the camera; mode 7 leaves it in place.
      if (run_mode == 8) g = g + pv;
      pan = p7;
      tilt = t7;
      roll = r7;
      if (s_.timing.total_ticks % std::max(1, static_cast<int>(s_.timing.ticks_per_second)) == 11) {
        root::logmsg("Carts PTRs %4.3f, %4.3f, %4.3f \n", p7 * 57.29577951308232, t7 * 57.29577951308232,
                     r7 * 57.29577951308232);
      }
      break;
    }
    // Any other run-time mode leaves the values where they are.
    default:
      return;
  }
  // After the movement (modes 2 to 8): distance, view angles, rates.
  Vec3 view = g - c;
  double D = length(view);
  if (D > 0.0) view = scaled(view, 1.0 / D);
  const int focus = s_.rec.focus_axis[0];
  if (m.i32(kFocusMode) != 0 && t.valid_axis(focus)) {
    // These modes take the target distance from where the focus axis stands, up to 100. The
    // remaining ones change it with the focus stick, and a distance under 0.01 is put back to 0.1
    // so that the view keeps a direction.
    if (run_mode == 2 || run_mode == 4 || run_mode == 6 || run_mode == 8) {
      const float fp = static_cast<float>(t.cmd(focus) * static_cast<double>(t.axis[ix(focus)].internal_scale));
      D = std::min(static_cast<double>(root::md2td(root::fp2md(fp, s_.rec.lens[0].data), s_.rec.lens[0].data, rig)),
                   100.0);
    } else {
      D += V[3];
      if (D < 0.01) D = 0.1;
      if (D > 200.0) D = 200.0;
    }
  }
  if (length(view) > 0.0) g = c + scaled(view, D);
  double p2 = 0.0, t2 = 0.0, r2 = 0.0;
  root::dirangles(g - c, u - c, p2, t2, r2);
  const float before = is_blank_value(prevpan_) ? static_cast<float>(pan) : prevpan_;
  p2 = root::largeangle(static_cast<float>(p2), before);
  // A pan jump of more than 90 degrees means the view passed straight up or down. The same
  // direction is then written with pan half a turn back and tilt past the vertical, so the pan
  // axis need not spin. From a pan of 0, a pan of 3.0 with tilt 1.5 becomes about -0.14 with tilt
  // 1.64.
  if (std::fabs(p2 - before) > kPi / 2.0) {
    p2 += p2 > before ? -kPi : kPi;
    t2 = t2 >= 0.0 ? kPi - t2 : -kPi - t2;
  }
  if (run_mode <= 6) {
    double r = cp[8];
    // Roll is measured from the up point instead of taken from slot 8: with pan and tilt undone,
    // an up point lying straight along Z gives 0.
    if (m.i32(kHorizonMode) == 3) {
      const Vec3 back = turn(root::xform_unpantilt(p2, t2), u - c);
      r = std::atan2(back.y, back.z);
    }
    p2 += V[6];
    t2 += V[7];
    r += V[8];
    const root::Xform R = root::headxform_zyx(p2, t2, r);
    g = c + turn(R, Vec3{D, 0.0, 0.0});
    u = c + turn(R, Vec3{0.0, 0.0, 1.0});
    cp[8] = static_cast<float>(r);
  } else {
    // The stick angles are applied before the pose's own rotation, so they turn about the camera's
    // rolled axes. The angles stored below are those from before this turn; the next tick works
    // them out again from the points.
    const root::Xform R3 = root::headxform_zyx(V[6], V[7], V[8]);
    const root::Xform R1 = root::headxform_zyx(p2, t2, roll);
    g = g + turn(R1, turn(R3, Vec3{D, 0.0, 0.0}) - Vec3{D, 0.0, 0.0});
    u = u + turn(R1, turn(R3, Vec3{0.0, 0.0, 1.0}) - Vec3{0.0, 0.0, 1.0});
  }
  cp[6] = static_cast<float>(p2);
  cp[7] = static_cast<float>(t2);
  prevpan_ = static_cast<float>(p2);
  put(cp, 0, c);
  put(cp, 3, g);
  put(cp, 9, u);
}

// Mode 9: the values come from the incoming pose. The sticks do not move them directly but change
// the adjusts in the move record, so their effect shows when a later pose is scaled with them.
void LiveControl::follow_input(const std::array<double, 9>& V) {
  root::MoveRecord& m = s_.rec.move;
  auto& cp = s_.axes.cart_values;
  const RtIncoming in = rt_for_test_ != nullptr ? *rt_for_test_ : rtdata_incoming();
  // No pose has come yet: nothing to follow, the values stay.
  if (in.records == 0) return;
  if (m.i32(mvd::rtin_goto) != 0) {
    // The input's go-to: from where the values stood to the input's pose,
    // leaving and arriving at rest; the sticks trim nothing meanwhile.
    if (!blend_started_) {
      if (is_blank_value(cp[0])) reseed_cartesian();  // never set: from where the axes stand
      std::copy_n(cp.begin(), kCartSlots, blend_start_.begin());
      blend_started_ = true;
    }
    const double len = s_.run.r_gotolen > 0.0f ? s_.run.r_gotolen : 1.0;
    const double x = std::clamp(s_.run.r_rtime / len, 0.0, 1.0);
    // The curve starts and ends with zero speed and acceleration: x of 0.25 gives about 0.10 and
    // 0.5 gives 0.5. The end point is read anew each tick, so the blend lands on the pose even if
    // the input keeps moving.
    const double f = x * x * x * (10.0 - 15.0 * x + 6.0 * x * x);
    for (std::size_t i = 0; i < kCartSlots; ++i) {
      cp[i] = static_cast<float>(blend_start_[i] + (in.scaled[i] - blend_start_[i]) * f);
    }
    if (s_.run.r_rtime >= len) {
      root::logmsg("R: Did the incoming init\n");
      // Clearing the word lets the next tick follow the input directly.
      m.set_i32(mvd::rtin_goto, 0);
      blend_started_ = false;
    }
    return;
  }
  blend_started_ = false;
  std::copy_n(in.scaled.begin(), kCartSlots, cp.begin());
  // The X, Y and Z sticks along the pose's pan.
  const Vec3 step = turn(root::headxform_pantilt(in.scaled[6], 0.0), Vec3{V[0], V[1], V[2]});
  const std::size_t xa = rtw::kXAdjust, ya = rtw::kXAdjust + 4, za = rtw::kXAdjust + 8;
  const bool rolled = m.i32(rtw::kRollReflect) == 1 && m.f32(rtw::kRollAngle) != 0.0f;
  if (V[6] != 0.0) {
    // The pan rate turns the scaled move about the camera: the adjusts
    // follow so that the next scaling leaves the camera where it stands.
    const double rotate = m.f32(rtw::kRotate) + V[6] * 57.29577951308232;
    m.set_f32(rtw::kRotate, static_cast<float>(rotate));
    const double r = rotate / 57.29577951308232;
    const double sc = m.f32(rtw::kScale);
    const double px = sc * in.incoming[0], py = sc * in.incoming[1], pz = sc * in.incoming[2];
    // Where the incoming position would land with the new rotation and the present adjusts; its
    // difference from the scaled pose goes into the adjusts. For example, turning (1, 0) by 90
    // degrees gives (0, 1), so X gets +1 and Y gets -1, and the next scaling is back at (1, 0).
    Vec3 at{px * std::cos(r) - py * std::sin(r) + m.f32(xa), px * std::sin(r) + py * std::cos(r) + m.f32(ya), pz};
    if (rolled) {
      root::Xform table;
      for (std::size_t i = 0; i < 16; ++i) table.m[i] = std::bit_cast<float>(load_u32le(s_.rec.map[0].data() + 4 * i));
      at = table.apply(at);
    }
    m.set_f32(xa, static_cast<float>(m.f32(xa) + (in.scaled[0] - at.x)));
    const double dy = in.scaled[1] - at.y;
    m.set_f32(ya, static_cast<float>(m.f32(ya) + (rolled ? -dy : dy)));
  }
  m.set_f32(xa, static_cast<float>(m.f32(xa) + step.x));
  m.set_f32(ya, static_cast<float>(m.f32(ya) + step.y));
  m.set_f32(za, static_cast<float>(m.f32(za) + step.z));
}

// Turns cart_values into axis positions in kinout_. On failure it returns false and leaves
// kinout_, kin_heads_ and kin_valid_ alone, so the axes keep the last solution if there was one.
bool LiveControl::solve_cartesian() {
  root::AxisTables& t = s_.axes;
  const int n = std::min(t.naxes, root::kMaxAxes);
  if (!kin_valid_) {
    // Control starts from where every axis stands.
    for (int a = 0; a < n; ++a) kinout_[ix(a)] = static_cast<float>(t.cmd(a) * static_cast<double>(t.axis[ix(a)].internal_scale));
  }
  root::CartPose pose{};
  std::copy_n(t.cart_values.begin(), pose.size(), pose.begin());
  root::HeadDistances heads{};
  heads.fill(blank_float());
  heads[0] = root::xyz_state().target_distance;
  // The solve starts from the last solution, but in a copy, so a failed attempt cannot spoil it.
  std::array<float, root::kMaxAxes> work = kinout_;
  root::InverseInputs in;
  in.pan_unwrap = s_.rec.move.i32(kDiagnostics);
  in.focus_axis = s_.rec.focus_axis[0];
  const int status = root::invkine(pose, heads, std::span<float>(work.data(), ix(n)), 0.0f, s_.rec.rig,
                                   s_.rec.lens[0].data, in);
  bool finite = true;
  // A zero status is not enough: one NaN accepted here would be the starting point of the next
  // solve as well.
  for (int a = 0; a < n; ++a) finite = finite && std::isfinite(work[ix(a)]);
  if (status != 0 || !finite) {
    // The rig cannot take the pose: back to the last good values, at rest.
    std::copy_n(cartgood_.begin(), kCartSlots, t.cart_values.begin());
    cartvel_.fill(0.0f);
    cartacc_.fill(0.0f);
    if (first_tick_of_second()) root::logmsg("R: XYZ control cannot reach the pose (%d)\n", status);
    return false;
  }
  kinout_ = work;
  kin_heads_ = heads;
  kin_valid_ = true;
  return true;
}

// The controlling axis of a value, or -1. Only the low 16 bits count and they are signed, so
// 0xFFFF gives -1 and 0x00010003 gives axis 3.
int LiveControl::cart_controller(std::size_t i) const {
  const Cartdata& rec = s_.rec.cart[i];
  const int k = static_cast<std::int16_t>(rec.mimic_controller & 0xFFFF);
  const bool mode = rec.mimic_type == 1 || rec.mimic_type == 2;
  return mode && s_.axes.valid_axis(k) && k < root::kMaxAxes ? k : -1;
}

void LiveControl::cart_mimic_init() {
  root::AxisTables& t = s_.axes;
  s_.run.carts_live = false;
  cartvel_.fill(0.0f);
  cartacc_.fill(0.0f);
  cartoffset_.fill(0.0);
  cartstart_.fill(0.0);
  if (s_.rec.move.i32(mvd::target_tracking) == 0) return;
  // The tracking values at the run's start (this tick's, the run standing
  // ready at its start).
  std::copy_n(s_.eval.tracking_cart.begin(), kCartSlots, t.cart_values.begin());
  for (std::size_t i = 0; i < kCartSlots; ++i) {
    const std::int16_t ms = t.cart_mimic_state[i];
    if (ms != 1 && ms != 2) continue;
    s_.run.carts_live = true;
    const int k = cart_controller(i);
    if (k < 0) continue;
    const Cartdata& rec = s_.rec.cart[i];
    cartoffset_[i] = t.cmd(k, 1);
    cartstart_[i] = rec.damping * cartoffset_[i];
    // Learning the value itself: it starts where tracking has it.
    const float scale = rec.handwheel_scaling;
    // Shifts the zero point so that cartmimic begins on the tracking value. With a controller at
    // 1000, a scale of 0.01 and tracking at 5, the offset becomes 1000 - 500 = 500, and (1000 -
    // 500) * 0.01 is 5 again.
    if (ms == 1 && std::isfinite(scale) && scale != 0.0f) cartoffset_[i] -= s_.eval.tracking_cart[i] / static_cast<double>(scale);
  }
}

// State 1 replaces the tracked value x and state 2 adds to it. Outside the run states each needs,
// x comes back unchanged.
float LiveControl::cartmimic(int i, float x) {
  if (i < 0 || i >= static_cast<int>(kCartSlots)) return x;
  const auto ci = ix(i);
  root::AxisTables& t = s_.axes;
  const std::int16_t ms = t.cart_mimic_state[ci];
  if (ms != 1 && ms != 2) {
    if (first_tick_of_second()) root::logmsg("Z: Illegal mimic learn %d cart %d \n", ms, i);
    return x;
  }
  using namespace root::rs;  // NOLINT: the run states read best unqualified here
  const int st = s_.run.r_runstate;
  const bool shooting = st == R_RRDY || st == R_RUNN;
  const bool rolling = shooting || st == R_PRER || st == R_CPRE;
  double result = x;
  bool live = false;
  if (const int k = cart_controller(ci); k >= 0) {
    const Cartdata& rec = s_.rec.cart[ci];
    // Tracking runs before the tick's demands move on: the controller's
    // last demand is still its newest entry.
    const int n = std::clamp(rec.damping, 0, root::kDemandHistory - 1);
    double p = t.cmd(k, 0);
    if (n > 0) {
      double sum = 0.0;
      for (int age = 0; age < n; ++age) sum += t.cmd(k, age);
      p = sum / n;
    }
    const double f = (p - cartoffset_[ci]) * rec.handwheel_scaling;
    if (ms == 1 && shooting) {
      result = f;
      live = true;
    } else if (ms == 2 && rolling) {
      result = x + f;
      live = true;
    }
  } else if (shooting) {
    if (ms == 1) {
      result = t.cart_values[ci];
    } else {
      // The trim is summed from the stick's velocity on every call, so this must be called once
      // per tick for each value, or the trim runs too fast.
      cartstart_[ci] += cartvel_[ci] * s_.timing.r_ticktime;
      result = x + cartstart_[ci];
    }
    live = true;
  }
  // A scaling or offset that is no number leaves the value on its curve.
  if (!std::isfinite(result)) return x;
  // What plays is what the recording takes.
  if (live) t.cart_values[ci] = static_cast<float>(result);
  return static_cast<float>(result);
}

bool LiveControl::cartmimic(int value, double /*t*/, float tracked, float& out) {
  if (value < 0 || value >= static_cast<int>(kCartSlots)) return false;
  out = cartmimic(value, tracked);
  return true;
}

void LiveControl::cartlive() {
  root::AxisTables& t = s_.axes;
  const Rigdata& rig = s_.rec.rig;
  const double dt = s_.timing.r_ticktime;
  if (!(dt > 0.0)) return;
  const float hhbspeed = speed();
  const bool master_track = rig.i32(rig::kMasterTrackExtend) != 0;
  const int rotate = rig.i32(rig::kAxisRotate);
  // The axis whose stick drives each value; -1 none.
  const int by[9] = {master_track ? rig.i32(rig::kAxisTrack) : rig.i32(rig::kAxisExtend),
                     t.valid_axis(rotate) ? rotate : rig.i32(rig::kAxisLateral),
                     rig.i32(rig::kAxisLift),
                     s_.rec.focus_axis[0],
                     rig.i32(rig::kAxisPan),
                     rig.i32(rig::kAxisTilt),
                     rig.i32(rig::kAxisPan),
                     rig.i32(rig::kAxisTilt),
                     rig.i32(rig::kAxisRoll)};
  for (std::size_t i = 0; i < kCartSlots; ++i) {
    const std::int16_t ms = t.cart_mimic_state[i];
    const bool learning = ms == 1 || ms == 2;
    // Its tracking value (a learning value's is its live value).
    if (!learning) {
      t.cart_values[i] = s_.eval.tracking_cart[i];
      continue;
    }
    const Cartdata& rec = s_.rec.cart[i];
    // Moving it here as well would add stick travel on top of what cartmimic writes.
    if (cart_controller(i) >= 0) continue;  // its controlling axis drives it (cartmimic)
    const int axis = i < 9 ? by[i] : -1;
    const double demand = t.valid_axis(axis) ? hhbdemand(axis) : 0.0;
    const double Vc = or_tiny(rec.hhb_velocity), Ac = or_tiny(rec.hhb_acceleration);
    const double target = demand * Vc * hhbspeed;
    double v = cartvel_[i];
    const double L = Ac * trapezoid(std::fabs(v), -Vc / 6.0, 7.0 * Vc / 6.0, 1000000.0, 1500000.0);
    // The change toward the target as an acceleration under the step limit,
    // so a released stick brings the value to rest (the bare velocity
    // difference let it creep on for seconds).
    const double d = std::clamp((target - v) / dt, -L, L);
    cartacc_[i] = static_cast<float>(d);
    v += d * dt;
    if (!std::isfinite(v)) v = 0.0;
    cartvel_[i] = static_cast<float>(v);
    t.cart_values[i] = static_cast<float>(t.cart_values[i] + v * dt);
  }
}

namespace {

constexpr std::size_t kTrackFocus = 168;    // the move record's focus-along-a-track word
constexpr std::size_t kZoomLiveMode = 172;  // the move record's zoom live mode

// The acceleration-limited step toward t.
double accel_step(double cur, double t, double amax, double vmax, double dt) {
  // The min and max with t keep a step from passing the target, and a release stops at 0 without
  // reversing. From 0.5 toward 2 with amax 1, vmax 1 and dt 0.1 the result is 0.6. vmax must not
  // be negative, as the final clamp needs its bounds in order.
  double n = cur;
  if (t != 0.0 && cur < t) n = std::min({cur + amax * dt, vmax, t});
  else if (t != 0.0 && cur > t) n = std::max({cur - amax * dt, -vmax, t});
  else if (t == 0.0 && cur > 0.0) n = std::max(cur - amax * dt, 0.0);
  else if (t == 0.0 && cur < 0.0) n = std::min(cur + amax * dt, 0.0);
  return std::clamp(n, -vmax, vmax);
}

}  // namespace

// Moves two points along the track, the reference tf_a_ and the subject tf_b_, with the track and
// focus sticks. trackfocusfollow turns the pair into positions for both axes, so they must be
// solved together from the same pair.
void LiveControl::trackfocuslive() {
  root::AxisTables& t = s_.axes;
  const int T = s_.rec.rig.i32(rig::kAxisTrack), Fa = s_.rec.focus_axis[0];
  const double dt = s_.timing.r_ticktime;
  if (!t.valid_axis(T) || !t.valid_axis(Fa) || !(dt > 0.0)) return;
  const Axisdata& rt = t.axis[ix(T)];
  const Axisdata& rf = t.axis[ix(Fa)];
  if (!usable_scale(rt.display_scale) || !usable_scale(rf.display_scale) || !usable_scale(rt.internal_scale)) return;
  const Lensdata& lens = s_.rec.lens[0].data;
  const double focus_units = t.cmd(Fa) * static_cast<double>(rf.internal_scale);
  if (!tf_valid_) {
    // Start from where the track and the focus stand: the reference and
    // subject that put them there.
    const double c = focus_units + lens.infinity_offset;
    if (!(c > 0.0) || !(lens.focal_length_sq > 0.0f)) return;  // no focus distance to hold
    tf_a_ = t.cmd(T) * static_cast<double>(rt.internal_scale) + lens.table_offset - (lens.lens_moves ? c : 0.0);
    // The lens equation in Newton's form: the squared focal length over the extension is the
    // subject distance. 0.0025 over 0.001 puts the subject 2.5 from the reference.
    tf_b_ = tf_a_ - lens.focal_length_sq / c;
    tf_va_ = tf_vb_ = 0.0;
    tf_valid_ = true;
  }
  const double rT = rt.internal_scale / static_cast<double>(rt.display_scale);
  const double rF = rf.internal_scale / static_cast<double>(rf.display_scale);
  const double VT = rt.hhb_velocity * rT, AT = rt.hhb_acceleration * rT;
  double k = speed();
  const float f = s_.rec.move.f32(mvd::hhbfac);
  if (f != 0.0f && std::isfinite(f)) k *= f;
  // Both demands use the track's velocity, since the subject is also a position along the track
  // and not a focus position.
  const double tA = hhbdemand(T) * k * VT, tB = hhbdemand(Fa) * k * VT;
  // The old velocity is kept in c because the limit tests below compare the stopping point from
  // the new velocity with the one from the old.
  const double p = tf_a_, q = tf_b_, c = tf_va_;
  tf_va_ = accel_step(tf_va_, tA, AT, VT, dt);
  tf_vb_ = accel_step(tf_vb_, tB, AT, VT, dt);
  // The reference may go no nearer than the track's ends and the lens's
  // closest focus allow.
  if (!limitoverride_ && AT > 0.0 && !is_blank_value(rt.min_limit) && !is_blank_value(rt.max_limit) &&
      !is_blank_value(rf.max_limit)) {
    const double MinT = rt.min_limit * rT, MaxT = rt.max_limit * rT, MaxF = rf.max_limit * rF;
    float node = 0.0f, dist = 0.0f;
    (void)root::fp2dist(static_cast<float>(MinT), static_cast<float>(focus_units), lens, node, dist);
    const double lower = std::max<double>(node, q + lens.focal_length_sq / (MaxF + lens.infinity_offset));
    const double upper = MaxT + lens.table_offset - q;
    const double n = tf_va_, sn = n * n / (2.0 * AT), sc = c * c / (2.0 * AT);
    if (c >= 0.0 && upper < p + 2.0 * n * dt + sn) {
      // If only the new velocity would overrun, the old one is kept; if the old one would too, it
      // brakes by what the remaining gap needs. At 0.4 with a gap of 0.2 that is 0.08 / 0.2 = 0.4
      // per second squared, so a tick of 0.01 gives 0.396. Past the limit it slows at the full
      // rate to 0.
      if (upper < p + 2.0 * c * dt + sc) {
        if (p < upper) tf_va_ = c + (c * c / 2.0) / (p - upper) * dt;
        else if (p > upper) tf_va_ = std::max(c - AT * dt, 0.0);
        else tf_va_ = 0.0;
      } else {
        tf_va_ = c;
      }
    } else if (c <= 0.0 && lower > p + 2.0 * n * dt - sn) {
      if (lower > p + 2.0 * c * dt - sc) {
        if (p > lower) tf_va_ = c + (c * c / 2.0) / (p - lower) * dt;
        else if (p < lower) tf_va_ = std::min(c + AT * dt, 0.0);
        else tf_va_ = 0.0;
      } else {
        tf_va_ = c;
      }
    }
  }
  if (!std::isfinite(tf_va_)) tf_va_ = 0.0;
  if (!std::isfinite(tf_vb_)) tf_vb_ = 0.0;
  tf_a_ += tf_va_ * dt;
  tf_b_ += tf_vb_ * dt;
}

// No value means the axis is not part of this function and may be driven otherwise. A part that
// cannot be worked out returns the last demand instead, which holds the axis.
std::optional<std::int32_t> LiveControl::trackfocusfollow(int a) {
  const root::AxisTables& t = s_.axes;
  const int T = s_.rec.rig.i32(rig::kAxisTrack), Fa = s_.rec.focus_axis[0];
  if (s_.rec.move.i32(kTrackFocus) == 0 || (a != T && a != Fa)) return std::nullopt;
  if (!tf_valid_) return t.cmd(a, 1);  // not started: it holds
  float node = 0.0f, fp = 0.0f;
  (void)root::dist2fp(static_cast<float>(tf_a_), static_cast<float>(tf_b_), s_.rec.lens[0].data, node, fp);
  const float is = t.axis[ix(a)].internal_scale;
  if (!usable_scale(is)) return t.cmd(a, 1);
  const double units = a == T ? node : fp;
  if (!std::isfinite(units)) return t.cmd(a, 1);
  return clamp_counts(std::round(units / is));
}

// Where a zoom axis should go when the zoom live mode drives it, in counts; no value leaves the
// axis to its other control. The index must already be valid, as the axis is read before any
// check.
std::optional<std::int32_t> LiveControl::zoomfollow(int a) {
  const root::AxisTables& t = s_.axes;
  const Rigdata& rig = s_.rec.rig;
  const Axisdata& r = t.axis[ix(a)];
  const int m = s_.rec.move.i32(kZoomLiveMode);
  const int k = r.control_mode;
  const int h = r.control_index;
  const int master = rig.i32(rig::kMasterHead);
  const int z = master >= 0 && master < 8 ? static_cast<std::int16_t>(rig.i32(root::rgf::kZoomTable + ix(master)) & 0xFFFF) : -1;
  const bool head = h >= 0 && h < 8;
  if (m == 1 && k == 2) {
    // Every head's zoom at the master zoom's fraction of its range.
    if (a == z || !t.valid_axis(z)) return std::nullopt;
    const Axisdata& rz = t.axis[ix(z)];
    if (is_blank_value(rz.min_limit) || is_blank_value(rz.max_limit) || rz.max_limit == rz.min_limit ||
        is_blank_value(r.min_limit) || is_blank_value(r.max_limit) || !usable_scale(r.display_scale)) {
      return std::nullopt;
    }
    // With the master at 25 of a 0 to 100 range the fraction is 0.25, and a zoom with limits 10
    // and 50 goes to 20. Equal master limits were refused above, since they would divide by zero.
    const double f = (t.cmd(z, 1) * static_cast<double>(rz.display_scale) - rz.min_limit) / (rz.max_limit - rz.min_limit);
    return clamp_counts(std::trunc((r.min_limit + (r.max_limit - r.min_limit) * f) / r.display_scale));
  }
  if (m == 1 && k == 4) {
    // The head's zoom frames the live field size (Cartesian value 12) at
    // its head's distance: the live value 11 + head, or in Cartesian mode 3
    // the distance the kinematics gave the head. Without a head of its own
    // it stays hand-held.
    if (!head || !usable_scale(r.internal_scale) || !usable_scale(r.display_scale)) return std::nullopt;
    float d = t.cart_values[ix(11 + h)];
    if (s_.rec.move.i32(mvd::xyz_control_active) == 3) d = kin_valid_ ? kin_heads_[ix(h)] : blank_float();
    if (is_blank_value(d) || !std::isfinite(d)) return std::nullopt;
    const float gate = s_.plan.aperture_width > 0.0f ? s_.plan.aperture_width : 0.0254f;
    // The lens position comes in internal units and is divided by internal units per display unit,
    // because followpos is given display units. The step from liveinc is then added to the last
    // demand, so the zoom walks to the target and does not jump.
    const double target =
        root::fieldsize2zpos(t.cart_values[12], d, s_.rec.lens[ix(h)], gate) / (r.internal_scale / static_cast<double>(r.display_scale));
    if (!std::isfinite(target)) return std::nullopt;
    followpos(a, target);
    return clamp_counts(static_cast<double>(t.cmd(a, 1)) + liveinc(a));
  }
  if (m == 2 && k == 2) {
    // Every head frames one field size at its own distance. Lens zoom
    // positions are in internal units.
    const int cm = s_.rec.move.i32(mvd::xyz_control_active);
    const float gate = s_.plan.aperture_width > 0.0f ? s_.plan.aperture_width : 0.0254f;
    auto distance = [&](int head_no) -> std::optional<float> {
      if (head_no < 0 || head_no >= 8 || !kin_valid_) return std::nullopt;
      const float d = kin_heads_[ix(head_no)];
      if (is_blank_value(d) || !std::isfinite(d)) return std::nullopt;
      return d;
    };
    if (!usable_scale(r.internal_scale) || !usable_scale(r.display_scale)) return std::nullopt;
    const double per_display = r.internal_scale / static_cast<double>(r.display_scale);
    if (cm == 1) {
      // The master's field size, framed by the other heads at once.
      if (a == z || !head) return std::nullopt;
      const std::optional<float> dh = distance(h);
      if (!dh) return std::nullopt;
      // Used when the master's zoom or distance cannot be read, so the other heads still get a
      // field to frame.
      float field = 20.0f;
      if (t.valid_axis(z) && usable_scale(t.axis[ix(z)].internal_scale)) {
        if (const std::optional<float> dm = distance(master)) {
          field = root::fieldsize(static_cast<float>(t.cmd(z, 1) * static_cast<double>(t.axis[ix(z)].internal_scale)),
                                  *dm, s_.rec.lens[ix(master)], gate);
        }
      }
      double p = root::fieldsize2zpos(field, *dh, s_.rec.lens[ix(h)], gate) / per_display;
      if (!std::isfinite(p)) return std::nullopt;
      // This position is returned directly and not walked to by followpos, so the limits have to
      // be applied here.
      if (!is_blank_value(r.min_limit) && !is_blank_value(r.max_limit)) p = std::clamp<double>(p, r.min_limit, r.max_limit);
      return clamp_counts(std::trunc(p / r.display_scale));
    }
    if (cm == 2 || cm == 3) {
      // The master zoom's own jog moves it and sets the live field size
      // first (Cartesian value 12); every other head's zoom walks to frame
      // it. The master zoom is the operator's: it never chases its own field.
      const std::int32_t r0 = hhbrunpos(a);
      if (a == z && cm == 3) return r0;
      const std::optional<float> dh = head ? distance(h) : std::nullopt;
      if (!dh) return r0;
      const double p = root::fieldsize2zpos(t.cart_values[12], *dh, s_.rec.lens[ix(h)], gate) / per_display;
      if (!std::isfinite(p)) return r0;
      moves_.axis_target[ix(a)] = a == z ? blank_float() : static_cast<float>(p);
      followpos(a, p);
      return clamp_counts(static_cast<double>(t.cmd(a, 1)) + liveinc(a));
    }
    return std::nullopt;
  }
  if (m == 3 && k == 2 && s_.rec.move.i32(mvd::xyz_control_active) == 2 && head) {
    // The zoom frames the live angle of view (Cartesian value 12).
    const float gate = s_.plan.aperture_width > 0.0f ? s_.plan.aperture_width : 0.0254f;
    // An angle of view does not depend on distance, so this case needs no solved kinematics.
    const float zpos = root::fov2zpos(s_.axes.cart_values[12], s_.rec.lens[ix(h)], gate);
    if (!std::isfinite(zpos) || !usable_scale(r.internal_scale) || !usable_scale(r.display_scale)) return std::nullopt;
    const double target = zpos / (r.internal_scale / static_cast<double>(r.display_scale));
    followpos(a, target);
    return clamp_counts(static_cast<double>(t.cmd(a, 1)) + liveinc(a));
  }
  return std::nullopt;
}

// The reverse of solve_cartesian: the pose is taken from where the axes stand. Only the first 12
// slots are replaced, so the field size or angle in slot 12 survives, and if the forward solve
// fails the values stay as they were. Clearing kin_valid_ makes the next solve start from the axes
// too.
void LiveControl::reseed_cartesian() {
  root::AxisTables& t = s_.axes;
  const int n = std::min(t.naxes, root::kMaxAxes);
  std::array<float, root::kMaxAxes> units{};
  for (int a = 0; a < n; ++a) units[ix(a)] = static_cast<float>(t.cmd(a) * static_cast<double>(t.axis[ix(a)].internal_scale));
  root::CartPose pose{};
  std::copy_n(t.cart_values.begin(), pose.size(), pose.begin());
  if (root::fwdkine(std::span<const float>(units.data(), ix(n)), root::xyz_state().target_distance, t.cart_values[8], pose,
                    s_.rec.rig, s_.rec.lens[0].data) == 0) {
    std::copy_n(pose.begin(), 12, t.cart_values.begin());
  }
  cartvel_.fill(0.0f);
  cartacc_.fill(0.0f);
  prevpan_ = blank_float();
  kin_valid_ = false;
}

void LiveControl::xyz_control(int runstate) {
  const root::MoveRecord& m = s_.rec.move;
  if (m.i32(kCartMode) != 0 && box_on()) {
    if (is_blank_value(s_.axes.cart_values[0])) {
      // Never set from the axes: nothing to move from; the axes hold.
      if (!cart_blank_logged_) root::logmsg("R: XYZ control has no Cartesian values; the axes hold\n");
      cart_blank_logged_ = true;
      kin_valid_ = false;
    } else {
      // A gap of more than one tick since the last use means the axes may have moved under other
      // control, and the old values would pull them back. Last used at tick 100, control carries
      // on at 101 but reseeds at 102.
      if ((kin_valid_ && s_.timing.total_ticks - kin_last_use_ > 1) || reseed_pending_) reseed_cartesian();
      reseed_pending_ = false;
      (void)solve_cartesian();
    }
  }
  // Runs whether or not the Cartesian solve did, and after it, so the inner control sees this
  // tick's results.
  if (inner_) inner_->xyz_control(runstate);
}

}  // namespace tavix::hw
