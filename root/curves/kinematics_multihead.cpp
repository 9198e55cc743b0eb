// Several fixed pan/tilt heads on one rig (model 9), all aimed at one
// subject moving on a level plane: the forward model reports where the
// master head looks, the inverse aims every head at the target.

#include <cmath>
#include <cstdint>

#include "common/blank.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_solve.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {

namespace {

using kine::pose_point;
using kine::read_axis;
using kine::set_pose_point;
using kine::operator-;

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;
// A master tilt between these bounds meets the subject plane; outside them
// the target is taken at the plane's distance for a tilt of five degrees.
constexpr double kPlaneTiltLow = -3.0543261909900767;    // -175 degrees
constexpr double kPlaneTiltHigh = -0.0872664625997164739;  // -5 degrees
constexpr double kFiveDegrees = 5.0 * kDegToRad;
constexpr double kBigPan = 270.0 * kDegToRad;
// A head panning beyond the big-pan limit is reported once in this many.
constexpr int kBigPanReportEvery = 150;

// Rig record words of head i (0..7).
constexpr std::size_t kPanOffsetDeg = 13;  // 13..20 (offset 52)
constexpr std::size_t kPanAxis = rig::kMultiHeadFirst;       // 174..181 (offset 696)
constexpr std::size_t kTiltAxis = rig::kMultiHeadFirst + 8;  // 182..189 (offset 728)
constexpr std::size_t kPosition = 222;                       // 222..245: x, y, z (offset 888)
constexpr std::size_t kLastHeadPan = 251;                    // 251..258 (offset 1004)
static_assert(kPanOffsetDeg * 4 == 52 && kPanAxis * 4 == 696 && kTiltAxis * 4 == 728);
static_assert(kPosition * 4 == 888 && kLastHeadPan * 4 == 1004);
static_assert(kKinematicHeads == 8);

// A head's axis number: the low 16 bits of its word.
int head_axis(const Rigdata& rig, std::size_t word, std::size_t head, std::size_t n) {
  const int a = static_cast<std::int16_t>(rig.i32(word + head) & 0xFFFF);
  return a >= 0 && static_cast<std::size_t>(a) < n ? a : -1;
}

Vec3 head_position(const Rigdata& rig, std::size_t head) {
  const std::size_t w = kPosition + 3 * head;
  return {rig.f32(w), rig.f32(w + 1), rig.f32(w + 2)};
}

double pan_offset(const Rigdata& rig, std::size_t head) { return rig.f32(kPanOffsetDeg + head) * kDegToRad; }

// The point the view from `v` at pan and tilt meets on the subject plane at
// height h; a view near the level or straight down aims at the plane's
// distance for five degrees.
Vec3 on_plane(const Vec3& v, double pan, double tilt, double h) {
  double level = 0.0, z = h;
  if (tilt > kPlaneTiltLow && tilt < kPlaneTiltHigh) {
    level = (v.z - h) / std::tan(-tilt);
  } else {
    const double g = (v.z - h) / std::sin(kFiveDegrees);
    level = std::cos(tilt) * g;
    z = v.z + std::sin(tilt) * g;
  }
  return {v.x + level * std::cos(pan), v.y + level * std::sin(pan), z};
}

int mvirudava_fwd(std::span<const float> axes, float /*measured*/, float /*horizon*/, CartPose& out, Rigdata& rig,
                  const Lensdata& /*lens*/) {
  const int m = rig.i32(rig::kMasterHead);
  const bool master = m >= 0 && m < static_cast<int>(kKinematicHeads);
  const std::size_t head = master ? static_cast<std::size_t>(m) : 0;
  const std::size_t n = axes.size();
  const int pan_axis = master ? head_axis(rig, kPanAxis, head, n) : (n > 0 ? 0 : -1);
  const int tilt_axis = master ? head_axis(rig, kTiltAxis, head, n) : (n > 1 ? 1 : -1);
  Vec3 v{}, t{1, 1, 1};
  if (pan_axis >= 0 && tilt_axis >= 0) {
    v = head_position(rig, head);
    if (is_blank_value(static_cast<float>(v.x)) || is_blank_value(static_cast<float>(v.y)) ||
        is_blank_value(static_cast<float>(v.z))) {
      v.x = 1.0;
    }
    const double pan = axes[static_cast<std::size_t>(pan_axis)] + pan_offset(rig, head);
    const double tilt = axes[static_cast<std::size_t>(tilt_axis)];
    t = on_plane(v, pan, tilt, read_axis(axes, rig, rig::kMultiHeightAxis));
  }
  set_pose_point(out, pose::kCamera, v);
  set_pose_point(out, pose::kTarget, t);
  out[pose::kPan] = 0.0f;
  out[pose::kTilt] = 0.0f;
  out[pose::kRoll] = 0.0f;
  return 0;
}

float unwrap_pan(float pan, float last, int selector) {
  switch (selector) {
    case 0: return largestangle(pan, last);
    case 1: return largishangle(pan, last);
    case 2: return largeangle(pan, last);
    default: return std::fmod(pan, static_cast<float>(2.0 * kPi));
  }
}

int mvirudava_inv(const CartPose& wanted, HeadDistances& distances, std::span<float> axes, float /*measured*/,
                  Rigdata& rig, const Lensdata& /*lens*/, const InverseInputs& in) {
  const Vec3 v = pose_point(wanted, pose::kCamera);
  Vec3 target = pose_point(wanted, pose::kTarget);
  const double h = read_axis(axes, rig, rig::kMultiHeightAxis);
  if (rig.i32(rig::kTrackingStyle) == 2) {
    const double pan = wanted[pose::kPan], tilt = wanted[pose::kTilt];
    if (tilt > kPlaneTiltLow && tilt < kPlaneTiltHigh) {
      target = on_plane(v, pan, tilt, h);
    } else {
      const double s = (v.z - h) / std::tan(-kFiveDegrees);
      target = {v.x + s * std::cos(pan), v.y + s * std::sin(pan), v.z + std::tan(tilt) * s};
    }
  }

  // Every head is solved before any is written: a pose one head cannot take
  // moves none.
  struct Aim {
    bool solved = false;
    int pan_axis = -1, tilt_axis = -1;
    float pan = 0.0f, tilt = 0.0f, dist = 4.0f;
  };
  std::array<Aim, kKinematicHeads> aims{};
  const std::size_t n = axes.size();
  for (std::size_t i = 0; i < kKinematicHeads; ++i) {
    Aim& a = aims[i];
    const Vec3 p = head_position(rig, i);
    a.pan_axis = head_axis(rig, kPanAxis, i, n);
    a.tilt_axis = head_axis(rig, kTiltAxis, i, n);
    if (is_blank_value(static_cast<float>(p.x)) || a.pan_axis < 0 || a.tilt_axis < 0) continue;
    const Vec3 d = target - p;
    const double direction = std::atan2(d.y, d.x);
    const float last = rig.f32(kLastHeadPan + i);
    a.pan = unwrap_pan(static_cast<float>(direction - pan_offset(rig, i)), last, in.pan_unwrap);
    a.tilt = static_cast<float>(std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y)));
    a.dist = static_cast<float>(kine::length(d));
    if (!kine::all_finite({a.pan, a.tilt, a.dist})) return kine::bad_move("head aim");
    a.solved = true;
    if (std::fabs(a.pan) > kBigPan) {
      int& reports = kinematics_bigpan_reports();
      if (reports == 0) {
        curve_log("R: Head %d Pan %d BIGPAN From %4.3f LargeAngle %4.3f and Lastpan %4.f and offset %4.3f\n",
                  static_cast<int>(i), a.pan_axis, direction * kRadToDeg, a.pan * kRadToDeg, last * kRadToDeg,
                  static_cast<double>(rig.f32(kPanOffsetDeg + i)));
      }
      reports = (reports + 1) % kBigPanReportEvery;
    }
  }
  for (std::size_t i = 0; i < kKinematicHeads; ++i) {
    const Aim& a = aims[i];
    distances[i] = a.dist;
    if (!a.solved) continue;
    rig.set_f32(kLastHeadPan + i, a.pan);
    axes[static_cast<std::size_t>(a.pan_axis)] = a.pan;
    axes[static_cast<std::size_t>(a.tilt_axis)] = a.tilt;
  }
  return 0;
}

}  // namespace

void install_multihead_model() { set_kinematic_model(9, {&mvirudava_fwd, &mvirudava_inv}); }

}  // namespace tavix::root
