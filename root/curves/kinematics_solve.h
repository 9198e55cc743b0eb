#pragma once
// Pieces the rig models share: reading and writing the axes of a rig role,
// the points of a pose, the checked arithmetic of the inverse models and
// their "Bad move." answer. Internal to the curves library.

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <limits>
#include <initializer_list>
#include <span>

#include "common/blank.h"

#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root::kine {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kDegToRad = kPi / 180.0;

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
// A pivot further beside the track than the reach has no rotate: no number
// (the caller refuses the pose; turning a quarter turn would put the camera
// short of where it was asked to be).
inline double rotate_beside(double side, double reach, float last_rotate) {
  if (!(std::fabs(side) <= std::fabs(reach))) return std::numeric_limits<double>::quiet_NaN();
  const double rotate = reach == 0.0 ? 0.0 : std::asin(std::clamp(side / reach, -1.0, 1.0));
  return mirror_rotate(rotate, last_rotate);
}

inline bool all_finite(std::initializer_list<double> v) {
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator*(double k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
inline double length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// A pose from the camera, target and up points of a head's own frame: each
// put through the rig's transform and raised to the rig's height, pan and
// tilt those of the line from the camera to the target, roll as given.
inline void set_pose_from_head(CartPose& out, const Xform& whole, const Vec3& raise, const Vec3& v0, const Vec3& t0,
                               const Vec3& u0, double roll) {
  const Vec3 v = whole.apply(v0) + raise;
  const Vec3 t = whole.apply(t0) + raise;
  const Vec3 u = whole.apply(u0) + raise;
  set_pose_point(out, pose::kCamera, v);
  set_pose_point(out, pose::kTarget, t);
  set_pose_point(out, pose::kUp, u);
  const Vec3 dv = t - v;
  out[pose::kPan] = static_cast<float>(std::atan2(dv.y, dv.x));
  out[pose::kTilt] = static_cast<float>(std::atan2(dv.z, std::sqrt(dv.x * dv.x + dv.y * dv.y)));
  out[pose::kRoll] = static_cast<float>(roll);
}

// Distance from the nodal point to the image plane's reference added to the
// lens's X offset while a focusing lens moves (never for a snorkel, and never
// when only the view's direction is tracked).
inline bool focus_moves_lens(const Rigdata& rig, const Lensdata& lens) {
  return lens.lens_moves != 0 && lens.snorkel == 0 && rig.i32(rig::kTrackingStyle) != 2;
}

// The view of a pose between its camera and target points: length, level
// length, its pan and tilt and their sines and cosines (cp, sp, ct, st).
struct View {
  Vec3 d;
  double dist = 0.0, level = 0.0, cp = 0.0, sp = 0.0, ct = 0.0, st = 0.0, pan = 0.0, tilt = 0.0;
};
// False for a camera on its target. A view straight up or down (within the
// float's reach of it) has no pan of its own: it keeps `keep_pan` (the pan
// the rig's head had), or is refused when that is not a number.
inline bool view_of(const Vec3& v, const Vec3& t, View& out,
                    double keep_pan = std::numeric_limits<double>::quiet_NaN()) {
  out.d = t - v;
  out.dist = length(out.d);
  out.level = std::sqrt(out.d.x * out.d.x + out.d.y * out.d.y);
  if (!(out.dist > 0.0) || !std::isfinite(out.dist)) return false;
  if (!(out.level > 1e-6 * out.dist)) {
    if (!std::isfinite(keep_pan)) return false;
    out.level = 0.0;
    out.pan = keep_pan;
    out.cp = std::cos(keep_pan);
    out.sp = std::sin(keep_pan);
    out.ct = 0.0;
    out.st = out.d.z > 0.0 ? 1.0 : -1.0;
    out.tilt = out.d.z > 0.0 ? kHalfPi : -kHalfPi;
    return true;
  }
  out.cp = out.d.x / out.level;
  out.sp = out.d.y / out.level;
  out.ct = out.level / out.dist;
  out.st = out.d.z / out.dist;
  out.pan = std::atan2(out.d.y, out.d.x);
  out.tilt = std::atan2(out.d.z, out.level);
  return true;
}

// The pan a vertical view keeps: the memory word's, or none when it is blank.
inline double kept_pan(float last, double plus = 0.0) {
  return is_blank_value(last) || !std::isfinite(last) ? std::numeric_limits<double>::quiet_NaN()
                                                      : static_cast<double>(last) + plus;
}

// Direction-only tracking rebuilds the target from the pose's pan and tilt at
// the view distance (4 m when it is blank or 0).
inline Vec3 rebuilt_target(const Vec3& v, const CartPose& wanted, float view_distance) {
  const double d = is_blank_value(view_distance) || view_distance == 0.0f ? 4.0 : view_distance;
  const double pan = wanted[pose::kPan], tilt = wanted[pose::kTilt];
  return {v.x + d * std::cos(tilt) * std::cos(pan), v.y + d * std::cos(tilt) * std::sin(pan),
          v.z + d * std::sin(tilt)};
}

// Pan moved by half a turn towards the last pan, tilt mirrored over the top.
inline void flip_towards(double& pan, double& tilt, double last_pan) {
  pan += pan < last_pan ? kPi : -kPi;
  tilt = -kPi - tilt;
}

}  // namespace tavix::root::kine
