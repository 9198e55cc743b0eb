#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "root/curves/kinematics_rig_test_support.h"

namespace tavix::root {
namespace {

using namespace rigtest;

// Struts on axes 0..5, rotate under 6, rotate over 7.
class HexapodTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 10);
    for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, static_cast<int>(i));
    rig.set_i32(rig::kAxisRotateUnder, 6);
    rig.set_i32(rig::kAxisRotateOver, 7);
    rig.set_f32(148, 1.1f);   // top height at zero
    rig.set_f32(149, 0.9f);   // strut length at zero
    rig.set_f32(150, 0.12f);  // base short knuckle gap a
    rig.set_f32(151, 0.9f);   // base long knuckle gap b
    rig.set_f32(152, 0.1f);   // top short knuckle gap c
    rig.set_f32(153, 0.5f);   // top long knuckle gap d
    rig.set_f32(154, 0.2f);   // base height to pivot
    rig.set_f32(155, 0.15f);  // top height from pivot
    rig.set_f32(156, 0.05f);  // camera offset from the top's centre
    rig.set_f32(157, -0.03f);
    rig.set_f32(158, 0.25f);
    hexapod_setup(rig);
  }
  struct Point {
    double x, y, z;
  };
  Point joint(std::size_t first, std::size_t i) const {
    return {rig.f32(first + 3 * i), rig.f32(first + 3 * i + 1), rig.f32(first + 3 * i + 2)};
  }
  // The test's own platform: rotation Rz(pan) Ry(-tilt) Rx(-roll) as a 3x3
  // matrix applied by rows.
  static Point rotate(double pan, double tilt, double roll, Point p) {
    const double cp = std::cos(pan), sp = std::sin(pan), ct = std::cos(tilt), st = std::sin(tilt);
    const double cr = std::cos(roll), sr = std::sin(roll);
    // Rx(-roll)
    Point q{p.x, cr * p.y + sr * p.z, -sr * p.y + cr * p.z};
    // Ry(-tilt): (x, z) -> (x cos t - z sin t, x sin t + z cos t)
    q = {ct * q.x - st * q.z, q.y, st * q.x + ct * q.z};
    // Rz(pan)
    return {cp * q.x - sp * q.y, sp * q.x + cp * q.y, q.z};
  }
  // Each strut's length change for the platform's camera point c and
  // angles, rebuilt from the joints.
  std::array<double, 6> struts(Point c, double pan, double tilt, double roll) const {
    const Point off = rotate(pan, tilt, roll, {0.05, -0.03, 0.25 + 0.15});
    std::array<double, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) {
      const Point j = rotate(pan, tilt, roll, joint(79, i));
      const Point b = joint(61, i);
      const double dx = j.x + c.x - off.x - b.x, dy = j.y + c.y - off.y - b.y, dz = j.z + c.z - off.z - 0.2 - b.z;
      out[i] = std::sqrt(dx * dx + dy * dy + dz * dz) - 0.9;
    }
    return out;
  }
};

TEST_F(HexapodTest, JointsSitOnThreefoldSymmetricTriangles) {
  for (std::size_t first : {std::size_t{61}, std::size_t{79}}) {
    for (std::size_t i = 0; i < 6; ++i) {
      const Point p = joint(first, i);
      EXPECT_NEAR(p.z, 0.2, 1e-6);
      // Each joint two places on is the same joint turned a third of a turn.
      const Point q = joint(first, (i + 2) % 6);
      const double turn = std::atan2(q.y, q.x) - std::atan2(p.y, p.x);
      EXPECT_NEAR(std::remainder(turn, 2 * kPi), 2 * kPi / 3, 1e-5) << first << " " << i;
      EXPECT_NEAR(std::hypot(q.x, q.y), std::hypot(p.x, p.y), 1e-6);
    }
  }
  // The short gaps: B0 and B5 lie a apart, J2 and J3 c apart.
  EXPECT_NEAR(joint(61, 0).y - joint(61, 5).y, 0.12, 1e-6);
  EXPECT_NEAR(joint(79, 2).y - joint(79, 3).y, 0.1, 1e-6);
}

TEST_F(HexapodTest, HomePoseGivesSixEqualStruts) {
  std::vector<float> axes{0, 0, 0, 0, 0, 0, 0, 0.4f};
  const CartPose home = forward(axes);
  EXPECT_NEAR(home[0], 0.05f, 1e-6);
  EXPECT_NEAR(home[2], 1.1f + 0.25f, 1e-6);
  EXPECT_NEAR(home[3], home[0] + 2.0f, 1e-6);
  EXPECT_NEAR(home[11], home[2] + 1.0f, 1e-6);
  float dist = 0.0f;
  ASSERT_EQ(invkine(home, dist, axes, 3.0f, rig, lens), 0);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_NEAR(axes[i], axes[0], 1e-6) << i;
  const std::array<double, 6> own = struts({home[0], home[1], home[2]}, 0, 0, 0);
  EXPECT_NEAR(axes[0], own[0], 1e-5);
  EXPECT_EQ(dist, 2.0f);
  EXPECT_EQ(axes[6], 0.0f);
  EXPECT_EQ(axes[7], 0.4f);  // the rotates are written back as they were
  // The forward model ignores the struts: it is always the home pose.
  EXPECT_EQ(forward(axes), home);
}

TEST_F(HexapodTest, SeededPosesGiveTheStrutsTheTestRebuilds) {
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int n = 0; n < 200; ++n) {
    const double under = uni(-0.5, 0.5);
    std::vector<float> axes{0, 0, 0, 0, 0, 0, static_cast<float>(under), 0};
    CartPose pose{};
    const Point c{uni(-0.2, 0.2), uni(-0.2, 0.2), uni(1.1, 1.6)};
    pose[0] = static_cast<float>(c.x);
    pose[1] = static_cast<float>(c.y);
    pose[2] = static_cast<float>(c.z);
    pose[pose::kPan] = static_cast<float>(uni(-0.6, 0.6));
    pose[pose::kTilt] = static_cast<float>(uni(-0.3, 0.3));
    pose[pose::kRoll] = static_cast<float>(uni(-0.3, 0.3));
    float dist = 0.0f;
    ASSERT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), 0);
    // A pan equal to the rotate under turns the platform by nothing.
    const std::array<double, 6> own =
        struts({pose[0], pose[1], pose[2]}, pose[pose::kPan] - static_cast<float>(under), pose[pose::kTilt],
               pose[pose::kRoll]);
    for (std::size_t i = 0; i < 6; ++i) ASSERT_NEAR(axes[i], own[i], 1e-4) << "pose " << n << " strut " << i;
  }
}

TEST_F(HexapodTest, TrackingTheViewTakesPanAndTiltFromTheTarget) {
  rig.set_i32(rig::kTrackingStyle, 1);
  CartPose pose = looking(0.1, 0, 1.3, 2.1, 2.0, 1.3);
  pose[pose::kPan] = 1.2f;  // replaced by the view's pan, pi/4
  std::vector<float> axes(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), 0);
  const std::array<double, 6> own = struts({0.1, 0, 1.3}, kPi / 4, 0, 0);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(axes[i], own[i], 1e-5) << i;
}

TEST_F(HexapodTest, PosesWithoutANumberAreRefusedAndFarOnesGiveFiniteStruts) {
  struct Case {
    const char* name;
    CartPose pose;
    int style;
    int status;
  };
  CartPose roll_nan = looking(0.05, -0.03, 1.35, 3, -0.03, 1.35);
  roll_nan[pose::kRoll] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases{
      {"no number in the camera", looking(std::nan(""), 0, 1.35, 3, 0, 1.35), 0, kKinematicsBadMove},
      {"no number in the roll", roll_nan, 0, kKinematicsBadMove},
      {"a camera at infinity", looking(std::numeric_limits<double>::infinity(), 0, 1.35, 3, 0, 1.35), 0,
       kKinematicsBadMove},
      // The struts' travel is the axes' limits' business, not the model's.
      {"a camera a kilometre away", looking(1000, 0, 1.35, 1003, 0, 1.35), 0, 0},
      {"tracking with the target on the camera", looking(0.05, -0.03, 1.35, 0.05, -0.03, 1.35), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.set_i32(rig::kTrackingStyle, c.style);
    std::vector<float> axes(8, 0.25f);
    const std::vector<float> before = axes;
    float dist = 7.0f;
    ASSERT_EQ(invkine(c.pose, dist, axes, 3.0f, rig, lens), c.status);
    if (c.status != 0) {
      EXPECT_EQ(axes, before);
      EXPECT_EQ(dist, 7.0f);
    } else {
      EXPECT_TRUE(finite(axes));
    }
  }
}

}  // namespace
}  // namespace tavix::root
