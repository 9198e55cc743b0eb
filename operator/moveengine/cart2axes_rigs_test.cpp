// The move engine's conversion of Cartesian values with the rig models the
// programs install: what a model works out or sets in the rig record goes
// into the engine's working copy, never into the stored setup.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/blank.h"
#include "operator/moveengine/cart2axes.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"

namespace tavix::engine {
namespace {

class Cart2AxesRigsTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    root::reset_kinematic_models();
    root::install_kinematic_models();
    forget_kinematic_memory();
    Rigdata& r = host.rig;
    r.set_i32(rig::kModel, 10);
    for (std::size_t i = 0; i < 6; ++i) r.set_i32(rig::kAxisStrut1 + i, static_cast<int>(i));
    r.set_i32(rig::kAxisRotateUnder, -1);
    r.set_i32(rig::kAxisRotateOver, -1);
    r.set_f32(148, 1.1f);   // top height at zero
    r.set_f32(149, 0.9f);   // strut length at zero
    r.set_f32(150, 0.12f);  // base knuckle gaps a, b
    r.set_f32(151, 0.9f);
    r.set_f32(152, 0.1f);   // top knuckle gaps c, d
    r.set_f32(153, 0.5f);
    r.set_f32(154, 0.2f);   // base height to pivot
    r.set_f32(155, 0.15f);  // top height from pivot
  }
  void TearDown() override {
    root::reset_kinematic_models();
    JobTest::TearDown();
  }
};

TEST_F(Cart2AxesRigsTest, HomePoseGivesTheStrutLengthsOfTheKnuckleGaps) {
  // Home: the camera at the top's height, looking along x.
  CartValues cart{};
  cart[2] = 1.1f;
  cart[3] = 2.0f;
  cart[5] = 1.1f;
  std::array<float, kAxes> table{};
  float distance = 1.0f;
  ASSERT_EQ(engine_invkine(cart, distance, table, 0.0f), 0);
  // The test's own joints: base joint 0 at (xb, a/2), top joint 0 the top's
  // joint 2 at (xt, c/2) turned by two thirds of a turn; both at the pivot
  // height, the top raised by the top's height less its pivot and the base's.
  const double a = 0.12, b = 0.9, c = 0.1, d = 0.5;
  const double xb = (b / 2 + a) * 2 / std::sqrt(3.0) - a * std::sqrt(3.0) / 2;
  const double xt = -((d / 2 + c) * 2 / std::sqrt(3.0) - c * std::sqrt(3.0) / 2);
  const double turn = 4 * std::numbers::pi / 3;
  const double jx = xt * std::cos(turn) - c / 2 * std::sin(turn), jy = xt * std::sin(turn) + c / 2 * std::cos(turn);
  const double strut = std::sqrt((jx - xb) * (jx - xb) + (jy - a / 2) * (jy - a / 2) + std::pow(1.1 - 0.15 - 0.2, 2)) - 0.9;
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(table[i], strut, 1e-5) << "strut " << i;
  EXPECT_EQ(distance, 2.0f);
  // The stored record is left without joint points.
  EXPECT_EQ(host.rig.f32(61), 0.0f);
}

// The robot sets its forearm into the shared transforms' words as it solves:
// the stored setup keeps its own.
TEST_F(Cart2AxesRigsTest, RobotForearmWordsStayInTheWorkingCopy) {
  Rigdata& r = host.rig;
  r = Rigdata{};
  r.set_i32(rig::kModel, 11);
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) r.set_i32(slot, -1);
  r.set_i32(rig::kAxisMMPan, -1);
  const std::size_t roles[] = {rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm, rig::kAxisPan, rig::kAxisTilt};
  for (std::size_t k = 0; k < std::size(roles); ++k) r.set_i32(roles[k], static_cast<int>(k));
  r.set_f32(root::kword::kArm1Length, 1.0f);
  r.set_f32(root::kword::kArm2Length, 0.9f);
  r.set_f32(rig::kOuterArmLength, 3.0f);
  r.set_f32(rig::kOuterArmPivotOffset, 0.4f);
  forget_kinematic_memory();
  CartValues cart{};
  cart[0] = 1.2f;
  cart[2] = 0.5f;
  cart[3] = 4.0f;
  cart[5] = 0.5f;
  std::array<float, kAxes> table{};
  float distance = 1.0f;
  ASSERT_EQ(engine_invkine(cart, distance, table, 0.0f), 0);
  EXPECT_TRUE(std::isfinite(table[1]));
  EXPECT_EQ(r.f32(rig::kOuterArmLength), 3.0f);
  EXPECT_EQ(r.f32(rig::kOuterArmPivotOffset), 0.4f);
}

// An orthogonal rig's head at pan 120 / tilt -10 shows the view it shows at
// pan -60 / tilt -170 over the top: with the pan axis limited to 90 degrees
// the engine's inverse takes the way inside the limit.
TEST_F(Cart2AxesRigsTest, TheHeadTakesItsWayToTheViewInsideThePanAxisLimits) {
  Rigdata& r = host.rig;
  r = Rigdata{};
  r.set_i32(rig::kModel, 3);
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) r.set_i32(slot, -1);
  r.set_i32(rig::kAxisMMPan, -1);
  r.set_i32(rig::kCartIndex3Axis, -1);
  const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisLateral, rig::kAxisPan, rig::kAxisTilt};
  for (std::size_t k = 0; k < std::size(roles); ++k) r.set_i32(roles[k], static_cast<int>(k));
  const float deg = static_cast<float>(std::numbers::pi / 180);
  r.set_f32(root::kword::kLastPan, 100 * deg);
  r.set_f32(root::kword::kLastTilt, -10 * deg);
  host.axes.resize(kAxes);
  for (Axisdata& a : host.axes) {
    a.display_scale = a.internal_scale = 1.0f;
    a.min_limit = a.max_limit = blank_float();
  }
  forget_kinematic_memory();
  std::array<float, kAxes> at{};
  at[0] = 1.0f;
  at[1] = 0.5f;
  at[3] = 120 * deg;
  at[4] = -10 * deg;
  CartValues cart{};
  ASSERT_EQ(engine_axisxyz(at, 3.0f, 0.0f, cart), 0);

  auto solve = [&] {
    forget_kinematic_memory();
    std::array<float, kAxes> table{};
    table[3] = 100 * deg;
    float distance = 3.0f;
    EXPECT_EQ(engine_invkine(cart, distance, table, 0.0f), 0);
    return table;
  };
  std::array<float, kAxes> t = solve();
  EXPECT_NEAR(t[3], 120 * deg, 1e-5) << "no limits: the way nearest the pan";
  EXPECT_NEAR(t[4], -10 * deg, 1e-5);
  host.axes[3].min_limit = -180.0f * deg;
  host.axes[3].max_limit = 90.0f * deg;
  t = solve();
  EXPECT_NEAR(t[3], -60 * deg, 1e-5) << "the pan's limit turns the head over the top";
  EXPECT_NEAR(t[4], -170 * deg, 1e-5);
  CartValues back{};
  ASSERT_EQ(engine_axisxyz(t, 3.0f, 0.0f, back), 0);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(back[k], cart[k], 1e-5) << "value " << k;
}

}  // namespace
}  // namespace tavix::engine
