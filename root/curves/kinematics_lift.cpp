// Arm-lift models: the arm angle a lift mechanism gives for a lift axis
// position, and back. Lengths in metres, angles in radians, single precision
// except the slider, which the rig builders specified in double.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "root/curves/curve_memory.h"
#include "root/curves/kinematics.h"

namespace tavix::root {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

struct LiftGeometry {
  float lc, rr, sl, ka, jl, bl, bo, ds, sa;
  explicit LiftGeometry(const Rigdata& r)
      : lc(r.f32(rig::kLiftConstant)), rr(r.f32(rig::kRailRadius)), sl(r.f32(rig::kStrutLengthAtZero)),
        ka(r.f32(rig::kKinkAngle)), jl(r.f32(rig::kJibLength)), bl(r.f32(rig::kBackLength)),
        bo(r.f32(rig::kBallscrewLiftOffset)), ds(r.f32(rig::kDollySubArmLength)),
        sa(r.f32(rig::kSliderAngle)) {}
};

// Geometry out of reach must give an end of the range, never a NaN: the
// cosine is clamped to -1..1, and a zero-length side (0/0) reads as a right
// angle.
float safe_acos(float num, float den) {
  if (den == 0.0f || !std::isfinite(num / den)) return std::acos(0.0f);
  return std::acos(std::clamp(num / den, -1.0f, 1.0f));
}
double safe_asin(double num, double den) {
  if (den == 0.0 || !std::isfinite(num / den)) return 0.0;
  return std::asin(std::clamp(num / den, -1.0, 1.0));
}
float root_of(float v) { return std::sqrt(std::max(v, 0.0f)); }

// Strut length of the ballscrew types for a lift travel `travel` (negative
// for a shortening strut).
float strut_length(const LiftGeometry& g, float travel) {
  if (g.bo == 0.0f) return g.sl + travel;
  const float along = root_of(g.sl * g.sl - g.bo * g.bo) + travel;
  return std::sqrt(g.bo * g.bo + along * along);
}

float strut_angle(const LiftGeometry& g, float s) {
  const float base = std::sqrt(g.lc * g.lc + g.rr * g.rr);
  return safe_acos(g.bl * g.bl + g.lc * g.lc + g.rr * g.rr - s * s, 2.0f * g.bl * base) - kHalfPi +
         std::atan2(g.rr, g.lc) + g.ka;
}

float liftslider(const LiftGeometry& g, float& lift, float* displacement) {
  const double pi = 3.141592653589793;
  const double lc = g.lc, sl = g.sl, bl = g.bl, ka = g.ka, rr = g.rr, sa = g.sa, l = lift;
  const double alpha = safe_asin(lc, sl);
  const double gamma = pi - ka - (alpha + l);
  const double h = std::sqrt(std::max(sl * sl + bl * bl - 2.0 * sl * bl * std::cos(gamma), 0.0));
  const double j = safe_asin(std::sin(gamma) * bl, h);
  const double n = safe_asin(std::sin(gamma) * sl, h);
  const double m = pi / 2.0 - sa;
  const double p = safe_asin(std::sin(m) * rr, h);
  const double q = (pi - m - p) - pi / 2.0;
  lift = static_cast<float>(std::sin(j - q) * sl - lc);
  if (displacement != nullptr) *displacement = static_cast<float>(std::cos(alpha) * sl - std::cos(j - q) * sl);
  return static_cast<float>(q + n - ka);
}

}  // namespace

float liftmodel(float& lift, float* displacement, const Rigdata& r) {
  const LiftGeometry g(r);
  if (displacement != nullptr) *displacement = 0.0f;
  const float l = lift;
  switch (r.i32(rig::kLiftType)) {
    case 0: {  // column lift
      const float f = l + g.lc;
      const float reach = std::sqrt(f * f + g.rr * g.rr);
      const float cos_term = reach == 0.0f ? std::acos(0.0f)
                                           : safe_acos(g.bl * g.bl + f * f + g.rr * g.rr - g.sl * g.sl,
                                                       2.0f * g.bl * reach);
      return (kHalfPi - std::atan2(g.rr, f)) - cos_term - g.ka;
    }
    case 1:  // vertical lift: the arm stays level
      return 0.0f;
    case 2:
    case 4:
      lift = 0.0f;
      return strut_angle(g, strut_length(g, l));
    case 3:  // the lift axis is the arm angle itself
      lift = 0.0f;
      return l;
    case 5:
      return liftslider(g, lift, displacement);
    case 6: {  // the strut's foot moves
      const float d = g.lc - l;
      lift = 0.0f;
      return safe_acos(g.bl * g.bl + d * d + g.rr * g.rr - g.sl * g.sl, 2.0f * g.bl * std::sqrt(d * d + g.rr * g.rr)) -
             kHalfPi + std::atan2(g.rr, d) + g.ka;
    }
    case 7:  // dolly sub-arm: half the axis angle, the rest as travel
      lift = g.ds * std::sin(l / 2.0f);
      if (displacement != nullptr) *displacement = g.ds * (1.0f - std::cos(l / 2.0f));
      return l / 2.0f;
    case 8:
      lift = 0.0f;
      return -strut_angle(g, strut_length(g, -l));
    default:
      curve_log("Z: invalid lift type model\n");
      return 0.0f;
  }
}

float liftinverse(float& angle, float height, const Rigdata& r) {
  const LiftGeometry g(r);
  const int type = r.i32(rig::kLiftType);
  switch (type) {
    case 0: {
      // The column's height is its travel plus the jib's rise at the angle
      // the column gives: found by secant steps from half the height, to
      // within the float's reach. A search that does not settle, or settles
      // where the column's geometry has no angle, answers no number.
      auto gap_at = [&](double l, float& a) {
        float travel = static_cast<float>(l);
        a = liftmodel(travel, nullptr, r);
        return static_cast<double>(height) - l - g.jl * std::sin(static_cast<double>(a));
      };
      float a0 = 0.0f, a1 = 0.0f;
      double l0 = height / 2.0, l1 = l0 + 0.01;
      double g0 = gap_at(l0, a0), g1 = gap_at(l1, a1);
      const double settled = 1e-6 * (1.0 + std::fabs(static_cast<double>(height)));
      for (int i = 0; i < 100 && std::isfinite(g1); ++i) {
        if (std::fabs(g1) <= settled) {
          angle = a1;
          return static_cast<float>(l1);
        }
        // A flat stretch takes the plain half step.
        const double slope = (g1 - g0) / (l1 - l0);
        double l2 = std::isfinite(slope) && std::fabs(slope) > 1e-6 ? l1 - g1 / slope : l1 + g1 / 2.0;
        l2 = std::clamp(l2, l1 - 0.5, l1 + 0.5);
        if (l2 == l1) break;
        l0 = l1;
        g0 = g1;
        l1 = l2;
        g1 = gap_at(l1, a1);
      }
      curve_log("Over iteration on calc panther lift\n");
      angle = std::numeric_limits<float>::quiet_NaN();
      return std::numeric_limits<float>::quiet_NaN();
    }
    case 1:
      angle = 0.0f;
      return height;
    case 3:
    case 5:
      return angle;
    case 2:
    case 4:
    case 8: {
      const float e = std::sqrt(g.rr * g.rr + g.lc * g.lc);
      const float f = std::atan2(g.rr, g.lc);
      const float a = type == 8 ? -angle : angle;
      const float s = root_of(e * e + g.bl * g.bl - 2.0f * e * g.bl * std::cos(a - g.ka - f + kHalfPi));
      if (g.bo == 0.0f) return type == 8 ? g.sl - s : s - g.sl;
      // The ballscrew's travel along its own line; a shortening strut's
      // travel has the other sign, as in the forward.
      const float travel = root_of(s * s - g.bo * g.bo) - root_of(g.sl * g.sl - g.bo * g.bo);
      return type == 8 ? -travel : travel;
    }
    case 6: {
      const float b = angle - g.ka;
      const float e = g.bl * std::cos(b) - g.rr;
      return g.lc - (root_of(g.sl * g.sl - e * e) - g.bl * std::sin(b));
    }
    case 7: {
      const float e = g.jl + g.ds;
      float a = 1.5707964f;
      if (height <= e) {
        // With no arm at all only a zero height is reachable: level.
        const float den = e != 0.0f ? e : height;
        a = den == 0.0f ? 0.0f : std::asin(std::clamp(height / den, -1.0f, 1.0f));
      }
      angle = a;
      return 2.0f * a;
    }
    default:
      curve_log("Z: Invalid lift flag %d \n", type);
      return 0.0f;
  }
}

}  // namespace tavix::root
