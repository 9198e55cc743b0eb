#pragma once
// Pieces the rig models share: reading and writing the axes of a rig role,
// the points of a pose, the checked arithmetic of the inverse models and
// their "Bad move." answer. Internal to the curves library.

#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <span>

#include "common/blank.h"

#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root::kine {

inline int axis_index(const Rigdata& rig, std::size_t role, std::size_t n) {
  const int i = rig.i32(role);
  return i >= 0 && static_cast<std::size_t>(i) < n ? i : -1;
}

inline float read_axis(std::span<const float> axes, const Rigdata& rig, std::size_t role) {
  const int i = axis_index(rig, role, axes.size());
  return i < 0 ? 0.0f : axes[static_cast<std::size_t>(i)];
}

inline bool has_axis(const Rigdata& rig, std::size_t role, std::size_t n) {
  return axis_index(rig, role, n) >= 0;
}

// Writes `v` to the axis of `role` when the rig fits one.
inline void put_axis(std::span<float> axes, const Rigdata& rig, std::size_t role, double v) {
  const int i = axis_index(rig, role, axes.size());
  if (i >= 0) axes[static_cast<std::size_t>(i)] = static_cast<float>(v);
}

inline Vec3 pose_point(const CartPose& p, std::size_t at) { return {p[at], p[at + 1], p[at + 2]}; }
inline void set_pose_point(CartPose& p, std::size_t at, const Vec3& v) {
  p[at] = static_cast<float>(v.x);
  p[at + 1] = static_cast<float>(v.y);
  p[at + 2] = static_cast<float>(v.z);
}

// A failed solve: one "Z:" line, at most once a second (the tick calls the
// inverse every cycle while it tracks an unreachable target).
inline int bad_move(const char* what) {
  using clock = std::chrono::steady_clock;
  static std::atomic<clock::rep> last{0};
  const auto now = clock::now().time_since_epoch().count();
  auto prev = last.load();
  const auto second = std::chrono::duration_cast<clock::duration>(std::chrono::seconds(1)).count();
  if (now - prev >= second && last.compare_exchange_strong(prev, now)) {
    curve_log("Z: Bad move, %s out of reach.\n", what);
  }
  return kKinematicsBadMove;
}

// Checked math of the inverse: an argument outside the function's domain, or
// a zero divisor, marks the solve as failed and names where.
struct Solve {
  const char* failed = nullptr;
  double root(double v, const char* what) {
    if (!(v >= 0.0)) return fail(what);
    return std::sqrt(v);
  }
  double asine(double num, double den, const char* what) {
    const double x = num / den;
    if (den == 0.0 || !(std::fabs(x) <= 1.0)) return fail(what);
    return std::asin(x);
  }
  double acosine(double num, double den, const char* what) {
    const double x = num / den;
    if (den == 0.0 || !(std::fabs(x) <= 1.0)) return fail(what);
    return std::acos(x);
  }
  double divide(double num, double den, const char* what) {
    if (den == 0.0 || !std::isfinite(num / den)) return fail(what);
    return num / den;
  }
  double fail(const char* what) {
    if (failed == nullptr) failed = what;
    return 0.0;
  }
};

// A rotate solved from a sine: a rig whose last rotate lies behind its track
// keeps working there (the angle mirrored about the quarter turn).
inline double mirror_rotate(double rotate, float last_rotate) {
  constexpr double kPi = 3.141592653589793, kHalfPi = kPi / 2.0;
  if (is_blank_value(last_rotate)) return rotate;
  double l = std::fmod(static_cast<double>(last_rotate), 2.0 * kPi);
  if (l > kPi) l -= 2.0 * kPi;
  if (l > kHalfPi && l < 2.0 * kPi) return kPi - rotate;
  if (l < -kHalfPi && l > -2.0 * kPi) return -kPi - rotate;
  return rotate;
}

// The rotate of a rig that reaches a pivot `side` metres beside its track
// with the horizontal reach `reach`: a quarter turn beyond the reach,
// mirrored by the last rotate.
inline double rotate_beside(double side, double reach, float last_rotate) {
  constexpr double kHalfPi = 3.141592653589793 / 2.0;
  double rotate = 0.0;
  if (side > reach) {
    rotate = kHalfPi;
  } else if (side < -reach) {
    rotate = -kHalfPi;
  } else {
    rotate = reach == 0.0 ? 0.0 : std::asin(side / reach);
  }
  return mirror_rotate(rotate, last_rotate);
}

inline bool all_finite(std::initializer_list<double> v) {
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

}  // namespace tavix::root::kine
