#include "root/curves/kinematics_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"
#include "root/curves/kinematics_rig_test_support.h"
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
  bool outer_axis = false;
  int outer_mode = 0;
  int master = 0;  // 0 track held, 1 extend held
  float ny = 0, nz = 0;
  float oal = 0, oapo = 0;
  float sn = 0;
  int lift_type = 3;
  int roll_mode = 3;
  int camera_mount = 0;
  bool snorkel = false;
  float view_offset = 0;
  int tiltfold = 0;
  bool pan_jump = false;  // last pan half a turn away
  float head_angle = 0;   // degrees
  bool extend_axis = true;
};

TEST_F(ArmRigTest, SeededRoundTrips) {
  const std::uint64_t seed = std::random_device{}();
  std::printf("arm rig round trips, seed %llu\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  auto uni = [&](double lo, double hi) { return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng)); };
  const RoundTrip cases[] = {
      {.name = "no outer arm, track held"},
      {.name = "no outer arm, extend held", .master = 1},
      {.name = "no outer arm, track held, lens offsets", .ny = 0.05f, .nz = -0.08f},
      {.name = "no outer arm, extend held, lens offsets", .master = 1, .ny = 0.05f, .nz = -0.08f},
      {.name = "keep head level, track held", .outer_axis = true, .outer_mode = 1},
      {.name = "keep head level, extend held", .outer_axis = true, .outer_mode = 1, .master = 1},
      {.name = "keep head level, outer arm", .outer_axis = true, .outer_mode = 1, .oal = 0.4f, .oapo = 0.1f},
      {.name = "head at ninety, track held", .outer_axis = true, .outer_mode = 2},
      {.name = "head at ninety, extend held", .outer_axis = true, .outer_mode = 2, .master = 1},
      {.name = "outer arm held, track held", .outer_axis = true, .outer_mode = 0, .oal = 0.4f, .oapo = 0.1f},
      {.name = "outer arm held, extend held", .outer_axis = true, .outer_mode = 0, .master = 1, .oal = 0.4f, .oapo = 0.1f},
      // The relative mode keeps the outer arm's angle to the world.
      {.name = "outer arm relative, track held", .outer_axis = true, .outer_mode = 3, .oal = 0.4f, .oapo = 0.1f},
      {.name = "outer arm relative, extend held", .outer_axis = true, .outer_mode = 3, .master = 1, .oal = 0.4f,
       .oapo = 0.1f},
      // A snorkel on the normal mount, with and without a view offset (which
      // its forward does not use).
      {.name = "snorkel", .ny = 0.03f, .nz = 0.04f, .snorkel = true, .view_offset = 0.05f},
      {.name = "snorkel, no view offset", .snorkel = true},
      {.name = "snorkel, keep head level, outer arm", .outer_axis = true, .outer_mode = 1, .nz = 0.04f,
       .oal = 0.4f, .oapo = 0.1f, .snorkel = true, .view_offset = 0.05f},
      {.name = "snorkel, extend held, roll axis free", .master = 1, .roll_mode = 0, .snorkel = true},
      {.name = "swan neck, track held", .sn = 0.15f},
      {.name = "swan neck, extend held", .master = 1, .sn = 0.15f},
      {.name = "strut lift", .lift_type = 2},
      {.name = "strut lift, extend held", .master = 1, .lift_type = 2},
      {.name = "keep horizon level, outer arm held", .outer_axis = true, .outer_mode = 0, .oal = 0.4f, .oapo = 0.1f, .roll_mode = 1},
      {.name = "roll axis free", .roll_mode = 0},
      {.name = "tiltfold 0, pan jump", .tiltfold = 0, .pan_jump = true},
      {.name = "tiltfold 1, pan jump", .tiltfold = 1, .pan_jump = true},
      {.name = "tiltfold 2, pan jump", .tiltfold = 2, .pan_jump = true},
      {.name = "camera mount 1", .camera_mount = 1},
      {.name = "camera mount 1, lens offsets, extend held", .master = 1, .ny = 0.05f, .nz = -0.08f, .camera_mount = 1},
      {.name = "camera mount 2, snorkel", .camera_mount = 2, .snorkel = true},
      {.name = "camera mount 2, keep head level, outer arm", .outer_axis = true, .outer_mode = 1, .oal = 0.4f, .oapo = 0.1f, .camera_mount = 2},
      {.name = "camera mount 3, lens offsets", .ny = 0.05f, .nz = -0.08f, .camera_mount = 3},
      {.name = "camera mount 3, outer arm held, extend held", .outer_axis = true, .outer_mode = 0, .master = 1, .oal = 0.4f, .oapo = 0.1f, .camera_mount = 3},
      {.name = "camera mount 4, swan neck", .sn = 0.15f, .camera_mount = 4},
      {.name = "camera mount 4, roll axis free", .roll_mode = 0, .camera_mount = 4},
      {.name = "camera mount 1, tiltfold 1, pan jump", .camera_mount = 1, .tiltfold = 1, .pan_jump = true},
      // Lifts.
      {.name = "vertical lift, head angle", .lift_type = 1, .head_angle = 10},
      {.name = "vertical lift, head angle, outer arm", .oal = 0.4f, .oapo = 0.1f, .lift_type = 1, .head_angle = 10},
      {.name = "vertical lift, extend held, head angle", .master = 1, .lift_type = 1, .head_angle = 10},
      {.name = "column lift, fixed jib", .lift_type = 0, .extend_axis = false},
      {.name = "column lift, extend", .lift_type = 0},
      {.name = "column lift, extend held", .master = 1, .lift_type = 0},
      {.name = "head angle, outer arm length", .oal = 0.4f, .oapo = 0.1f, .head_angle = 10},
      {.name = "head angle, outer arm length, extend held", .master = 1, .oal = 0.4f, .oapo = 0.1f, .head_angle = 10},
      {.name = "strut lift, ballscrew, shortening", .lift_type = 8},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    rig.set_i32(rig::kAxisOuterArm, c.outer_axis ? 4 : -1);
    rig.set_i32(rig::kOuterArmMode, c.outer_mode);
    rig.set_i32(rig::kMasterTrackExtend, c.master);
    lens.y_nodal_offset = c.ny;
    lens.z_nodal_offset = c.nz;
    lens.snorkel = c.snorkel ? 1 : 0;
    lens.view_offset = c.view_offset;
    rig.set_f32(rig::kOuterArmLength, c.oal);
    rig.set_f32(rig::kOuterArmPivotOffset, c.oapo);
    rig.set_f32(rig::kSwanNeck, c.sn);
    rig.set_i32(rig::kLiftType, c.lift_type);
    rig.set_i32(rig::kRollMode, c.roll_mode);
    rig.set_i32(rig::kCameraMount, c.camera_mount);
    rig.set_i32(kword::kTiltFold, c.tiltfold);
    rig.set_f32(rig::kHeadAngle, c.head_angle);
    rig.set_i32(rig::kAxisExtend, c.extend_axis ? 3 : -1);
    rig.set_f32(rig::kBallscrewLiftOffset, c.lift_type == 8 ? 0.1f : 0.0f);
    // Strut geometry for lift type 2.
    rig.set_f32(rig::kLiftConstant, 0.5f);
    rig.set_f32(rig::kRailRadius, 0.1f);
    rig.set_f32(rig::kStrutLengthAtZero, 0.6f);
    rig.set_f32(rig::kBackLength, 0.4f);
    for (int i = 0; i < 200; ++i) {
      const float lift = c.lift_type == 2 || c.lift_type == 8 ? uni(-0.1, 0.1)
                         : c.lift_type == 0                     ? uni(0.0, 0.3)
                         : c.lift_type == 1                     ? uni(-0.5, 0.8)
                                                                : uni(-0.6, 0.6);
      std::vector<float> axes{uni(-2, 2), lift, uni(-1.2, 1.2), uni(0, 1.5),
                              uni(-0.5, 0.5),  uni(-2.5, 2.5), uni(-0.8, 0.8), uni(-0.5, 0.5)};
      if (c.roll_mode == 1) {
        // The wanted pose keeps its horizon level.
        float fresh = 0.0f;
        axes[7] = horizonroll(axes[5], axes[6], 0, axes[1], axes[4], 0.0f, &fresh, rig, lens);
      }
      const CartPose want = forward(axes);
      // Memory from a neighbouring pose.
      rig.set_f32(kword::kLastPan, axes[5] + uni(-0.1, 0.1) + (c.pan_jump ? static_cast<float>(kPi) : 0.0f));
      rig.set_f32(kword::kLastTilt, axes[6] + uni(-0.1, 0.1));
      rig.set_f32(kword::kLastRotate, axes[2] + uni(-0.1, 0.1));
      rig.set_f32(kword::kLastRoll, axes[7] + uni(-0.1, 0.1));
      std::vector<float> solved = axes;
      // The held axis is read from the current positions; the solved ones
      // start elsewhere.
      if (c.master == 0) solved[3] = 0.0f; else solved[0] = 0.0f;
      for (std::size_t k : {1u, 2u, 5u, 6u}) solved[k] = 0.0f;
      // The relative mode holds the outer arm's angle to the world where the
      // lift and the outer arm stand now.
      if (c.outer_mode == 3) solved[1] = axes[1];
      if (c.outer_mode == 1 || c.outer_mode == 2) solved[4] = 0.0f;
      if (c.roll_mode != 0) solved[7] = 0.0f;
      float dist = 0.0f;
      ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0) << "pose " << i;
      ASSERT_TRUE(finite(solved));
      const CartPose got = forward(solved);
      for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_NEAR(got[k], want[k], rigtest::kPlaceTolerance) << "pose " << i << " camera " << k;
      }
      // The view's direction and the up direction (pan, tilt and roll judged
      // as angles between directions, so a steep view is not held to its
      // ill-conditioned pan and roll).
      ASSERT_LT(rigtest::view_angle_between(want, got), rigtest::kAngleTolerance) << "pose " << i;
      ASSERT_LT(rigtest::up_angle_between(want, got), rigtest::kAngleTolerance) << "pose " << i;
      const float view = std::hypot(want[3] - want[0], want[4] - want[1], want[5] - want[2]);
      ASSERT_NEAR(dist, view, 1e-4) << "pose " << i;
      // The same pose solved again from where the first answer left the rig
      // gives the same axes: nothing creeps from one tick to the next.
      std::vector<float> again = solved;
      ASSERT_EQ(invkine(want, dist, again, 3.0f, rig, lens), 0) << "pose " << i;
      for (std::size_t k = 0; k < again.size(); ++k) ASSERT_NEAR(again[k], solved[k], 1e-5) << "pose " << i << " axis " << k;
      if (!c.pan_jump) {
        ASSERT_NEAR(solved[5], axes[5], 1e-3) << "pose " << i;
        ASSERT_NEAR(solved[6], axes[6], 1e-3) << "pose " << i;
        // A mounted camera's roll is the head's own, found from the view.
        if (c.camera_mount != 0) {
          ASSERT_NEAR(std::remainder(solved[7] - axes[7], 2 * kPi), 0.0, 1e-3) << "pose " << i;
        }
      }
      ASSERT_NEAR(solved[1], axes[1], 1e-3) << "pose " << i;
    }
  }
}

}  // namespace
}  // namespace tavix::root

namespace tavix::root {
namespace {

CartPose looking(Vec3 camera, Vec3 target) {
  CartPose p{};
  p[0] = static_cast<float>(camera.x);
  p[1] = static_cast<float>(camera.y);
  p[2] = static_cast<float>(camera.z);
  p[3] = static_cast<float>(target.x);
  p[4] = static_cast<float>(target.y);
  p[5] = static_cast<float>(target.z);
  p[9] = p[0];
  p[10] = p[1];
  p[11] = p[2] + 1.0f;
  return p;
}

TEST_F(ArmRigTest, UnreachableAndSingularPoses) {
  struct Case {
    const char* name;
    CartPose pose;
    int outer_mode;
    int master;
    float ny;
    int status;
    int mount = 0;
  };
  const Case cases[] = {
      {"camera on the target", looking({3, 0, 1}, {3, 0, 1}), 0, 0, 0, 18},
      {"vertical view with a side offset", looking({3, 0, 1}, {3, 0, -2}), 0, 0, 0.05f, 18},
      {"mounted camera, up point along the view", looking({3, 0, 1}, {3, 0, 4}), 0, 0, 0, 18, 1},
      {"mounted camera on the target", looking({3, 0, 1}, {3, 0, 1}), 0, 0, 0, 18, 3},
      {"keep level, extend held, far above", looking({3, 0, 40}, {6, 0, 40}), 1, 1, 0, 18},
      {"head at ninety, extend held, far below", looking({3, 0, -40}, {6, 0, -40}), 2, 1, 0, 18},
      // A pivot beside the track beyond the arm's reach: a quarter turn of
      // rotate would leave the camera short, so the pose is refused.
      {"no outer arm, extend held, beside beyond reach", looking({0, 30, 1}, {0, 33, 1}), 0, 1, 0, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.set_i32(rig::kAxisOuterArm, c.outer_mode == 0 ? -1 : 4);
    rig.set_i32(rig::kOuterArmMode, c.outer_mode);
    rig.set_i32(rig::kMasterTrackExtend, c.master);
    lens.y_nodal_offset = c.ny;
    rig.set_i32(rig::kCameraMount, c.mount);
    rig.set_f32(kword::kLastPan, 0.25f);
    const Rigdata before = rig;
    std::vector<float> axes{0.5f, 0.1f, 0.2f, 0.3f, 0.0f, 0.4f, 0.1f, 0.0f};
    const std::vector<float> start = axes;
    float dist = 1.0f;
    EXPECT_EQ(invkine(c.pose, dist, axes, 3.0f, rig, lens), c.status);
    EXPECT_TRUE(finite(axes));
    EXPECT_TRUE(std::isfinite(dist));
    EXPECT_EQ(axes, start);
    EXPECT_EQ(rig.words, before.words);
  }
}

TEST_F(ArmRigTest, RotateStaysBehindTheTrackWhenItWorksThere) {
  rig.set_i32(rig::kMasterTrackExtend, 1);
  rig.set_f32(kword::kLastRotate, static_cast<float>(150.0 * kPi / 180.0));
  std::vector<float> axes{0, 0, 0, 0.5f, 0, 0, 0, 0};
  float dist = 0.0f;
  ASSERT_EQ(invkine(looking({0.5, 1.5, 1.2}, {0.5, 4, 1.2}), dist, axes, 3.0f, rig, lens), 0);
  EXPECT_GT(axes[2], kPi / 2);
}

// Tracking the head only (style 3) keeps the arm where it stands and aims
// the head; a mounted camera's roll comes from the pose's up point, not from
// the upright a normally mounted head keeps.
TEST_F(ArmRigTest, TrackingTheHeadOnlyKeepsAMountedCamerasRoll) {
  rig.set_i32(rig::kTrackingStyle, 3);
  for (const int mount : {1, 2, 3}) {
    SCOPED_TRACE(mount);
    rig.set_i32(rig::kCameraMount, mount);
    const std::vector<float> axes{0.5f, 0.2f, 0.3f, 0.4f, 0, 0.6f, 0.25f, 0.35f};
    rig.set_f32(kword::kLastPan, axes[5]);
    rig.set_f32(kword::kLastTilt, axes[6]);
    rig.set_f32(kword::kLastRoll, axes[7]);
    const CartPose want = forward(axes);
    std::vector<float> solved = axes;
    for (std::size_t k : {5u, 6u, 7u}) solved[k] = 0.0f;
    float dist = 0.0f;
    ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
    for (std::size_t k : {0u, 1u, 2u, 3u}) EXPECT_EQ(solved[k], axes[k]);
    for (std::size_t k : {5u, 6u, 7u}) EXPECT_NEAR(solved[k], axes[k], 1e-4) << k;
  }
}

TEST_F(ArmRigTest, AMountedCameraRollingWhenTiltingTakesTheTiltOffTheRoll) {
  // The head solver takes the tilt off the roll for a camera that rolls when
  // tilting; the arm rig's forward model has no such word, so the roll axis
  // comes back short by the tilt.
  rig.set_i32(rig::kCameraMount, 2);
  rig.set_i32(rig::kCameraRollsWhenTilting, 1);
  const std::vector<float> axes{0.5f, 0.2f, 0.3f, 0.4f, 0, 0.6f, 0.25f, 0.1f};
  const CartPose want = forward(axes);
  std::vector<float> solved = axes;
  float dist = 0.0f;
  ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  EXPECT_NEAR(solved[5], axes[5], 1e-4);
  EXPECT_NEAR(solved[6], axes[6], 1e-4);
  EXPECT_NEAR(solved[7], axes[7] - axes[6], 1e-4);
}

}  // namespace
}  // namespace tavix::root
