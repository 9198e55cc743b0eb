#include "root/curves/kinematics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"

namespace tavix::root {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class KinematicsTest : public testing::CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    reset_kinematic_models();
    for (std::size_t i = 0; i < Rigdata::kFieldCount; ++i) rig.set_i32(i, 0);
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kCartIndex3Axis, -1);
    for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, -1);
  }
  void TearDown() override {
    reset_kinematic_models();
    CurveTest::TearDown();
  }
  bool logged(const std::string& text) const {
    for (const auto& l : lines()) {
      if (l == text) return true;
    }
    return false;
  }
  Rigdata rig;
  Lensdata lens;
};

// A model that records the lens's nodal offsets it was called with and
// writes a recognisable pose and axis values.
struct Seen {
  float y = -1, z = -1;
  int calls = 0;
};
Seen g_seen;

int probe_forward(std::span<const float> axes, float td, float roll, CartPose& out, Rigdata&,
                  const Lensdata& lens) {
  g_seen = {lens.y_nodal_offset, lens.z_nodal_offset, g_seen.calls + 1};
  out[0] = axes.empty() ? 0.0f : axes[0];
  out[3] = td;
  out[8] = roll;
  return 0;
}
int probe_inverse(const CartPose& wanted, float& td, std::span<float> axes, float, Rigdata&,
                  const Lensdata& lens) {
  g_seen = {lens.y_nodal_offset, lens.z_nodal_offset, g_seen.calls + 1};
  if (!axes.empty()) axes[0] = wanted[0];
  td = 7.0f;
  return 0;
}

TEST_F(KinematicsTest, RigWithoutAModelAnswers22AndWritesNothing) {
  static int raised = 0;
  raised = 0;
  set_kinematics_reply_status([](int s) { raised = s; });
  CartPose p;
  p.fill(5.0f);
  std::vector<float> axes(4, 3.0f);
  float td = 2.0f;
  // -1 (no model), one past the table, and a model whose routines are not built yet.
  for (int model : {-1, 13, 4}) {
    SCOPED_TRACE(model);
    clear_lines();
    rig.set_i32(rig::kModel, model);
    EXPECT_EQ(fwdkine(axes, 1.0f, 0.0f, p, rig, lens), kKinematicsNoModel);
    EXPECT_TRUE(logged("Z: No kinematic model defined.\n"));
    EXPECT_EQ(invkine(p, td, axes, 0.0f, rig, lens), kKinematicsNoModel);
    EXPECT_TRUE(logged("Z: No kinematics model defined \n"));
    EXPECT_EQ(raised, kKinematicsNoModel);
    for (float v : p) EXPECT_EQ(v, 5.0f);
    for (float v : axes) EXPECT_EQ(v, 3.0f);
    EXPECT_EQ(td, 2.0f);
  }
}

TEST_F(KinematicsTest, DispatchReachesTheInstalledModel) {
  set_kinematic_model(2, {probe_forward, single_head_inverse<probe_inverse>});
  rig.set_i32(rig::kModel, 2);
  std::vector<float> axes = {1.5f, 0.0f};
  CartPose p{};
  ASSERT_EQ(fwdkine(axes, 4.0f, 0.25f, p, rig, lens), 0);
  EXPECT_EQ(p[0], 1.5f);
  EXPECT_EQ(p[3], 4.0f);
  EXPECT_EQ(p[8], 0.25f);
  p[0] = 9.0f;
  float td = 0.0f;
  ASSERT_EQ(invkine(p, td, axes, 0.0f, rig, lens), 0);
  EXPECT_EQ(axes[0], 9.0f);
  EXPECT_EQ(td, 7.0f);
  EXPECT_EQ(set_kinematic_model(14, {probe_forward, single_head_inverse<probe_inverse>}).forward, nullptr);
}

TEST_F(KinematicsTest, NodalOffsetsAreDroppedForTheCallOnlyWhenTheyDoNotApply) {
  set_kinematic_model(1, {probe_forward, single_head_inverse<probe_inverse>});
  lens.y_nodal_offset = 0.1f;
  lens.z_nodal_offset = 0.2f;
  std::vector<float> axes(8, 0.0f);
  CartPose p{};
  struct Case {
    int model, tracking_style, outer_arm_axis, roll_axis, outer_arm_mode, roll_mode;
    bool offsets_used;
  };
  const Case cases[] = {
      {1, 0, -1, -1, 0, 0, true},
      {1, 3, -1, -1, 0, 0, false},  // tracking style 3 ignores lens offsets
      {1, 0, 4, 7, 0, 0, false},    // outer arm and roll, outer arm free
      {1, 0, 4, 7, 1, 0, true},     // ... head kept level
      {1, 0, 4, 7, 0, 2, true},     // a roll mode always uses them
  };
  for (const Case& c : cases) {
    rig.set_i32(rig::kModel, c.model);
    rig.set_i32(rig::kTrackingStyle, c.tracking_style);
    rig.set_i32(rig::kAxisOuterArm, c.outer_arm_axis);
    rig.set_i32(rig::kAxisRoll, c.roll_axis);
    rig.set_i32(rig::kOuterArmMode, c.outer_arm_mode);
    rig.set_i32(rig::kRollMode, c.roll_mode);
    ASSERT_EQ(fwdkine(axes, 1.0f, 0.0f, p, rig, lens), 0);
    EXPECT_EQ(g_seen.y != 0.0f, c.offsets_used) << c.tracking_style << c.outer_arm_mode;
    EXPECT_EQ(g_seen.z != 0.0f, c.offsets_used);
    EXPECT_EQ(lens.y_nodal_offset, 0.1f);
    EXPECT_EQ(lens.z_nodal_offset, 0.2f);
  }
  rig.set_i32(rig::kModel, 8);
  rig.set_f32(rig::kHeadAngle, 0.5f);
  EXPECT_FALSE(uselensoffsets(rig, 0, 0));
  rig.set_f32(rig::kHeadAngle, 0.0f);
  EXPECT_TRUE(uselensoffsets(rig, 0, 0));
}

TEST_F(KinematicsTest, UnwrappingKeepsCountingPastHalfATurn) {
  EXPECT_NEAR(largeangle(0.1f, 6.3f), 0.1f + 2 * kPi, 1e-5);
  EXPECT_NEAR(largeangle(-6.0f, 0.2f), -6.0f + 2 * kPi, 1e-5);
  EXPECT_EQ(largeangle(2.0f, 0.0f), 2.0f);  // within 3/2 pi: left alone
  EXPECT_NEAR(largishangle(2.0f, -2.0f), 2.0f - 2 * kPi, 1e-5);
  EXPECT_NEAR(largestangle(0.0f, 12.6f), 4 * kPi, 1e-4);
  EXPECT_EQ(largeangle(1.0f, blank_float()), 1.0f);
  EXPECT_EQ(largestangle(1.0f, blank_float()), 1.0f);
  EXPECT_FALSE(lines().empty());  // the blank previous value is logged by largestangle
  clear_lines();
  // Far beyond 50 turns: logged, and the value moved 50 turns.
  EXPECT_NEAR(largeangle(0.0f, 400.0f), 50 * 6.2831855f, 1e-2);
  EXPECT_TRUE(logged("Large angle loop error - INput 0.000, last was 400.000\n"));
}

struct LiftCase {
  int type;
  float lift;
};

TEST_F(KinematicsTest, LiftModelsInvertBackToTheirLiftPosition) {
  rig.set_f32(rig::kLiftConstant, 0.4f);
  rig.set_f32(rig::kRailRadius, 0.1f);
  rig.set_f32(rig::kStrutLengthAtZero, 0.6f);
  rig.set_f32(rig::kKinkAngle, 0.05f);
  rig.set_f32(rig::kJibLength, 1.5f);
  rig.set_f32(rig::kBackLength, 0.5f);
  rig.set_f32(rig::kDollySubArmLength, 0.3f);
  // Types whose inverse takes the arm angle.
  for (const LiftCase c : {LiftCase{2, 0.05f}, LiftCase{4, -0.03f}, LiftCase{8, 0.04f}, LiftCase{6, 0.05f},
                           LiftCase{3, 0.3f}}) {
    SCOPED_TRACE(c.type);
    rig.set_i32(rig::kLiftType, c.type);
    float l = c.lift;
    float angle = liftmodel(l, nullptr, rig);
    ASSERT_TRUE(std::isfinite(angle));
    EXPECT_EQ(l, 0.0f);
    EXPECT_NEAR(liftinverse(angle, 0.0f, rig), c.lift, 2e-4);
  }
  // The ballscrew forms of a lengthening and a shortening strut: each keeps
  // its travel's sign.
  rig.set_f32(rig::kBallscrewLiftOffset, 0.1f);
  for (const LiftCase c : {LiftCase{2, 0.05f}, LiftCase{8, 0.04f}, LiftCase{8, -0.03f}}) {
    SCOPED_TRACE(c.type);
    rig.set_i32(rig::kLiftType, c.type);
    float l = c.lift;
    float angle = liftmodel(l, nullptr, rig);
    EXPECT_NEAR(liftinverse(angle, 0.0f, rig), c.lift, 2e-4);
  }
}

TEST_F(KinematicsTest, ColumnLiftInverseFindsAReachableHeight) {
  rig.set_i32(rig::kLiftType, 0);
  rig.set_f32(rig::kLiftConstant, 0.5f);
  rig.set_f32(rig::kRailRadius, 0.1f);
  rig.set_f32(rig::kStrutLengthAtZero, 0.6f);
  rig.set_f32(rig::kBackLength, 0.4f);
  rig.set_f32(rig::kJibLength, 1.0f);
  float angle = 0.0f;
  const float l = liftinverse(angle, 0.6f, rig);
  EXPECT_FALSE(logged("Over iteration on calc panther lift\n"));
  float check = l;
  const float a = liftmodel(check, nullptr, rig);
  EXPECT_NEAR(l + 1.0f * std::sin(a), 0.6f, 1e-6);
  EXPECT_EQ(angle, a);
  // A height the search cannot settle on (here one without a number) answers
  // no number, and says so.
  const float none = liftinverse(angle, std::numeric_limits<float>::quiet_NaN(), rig);
  EXPECT_TRUE(std::isnan(none) && std::isnan(angle));
  EXPECT_TRUE(logged("Over iteration on calc panther lift\n"));
}

TEST_F(KinematicsTest, LiftEdgesGiveFiniteAnswers) {
  // Dolly sub-arm: a height above its reach gives a quarter turn of arm.
  rig.set_i32(rig::kLiftType, 7);
  rig.set_f32(rig::kJibLength, 1.0f);
  rig.set_f32(rig::kDollySubArmLength, 0.5f);
  float angle = 0.0f;
  EXPECT_FLOAT_EQ(liftinverse(angle, 2.0f, rig), kPi);
  EXPECT_FLOAT_EQ(angle, kPi / 2);
  float l = 1.0f, disp = 9.0f;
  EXPECT_FLOAT_EQ(liftmodel(l, &disp, rig), 0.5f);
  EXPECT_FLOAT_EQ(l, 0.5f * std::sin(0.5f));
  EXPECT_FLOAT_EQ(disp, 0.5f * (1 - std::cos(0.5f)));
  // Out of reach: the cosine is clamped, no NaN; all-zero geometry as well.
  rig.set_i32(rig::kLiftType, 2);
  rig.set_f32(rig::kStrutLengthAtZero, 100.0f);
  l = 0.0f;
  EXPECT_TRUE(std::isfinite(liftmodel(l, nullptr, rig)));
  for (int type = 0; type <= 8; ++type) {
    Rigdata zero;
    zero.set_i32(rig::kLiftType, type);
    float z = 0.0f, a = 0.0f;
    EXPECT_TRUE(std::isfinite(liftmodel(z, nullptr, zero))) << type;
    EXPECT_TRUE(std::isfinite(liftinverse(a, 0.0f, zero))) << type;
  }
  // Unknown lift types.
  rig.set_i32(rig::kLiftType, 9);
  l = 0.3f;
  EXPECT_EQ(liftmodel(l, nullptr, rig), 0.0f);
  EXPECT_EQ(l, 0.3f);
  EXPECT_TRUE(logged("Z: invalid lift type model\n"));
  EXPECT_EQ(liftinverse(angle, 1.0f, rig), 0.0f);
  EXPECT_TRUE(logged("Z: Invalid lift flag 9 \n"));
}

TEST_F(KinematicsTest, AxisToCartesianIndexByRoleAndMode) {
  rig.set_i32(rig::kModel, 1);
  rig.set_i32(rig::kAxisTrack, 0);
  rig.set_i32(rig::kAxisLift, 1);
  rig.set_i32(rig::kAxisRotate, 2);
  rig.set_i32(rig::kAxisExtend, 3);
  rig.set_i32(rig::kAxisPan, 4);
  rig.set_i32(rig::kAxisTilt, 5);
  rig.set_i32(rig::kAxisRoll, 6);
  rig.set_i32(rig::kCartIndex3Axis, 7);
  rig.set_i32(rig::kMasterTrackExtend, 0);
  struct Case {
    int axis, mode, want;  // want -1: no match
  };
  const Case cases[] = {
      {4, 1, 4}, {4, 3, 6}, {5, 1, 5}, {5, 3, 7}, {1, 1, 2},
      {3, 1, 0},   // extend is the master of horizontal travel
      {0, 1, -1},  // the track is not
      {2, 1, 1},   // rotate, no lateral axis
      {7, 1, 3}, {7, 2, -1},  // locked modes leave index 3 alone
      {6, 1, -1},             // roll only with a camera mount or roll mode 3
      {4, 0, -1},             // mode 0: nothing
      {-1, 1, -1},
  };
  for (const Case& c : cases) {
    std::int16_t a = static_cast<std::int16_t>(c.axis);
    const bool hit = axis2cart(a, rig, c.mode);
    EXPECT_EQ(hit, c.want >= 0) << c.axis << " mode " << c.mode;
    if (hit) {
      EXPECT_EQ(a, c.want) << c.axis << " mode " << c.mode;
    }
  }
  rig.set_i32(rig::kMasterTrackExtend, 1);
  std::int16_t a = 0;
  EXPECT_TRUE(axis2cart(a, rig, 1));
  EXPECT_EQ(a, 0);
  rig.set_i32(rig::kRollMode, 3);
  a = 6;
  EXPECT_TRUE(axis2cart(a, rig, 1));
  EXPECT_EQ(a, 8);
  // Hexapod: struts map to position and angle values.
  rig.set_i32(rig::kModel, 10);
  rig.set_i32(rig::kAxisStrut1 + 4, 11);
  a = 11;
  EXPECT_TRUE(axis2cart(a, rig, 1));
  EXPECT_EQ(a, 7);
}

}  // namespace
}  // namespace tavix::root
