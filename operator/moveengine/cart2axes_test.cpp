#include "operator/moveengine/cart2axes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::engine {
namespace {

// An orthogonal rig: axis 1 carries the camera along x, axis 2 along y; the
// target distance is the camera-to-target length.
int ortho_inverse(const root::CartPose& p, float& td, std::span<float> axes, float, Rigdata&, const Lensdata&) {
  axes[1] = p[0];
  axes[2] = p[1];
  td = std::hypot(p[3] - p[0], p[4] - p[1], p[5] - p[2]);
  return 0;
}

class Cart2AxesTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    root::reset_kinematic_models();
    root::set_kinematic_model(3, {nullptr, root::single_head_inverse<ortho_inverse>});
    host.rig.set_i32(rig::kModel, 3);
    host.axes[1].type = 4;  // target tracking
    host.axes[1].internal_scale = 0.5f;
    host.axes[2].type = 5;  // master
    for (int a = 0; a < kAxes; ++a) job.positions[a] = 0.0f;
    move_state().jobflags[kFlagTargetTracking] = 1;
  }
  void TearDown() override {
    root::reset_kinematic_models();
    JobTest::TearDown();
  }
  // Waypoint i: camera at (i, 2i, 0), target 3 m ahead along x.
  void fill_carts() {
    int i = 0;
    for (wayp* w = move_state().firstwayp; w != nullptr; w = w->next, ++i) {
      const float x = static_cast<float>(i);
      const float vals[6] = {x, 2 * x, 0, x + 3, 2 * x, 0};
      for (int k = 0; k < 6; ++k) w->cart[static_cast<std::size_t>(k)] = vals[k];
      w->target = 1.0f;
    }
  }
};

TEST_F(Cart2AxesTest, SolvesTrackingAxesAndTargetDistances) {
  make_move({0, 50, 100});
  fill_carts();
  nth(1)->pos[3] = 7.0f;
  ASSERT_EQ(cart2axes(0), 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(nth(i)->pos[1], static_cast<float>(i) / 0.5f);  // kinematic / Internal Scale
    EXPECT_NEAR(nth(i)->target, 3.0f, 1e-5);  // no lens offsets: measured = target distance
    EXPECT_FLOAT_EQ(nth(i)->pos[2], 2.0f * static_cast<float>(i));  // master solved (rule 0)
  }
  EXPECT_EQ(nth(1)->pos[3], 7.0f);  // independent axes untouched
  // Rule 1 blanks masters on inner waypoints only.
  ASSERT_EQ(cart2axes(1), 0);
  EXPECT_TRUE(is_blank_value(nth(1)->pos[2]));
  EXPECT_EQ(nth(2)->pos[2], 4.0f);
}

TEST_F(Cart2AxesTest, BlankCartesianValueFailsThatWaypointOnly) {
  make_move({0, 50, 100});
  fill_carts();
  nth(1)->cart[4] = blank_float();
  EXPECT_EQ(cart2axes(0), 12);
  EXPECT_TRUE(host.logged("Z:\tBlank cart value 4\n"));
  EXPECT_TRUE(is_blank_value(nth(1)->pos[1]));
  EXPECT_FLOAT_EQ(nth(2)->pos[1], 4.0f);
  EXPECT_FLOAT_EQ(nth(0)->pos[1], 0.0f);
}

TEST_F(Cart2AxesTest, WaypointsWithoutTargetAreLeftUnlessAllAreAsked) {
  make_move({0, 100});
  fill_carts();
  nth(1)->target = blank_float();
  nth(1)->pos[1] = 9.0f;
  ASSERT_EQ(cart2axes(0), 0);
  EXPECT_EQ(nth(1)->pos[1], 9.0f);
  ASSERT_EQ(cart2axes(0x10), 0);
  EXPECT_FLOAT_EQ(nth(1)->pos[1], 2.0f);
}

TEST_F(Cart2AxesTest, RefusalsChangeNothing) {
  make_move({0, 100});
  fill_carts();
  nth(0)->pos[1] = 5.0f;
  move_state().jobflags[kFlagTargetTracking] = 0;
  EXPECT_EQ(cart2axes(0), 34);
  EXPECT_EQ(nth(0)->pos[1], 5.0f);
  move_state().jobflags[kFlagTargetTracking] = 1;
  host.rig.set_i32(rig::kModel, 4);  // no routines: reported, nothing solved
  EXPECT_EQ(cart2axes(0), 22);
  EXPECT_EQ(nth(0)->pos[1], 5.0f);
}

// A model that turns its last-pan word on by one each call and reports the
// word it was given in axis 0.
int counting_inverse(const root::CartPose&, float&, std::span<float> axes, float, Rigdata& rig, const Lensdata&) {
  axes[0] = rig.f32(root::kword::kLastPan);
  rig.set_f32(root::kword::kLastPan, axes[0] + 1.0f);
  return 0;
}

TEST_F(Cart2AxesTest, MemoryWordsCarryFromSolveToSolveAndAreNeverSaved) {
  root::set_kinematic_model(3, {nullptr, root::single_head_inverse<counting_inverse>});
  forget_kinematic_memory();
  host.rig.set_f32(root::kword::kLastPan, 10.0f);
  CartValues cart{};
  std::array<float, kAxes> table{};
  auto solve = [&] {
    float distance = 1.0f;
    EXPECT_EQ(engine_invkine(cart, distance, table, 0.0f), 0);
    return table[0];
  };
  EXPECT_EQ(solve(), 10.0f);
  EXPECT_EQ(solve(), 11.0f);  // the pan of the solve before
  EXPECT_EQ(solve(), 12.0f);
  EXPECT_EQ(host.rig.f32(root::kword::kLastPan), 10.0f);  // the setup is left as it was
  // A reference written into the setup takes over.
  host.rig.set_f32(root::kword::kLastPan, 3.0f);
  EXPECT_EQ(solve(), 3.0f);
  EXPECT_EQ(solve(), 4.0f);
  // So does a fresh start from the setup's words.
  forget_kinematic_memory();
  EXPECT_EQ(solve(), 3.0f);
}

}  // namespace
}  // namespace tavix::engine
