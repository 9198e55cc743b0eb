#include "root/curves/kinematics_xform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"

namespace tavix::root {
namespace {

constexpr double kPi = std::numbers::pi;

class TransformTest : public testing::CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  }
  Rigdata rig;
  Lensdata lens;
};

void expect_near(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST_F(TransformTest, HeadTransformsPlaceTheLensOffsets) {
  lens.x_nodal_offset = 0.3f;
  lens.y_nodal_offset = -0.1f;
  lens.z_nodal_offset = 0.05f;
  expect_near(headxform_zyz(0, 0, 0, lens).apply(Vec3{}), {0.3f, -0.1f, 0.05f});
  // Rx(-c) turns (0, Y, Z) about x.
  const double c = 0.4;
  expect_near(headxform_pantilt_offsets(0, 0, c, lens).apply(Vec3{}),
              {0.0, -0.1f * std::cos(c) + 0.05f * std::sin(c), 0.1f * std::sin(c) + 0.05f * std::cos(c)});
  // Ry(-t) raises the x axis by t; Rz(a) turns it left.
  expect_near(headxform_pantilt(0, 0.5).apply(Vec3{1, 0, 0}), {std::cos(0.5), 0, std::sin(0.5)});
  expect_near(headxform_zyx(kPi / 2, 0, 0).apply(Vec3{1, 0, 0}), {0, 1, 0});
  // The pan-tilt rotation and its undoing cancel.
  expect_near(xform_unpantilt(0.7, -0.3).apply(headxform_pantilt(0.7, -0.3).apply(Vec3{1, 2, 3})), {1, 2, 3});
}

TEST_F(TransformTest, ArmAtZeroAnglesEndsAtItsOffsets) {
  rig.set_f32(rig::kLiftPivotOffset, 0.3f);
  rig.set_f32(rig::kSwanNeck, 0.2f);
  rig.set_f32(rig::kPanInFrontOfHeadPivot, 0.05f);
  rig.set_f32(kword::kArm2Offset, 0.07f);
  rig.set_f32(rig::kOuterArmPivotOffset, 0.11f);
  rig.set_f32(rig::kOuterArmLength, 0.4f);
  const double a = 1.5, e = 2.0, g = 0.25;
  expect_near(armxform_arm(a, 0, 0, e, 0, g, rig).apply(Vec3{}),
              {a + 0.3f + 0.2f + e + 0.05f, 0.07f, 0.11f - 0.4f + g}, 1e-6);
  // The inverse form maps that end back to the head frame's origin (it
  // leaves out the pan in front and the arm-2 offset, so those are 0 here).
  rig.set_f32(rig::kPanInFrontOfHeadPivot, 0.0f);
  rig.set_f32(kword::kArm2Offset, 0.0f);
  // With and without a swan neck (whose form takes the head's pitch to the
  // horizontal), and with a column's residual height on a pitched head.
  rig.set_i32(rig::kLiftType, 1);
  for (double sn : {0.0, 0.2}) {
    rig.set_f32(rig::kSwanNeck, static_cast<float>(sn));
    for (double theta : {0.0, 0.3, -0.4}) {
      for (double height : {0.0, 0.6}) {
        SCOPED_TRACE(::testing::Message() << "swan neck " << sn << " arm " << theta << " column " << height);
        const Xform fwd = armxform_arm(a, 0.6, theta, e, 0.2, height, rig);
        const Xform inv = armxform_inv_arm(a, 0.6, theta, e, sn != 0.0 ? theta + 0.2 : 0.2, height, rig);
        expect_near(inv.apply(fwd.apply(Vec3{0.1, 0.2, 0.3})), {0.1, 0.2, 0.3}, 1e-6);
      }
    }
  }
}

TEST_F(TransformTest, DirectionAngles) {
  double p = 1, t = 1, r = 1;
  dirangles({0, 0, 1}, {1, 0, 0}, p, t, r);
  EXPECT_DOUBLE_EQ(p, 0.0);
  EXPECT_DOUBLE_EQ(t, kPi / 2);
  dirangles({1, 1, 0}, {0, 0, 1}, p, t, r);
  EXPECT_NEAR(p, kPi / 4, 1e-12);
  EXPECT_NEAR(t, 0.0, 1e-12);
  EXPECT_NEAR(r, 0.0, 1e-12);
}

TEST_F(TransformTest, HeadPointLiesBehindTheLens) {
  lens.x_nodal_offset = 0.2f;
  HeadPoint hp = headpoint({1, 0, 0}, {5, 0, 0}, {1, 0, 1}, 1, 0, lens, rig);
  ASSERT_TRUE(hp.ok);
  EXPECT_DOUBLE_EQ(hp.dist, 4.0);
  expect_near(hp.point, {1.0 - 0.2f, 0, 0}, 1e-6);
  // Side offsets need a side: a horizontal view has one, a vertical one not.
  lens.y_nodal_offset = 0.1f;
  hp = headpoint({0, 0, 0}, {3, 0, 0}, {0, 0, 1}, 1, 0, lens, rig);
  ASSERT_TRUE(hp.ok);
  expect_near(hp.point, {-0.2f, -0.1f, 0}, 1e-6);
  EXPECT_FALSE(headpoint({0, 0, 0}, {0, 0, -3}, {1, 0, 0}, 1, 0, lens, rig).ok);
  // Camera on the target has no direction.
  EXPECT_FALSE(headpoint({1, 1, 1}, {1, 1, 1}, {1, 1, 2}, 1, 0, lens, rig).ok);
}

// The view direction of a pan and tilt.
Vec3 aim(double pan, double tilt) {
  return {std::cos(tilt) * std::cos(pan), std::cos(tilt) * std::sin(pan), std::sin(tilt)};
}

TEST_F(TransformTest, HeadAnglesTurnTheShortWayAndKeepTheView) {
  rig.set_i32(rig::kRollMode, 0);
  rig.set_f32(kword::kLastPan, 0.0f);
  rig.set_f32(kword::kLastRoll, 0.0f);
  const Vec3 target{-3, 0.1, 1};
  const double len = std::sqrt(9 + 0.01 + 1);
  const Vec3 want{target.x / len, target.y / len, target.z / len};
  struct Case {
    int fold;
    float last_tilt;
    bool over_the_top;  // pan stays within a quarter turn of the last pan
  };
  for (const Case c : {Case{0, -2.9f, true}, Case{0, 0.2f, false}, Case{1, 0.2f, true}, Case{2, 0.2f, false},
                       Case{2, -2.9f, true}}) {
    SCOPED_TRACE(::testing::Message() << "tiltfold " << c.fold << " last tilt " << c.last_tilt);
    rig.set_i32(kword::kTiltFold, c.fold);
    rig.set_f32(kword::kLastTilt, c.last_tilt);
    double pan = 0, tilt = 0, roll = 0.3;
    ASSERT_TRUE(headangles({}, target, {0, 0, 1}, pan, tilt, roll, 0, 0, rig, lens));
    expect_near(aim(pan, tilt), want, 1e-6);
    EXPECT_EQ(std::fabs(pan) < kPi / 2, c.over_the_top);
    EXPECT_DOUBLE_EQ(roll, 0.3f);  // roll mode 0 keeps the roll it is given
  }
  // With the flip inhibited and no override, pan goes the long way.
  rig.set_i32(kword::kTiltFold, 0);
  rig.set_f32(kword::kLastTilt, -2.9f);
  rig.set_i32(kword::kFlipInhibit, 1);
  double pan = 0, tilt = 0, roll = 0;
  ASSERT_TRUE(headangles({}, target, {0, 0, 1}, pan, tilt, roll, 0, 0, rig, lens));
  EXPECT_GT(std::fabs(pan), kPi / 2);
  EXPECT_FALSE(headangles({}, {}, {0, 0, 1}, pan, tilt, roll, 0, 0, rig, lens));
}

TEST_F(TransformTest, LookBackIsTakenFromTheCaller) {
  CartPose pose{};
  pose[pose::kCamera + 2] = 1.0f;
  pose[pose::kTarget] = 2.0f;
  pose[pose::kTarget + 2] = 1.5f;
  pose[pose::kUp + 2] = 0.5f;  // up point below the camera
  rig.set_i32(rig::kHorizonMode, 3);
  viewangles(pose, rig, lens, false, 0);
  EXPECT_NEAR(pose[pose::kPan], 0.0f, 1e-6);
  EXPECT_NEAR(pose[pose::kTilt], std::atan2(0.5, 2.0), 1e-6);
  viewangles(pose, rig, lens, false, 1);
  EXPECT_NEAR(std::fabs(pose[pose::kPan]), kPi, 1e-6);
  EXPECT_NEAR(pose[pose::kTilt], std::asin(0.5 / -2.0), 1e-6);
  // A look back straight down has no horizontal run: tilt 0, not NaN.
  pose[pose::kTarget] = 0.0f;
  viewangles(pose, rig, lens, false, 1);
  EXPECT_EQ(pose[pose::kTilt], 0.0f);
}

}  // namespace
}  // namespace tavix::root
