#include "root/curves/kinematics_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {
namespace {

constexpr double kPi = std::numbers::pi;

// An eight-axis arm rig: track 0, lift 1, rotate 2, extend 3, outer arm 4,
// pan 5, tilt 6, roll 7; the lift axis is the arm angle (lift type 3).
class ArmRigTest : public testing::CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    reset_kinematic_models();
    install_kinematic_models();
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kCartIndex3Axis, -1);
    rig.set_i32(rig::kModel, 1);
    rig.set_i32(rig::kAxisTrack, 0);
    rig.set_i32(rig::kAxisLift, 1);
    rig.set_i32(rig::kAxisRotate, 2);
    rig.set_i32(rig::kAxisExtend, 3);
    rig.set_i32(rig::kAxisPan, 5);
    rig.set_i32(rig::kAxisTilt, 6);
    rig.set_i32(rig::kAxisRoll, 7);
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(kword::kArmLengthAtZero, 2.0f);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    rig.set_f32(rig::kCameraHeightAt0, 1.2f);
    rig.set_i32(rig::kRollMode, 3);
    for (std::size_t w = kword::kLastPan; w <= kword::kLastHorizon; ++w) rig.set_f32(w, 0.0f);
    lens.x_nodal_offset = 0.15f;
  }
  void TearDown() override {
    reset_kinematic_models();
    CurveTest::TearDown();
  }
  CartPose forward(const std::vector<float>& axes, float horizon = 0.0f) {
    CartPose pose{};
    EXPECT_EQ(fwdkine(axes, 3.0f, horizon, pose, rig, lens), 0);
    return pose;
  }
  Rigdata rig;
  Lensdata lens;
};

bool finite(std::span<const float> v) {
  for (float x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

TEST_F(ArmRigTest, ForwardTable) {
  // Level arm straight along the track: camera at the arm's end plus the
  // lens, at the height at zero.
  CartPose p = forward({1.0f, 0, 0, 0.5f, 0, 0, 0, 0});
  EXPECT_NEAR(p[0], 1.0f + 0.3f + 2.5f + 0.15f, 1e-5);
  EXPECT_NEAR(p[1], 0.0f, 1e-6);
  EXPECT_NEAR(p[2], 1.2f, 1e-6);
  EXPECT_NEAR(p[pose::kPan], 0.0f, 1e-6);
  EXPECT_NEAR(p[pose::kTilt], 0.0f, 1e-6);

  // No outer-arm axis and head angle 0: the head stays level whatever the
  // arm angle.
  p = forward({0, 0.4f, 0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(p[pose::kTilt], 0.0f, 1e-6);
  EXPECT_NEAR(p[2], 1.2f + 2.0f * std::sin(0.4f), 1e-5);

  // A blank roll axis with a horizon of 0.1 on a level arm rolls the view 0.1.
  p = forward({0, 0, 0, 0, 0, 0.3f, 0.2f, blank_float()}, 0.1f);
  EXPECT_NEAR(p[pose::kRoll], 0.1f, 1e-6);

  // Simple dolly, jib position 3: the rotate axis is ignored, the jib points
  // backwards.
  rig.set_i32(rig::kModel, 2);
  rig.set_i32(rig::kJibPosition, 3);
  p = forward({0, 0, 0.7f, 0, 0, 0, 0, 0});
  EXPECT_NEAR(p[0], -(0.3f + 2.0f) + 0.15f * std::cos(kPi), 1e-5);
  EXPECT_NEAR(p[1], 0.0f, 1e-5);
  EXPECT_NEAR(std::fabs(p[pose::kPan]), kPi, 1e-5);
}

TEST_F(ArmRigTest, HorizonRoll) {
  float memory = blank_float();
  // A level arm keeps the horizon for any pan and tilt.
  EXPECT_NEAR(horizonroll(1.0f, 0.5f, 0, 0, 0, 0.1f, &memory, rig, lens), 0.1f, 1e-6);
  // Whole turns follow the memory word.
  memory = 6.0f;
  EXPECT_NEAR(horizonroll(0.3f, 0.2f, 0, 0, 0, 0.1f, &memory, rig, lens), 0.1f + 2 * kPi, 1e-5);
  EXPECT_NEAR(memory, 0.1f + 2 * kPi, 1e-5);
  // Sub-type 2 of the arm rigs pitches the head by the outer arm alone.
  memory = blank_float();
  rig.set_i32(rig::kSubType, 2);
  EXPECT_NEAR(horizonroll(0.5f, 0.2f, 0, 0.7f, 0, 0.0f, &memory, rig, lens), 0.0f, 1e-6);
  // A pan/tilt head has no horizon roll and leaves the memory alone.
  rig.set_i32(rig::kModel, 4);
  memory = 2.0f;
  EXPECT_EQ(horizonroll(0.5f, 0.2f, 0, 0.7f, 0.1f, 0.3f, &memory, rig, lens), 0.0f);
  EXPECT_EQ(memory, 2.0f);
}

struct RoundTrip {
  const char* name;
  bool outer_axis;
  int outer_mode;
  int master;  // 0 track held, 1 extend held
  float ny, nz;
};

TEST_F(ArmRigTest, SeededRoundTrips) {
  const std::uint64_t seed = std::random_device{}();
  std::printf("arm rig round trips, seed %llu\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  auto uni = [&](double lo, double hi) { return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng)); };
  const RoundTrip cases[] = {
      {"no outer arm, track held", false, 0, 0, 0, 0},
      {"no outer arm, extend held", false, 0, 1, 0, 0},
      {"no outer arm, track held, lens offsets", false, 0, 0, 0.05f, -0.08f},
      {"keep head level, track held", true, 1, 0, 0, 0},
      {"keep head level, extend held", true, 1, 1, 0, 0},
      {"head at ninety, track held", true, 2, 0, 0, 0},
      {"head at ninety, extend held", true, 2, 1, 0, 0},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    rig.set_i32(rig::kAxisOuterArm, c.outer_axis ? 4 : -1);
    rig.set_i32(rig::kOuterArmMode, c.outer_mode);
    rig.set_i32(rig::kMasterTrackExtend, c.master);
    lens.y_nodal_offset = c.ny;
    lens.z_nodal_offset = c.nz;
    for (int i = 0; i < 200; ++i) {
      std::vector<float> axes{uni(-2, 2), uni(-0.6, 0.6), uni(-1.2, 1.2), uni(0, 1.5),
                              uni(-0.5, 0.5),  uni(-2.5, 2.5), uni(-0.8, 0.8), uni(-0.5, 0.5)};
      const CartPose want = forward(axes);
      // Memory from a neighbouring pose.
      rig.set_f32(kword::kLastPan, axes[5] + uni(-0.1, 0.1));
      rig.set_f32(kword::kLastTilt, axes[6] + uni(-0.1, 0.1));
      rig.set_f32(kword::kLastRotate, axes[2] + uni(-0.1, 0.1));
      rig.set_f32(kword::kLastRoll, axes[7] + uni(-0.1, 0.1));
      std::vector<float> solved = axes;
      // The held axis is read from the current positions; the solved ones
      // start elsewhere.
      if (c.master == 0) solved[3] = 0.0f; else solved[0] = 0.0f;
      for (std::size_t k : {1u, 2u, 5u, 6u, 7u}) solved[k] = 0.0f;
      if (c.outer_mode != 0) solved[4] = 0.0f;
      float dist = 0.0f;
      ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0) << "pose " << i;
      ASSERT_TRUE(finite(solved));
      const CartPose got = forward(solved);
      for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 1e-4) << "pose " << i << " camera " << k;
      for (std::size_t k = pose::kPan; k <= pose::kRoll; ++k) {
        ASSERT_NEAR(std::remainder(got[k] - want[k], 2 * kPi), 0.0, 1e-4) << "pose " << i << " angle " << k;
      }
      const float view = std::hypot(want[3] - want[0], want[4] - want[1], want[5] - want[2]);
      ASSERT_NEAR(dist, view, 1e-4) << "pose " << i;
      ASSERT_NEAR(solved[5], axes[5], 1e-3) << "pose " << i;
      ASSERT_NEAR(solved[6], axes[6], 1e-3) << "pose " << i;
      ASSERT_NEAR(solved[1], axes[1], 1e-3) << "pose " << i;
    }
  }
}

}  // namespace
}  // namespace tavix::root
