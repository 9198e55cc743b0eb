#pragma once
// Fixture of the rig-model tests: a rig with eight axes whose roles each test
// fits, the log lines kept, and the seeded round trip from axes to a pose and
// back that every model's test runs.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root::rigtest {

constexpr double kPi = std::numbers::pi;

// Eight axes: track 0, lift 1, rotate 2, extend 3, lateral 4, pan 5, tilt 6,
// roll 7. Each test fits the roles its model has.
class RigModelTest : public testing::CurveTest {
 public:
  CartPose forward(const std::vector<float>& axes) {
    CartPose pose{};
    EXPECT_EQ(fwdkine(axes, 3.0f, 0.0f, pose, rig, lens), 0);
    return pose;
  }
  std::string last_line() const { return lines().empty() ? std::string() : lines().back(); }
  bool logged(const std::string& text) const {
    for (const std::string& l : lines()) {
      if (l == text) return true;
    }
    return false;
  }

 protected:
  void SetUp() override {
    CurveTest::SetUp();
    reset_kinematic_models();
    install_kinematic_models();
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kCartIndex3Axis, -1);
    for (std::size_t w = kword::kLastPan; w <= kword::kLastHorizon; ++w) rig.set_f32(w, 0.0f);
    rig.set_f32(rig::kCameraHeightAt0, 1.2f);
    rig.set_f32(kword::kArmLengthAtZero, 2.0f);
    lens.x_nodal_offset = 0.15f;
  }
  void TearDown() override {
    reset_kinematic_models();
    CurveTest::TearDown();
  }
  void fit(std::initializer_list<std::pair<std::size_t, int>> roles) {
    for (auto [role, axis] : roles) rig.set_i32(role, axis);
  }
  Rigdata rig;
  Lensdata lens;
};

inline bool finite(std::span<const float> v) {
  for (float x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

inline CartPose looking(double cx, double cy, double cz, double tx, double ty, double tz) {
  CartPose p{};
  p[0] = static_cast<float>(cx);
  p[1] = static_cast<float>(cy);
  p[2] = static_cast<float>(cz);
  p[3] = static_cast<float>(tx);
  p[4] = static_cast<float>(ty);
  p[5] = static_cast<float>(tz);
  p[9] = p[0];
  p[10] = p[1];
  p[11] = p[2] + 1.0f;
  return p;
}

// The angle between the lines of view (camera to target) of two poses.
inline double view_angle_between(const CartPose& a, const CartPose& b) {
  double da[3], db[3], na = 0.0, nb = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    da[k] = static_cast<double>(a[k + 3]) - a[k];
    db[k] = static_cast<double>(b[k + 3]) - b[k];
    na += da[k] * da[k];
    nb += db[k] * db[k];
  }
  double gap = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double e = da[k] / std::sqrt(na) - db[k] / std::sqrt(nb);
    gap += e * e;
  }
  return 2.0 * std::asin(std::min(1.0, std::sqrt(gap) / 2.0));
}

// The angle between the up directions (camera to up point) of two poses: the
// roll, judged so that a steep view does not blow up its pan-coupled value.
inline double up_angle_between(const CartPose& a, const CartPose& b) {
  CartPose ua = a, ub = b;
  for (std::size_t k = 0; k < 3; ++k) {
    ua[k + 3] = a[k + 9];
    ub[k + 3] = b[k + 9];
  }
  return view_angle_between(ua, ub);
}

// The pose with its up point for its target: the view towards the up point.
inline CartPose up_as_target(const CartPose& p) {
  CartPose q = p;
  for (std::size_t k = 0; k < 3; ++k) q[k + 3] = p[k + 9];
  return q;
}

// A case of the seeded round trips: rig words set for it, how to draw a pose's
// axes, which axes the inverse solves (they start at 0) and which must come
// back where they were.
struct Trip {
  const char* name;
  std::function<void(Rigdata&, Lensdata&)> setup;
  std::function<std::vector<float>(const std::function<float(double, double)>&)> draw;
  std::vector<std::size_t> solved;
  std::vector<std::size_t> unique;
  bool pan_jump = false;
  // A rig without a roll axis that flips its head over the top turns the
  // picture upside down.
  bool roll_kept = true;
  // Poses the rig reaches only through a singular view may be refused ("Bad
  // move.", nothing written); an answer of 0 must still reach the pose.
  bool may_refuse = false;
};

// How near a solved pose must come back: 0.01 mm and 0.001 degrees.
inline constexpr double kPlaceTolerance = 1e-5;
inline constexpr double kAngleTolerance = 0.001 * kPi / 180.0;

inline void round_trips(RigModelTest& t, Rigdata& rig, Lensdata& lens, const std::vector<Trip>& trips) {
  const std::uint64_t seed = std::random_device{}();
  std::printf("rig model round trips, seed %llu\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  auto uni = [&](double lo, double hi) {
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng));
  };
  const Rigdata rig0 = rig;
  const Lensdata lens0 = lens;
  for (const Trip& c : trips) {
    SCOPED_TRACE(c.name);
    rig = rig0;
    lens = lens0;
    c.setup(rig, lens);
    for (int i = 0; i < 200; ++i) {
      const std::vector<float> axes = c.draw(uni);
      const CartPose want = t.forward(axes);
      rig.set_f32(kword::kLastPan, axes[5] + uni(-0.1, 0.1) + (c.pan_jump ? static_cast<float>(kPi) : 0.0f));
      rig.set_f32(kword::kLastTilt, axes[6] + uni(-0.1, 0.1));
      rig.set_f32(kword::kLastRotate, axes[2] + uni(-0.1, 0.1));
      std::vector<float> solved = axes;
      for (std::size_t k : c.solved) solved[k] = 0.0f;
      float dist = 0.0f;
      const std::vector<float> before = solved;
      const int status = invkine(want, dist, solved, 3.0f, rig, lens);
      if (c.may_refuse && status == kKinematicsBadMove) {
        ASSERT_EQ(solved, before) << "pose " << i;
        continue;
      }
      ASSERT_EQ(status, 0) << "pose " << i << " " << t.last_line();
      ASSERT_TRUE(finite(solved));
      const CartPose got = t.forward(solved);
      for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_NEAR(got[k], want[k], kPlaceTolerance) << "pose " << i << " camera " << k;
      }
      // The view's direction comes back (a flipped head reports the same
      // view): the angle between the two lines of view.
      ASSERT_LT(view_angle_between(want, got), kAngleTolerance) << "pose " << i;
      if (c.roll_kept) {
        // The roll angle, or, where the model gives an up point of its own,
        // the angle between the up directions: near a vertical view the roll
        // angle is tied to the pan and a float pose cannot hold it to the
        // tolerance, while the up direction stays well defined.
        const double roll_gap = std::fabs(std::remainder(got[pose::kRoll] - want[pose::kRoll], 2 * kPi));
        const bool own_up = view_angle_between(want, up_as_target(want)) > 1e-3;
        const bool up_kept = own_up && up_angle_between(want, got) < kAngleTolerance;
        ASSERT_TRUE(roll_gap < kAngleTolerance || up_kept)
            << "pose " << i << " roll apart " << roll_gap << " up apart " << up_angle_between(want, got);
      }
      ASSERT_NEAR(dist, std::hypot(want[3] - want[0], want[4] - want[1], want[5] - want[2]), 1e-4);
      for (std::size_t k : c.unique) ASSERT_NEAR(solved[k], axes[k], 1e-3) << "pose " << i << " axis " << k;
    }
  }
}

}  // namespace tavix::root::rigtest
