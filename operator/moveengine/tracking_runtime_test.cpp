#include "operator/moveengine/tracking_runtime.h"

#include <gtest/gtest.h>

#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/limit_check.h"
#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/test_move.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::engine {
namespace {

// A flat rig: axes 0 and 1 carry the camera along x and y at height 1, the
// target the target distance ahead along x. Its inverse counts its calls in
// the rig's last-pan word, as the models keep their unwrap memory there.
int flat_forward(std::span<const float> axes, float td, float, root::CartPose& out, Rigdata&, const Lensdata&) {
  out.fill(0.0f);
  out[0] = axes[0], out[1] = axes[1], out[2] = 1.0f;
  out[3] = axes[0] + td, out[4] = axes[1], out[5] = 1.0f;
  return 0;
}
int flat_inverse(const root::CartPose& p, root::HeadDistances&, std::span<float> axes, float, Rigdata& rig,
                 const Lensdata&, const root::InverseInputs&) {
  if (p[2] > 10.0f) return 18;  // out of reach
  axes[0] = p[0];
  axes[1] = p[1];
  rig.set_f32(root::kword::kLastPan, rig.f32(root::kword::kLastPan) + 1.0f);
  return 0;
}

class TrackingRuntime : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    reset_job_state();
    root::reset_kinematic_models();
    root::set_kinematic_model(3, {flat_forward, flat_inverse});
    host.rig.set_i32(rig::kModel, 3);
    host.axes[0].type = 4;  // target tracking
    host.axes[1].type = 4;
    for (int a = 2; a < kAxes; ++a) host.axes[static_cast<std::size_t>(a)].type = 0;
    make_move({0, 50, 100});
    const float xs[3] = {0.0f, 2.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
      nth(i)->pos[0] = xs[i];
      nth(i)->pos[1] = static_cast<float>(i);
      nth(i)->target = 2.0f;
      for (std::size_t c = 0; c < kVirtualAxes; ++c) nth(i)->vupfair[c] = nth(i)->vdownfair[c] = 0.0f;
    }
    MoveState& m = move_state();
    m.jobflags[kFlagTargetTracking] = 1;
    m.jobflags[13] = 1;
    m.recalc.needmove = 1;
    ASSERT_EQ(precalc(), 0);
    job_state().record.set_i32(mrec::kTargetTracking, 1);  // camera and target points
  }
  void TearDown() override {
    root::reset_kinematic_models();
    reset_job_state();
    MoveTest::TearDown();
  }
  std::uint16_t run(double t) { return job_host().ttruntime(t, pos, cart, 0); }
  std::array<float, 2> pos{};
  std::array<float, kVirtualAxes> cart{};
};

TEST_F(TrackingRuntime, RunPositionsFollowTheTrackingCurves) {
  ASSERT_EQ(run(0.5), 0);
  EXPECT_NEAR(pos[0], 2.0f, 1e-4);
  EXPECT_NEAR(pos[1], 1.0f, 1e-4);
  EXPECT_NEAR(cart[3], 4.0f, 1e-4);  // the target, 2 m ahead
  ASSERT_EQ(run(1.0), 0);
  EXPECT_NEAR(pos[0], 3.0f, 1e-4);
  job_state().record.set_i32(mrec::kTargetTracking, 0);
  EXPECT_EQ(run(0.5), 7);  // not a tracking move
}

// The whole-move adjustment (scaling mode 1): the run positions are those of
// the matrix the download carries, a quarter turn and an offset of
// (0.5, -0.25) here; with the adjustment off they are the move's own.
TEST_F(TrackingRuntime, TheAdjustmentMovesTheRunPositionsAsTheControllerWillRunThem) {
  auto& v4 = move_state().scaling.scalevec[kScaleSettings];
  v4[0] = 0.5f, v4[1] = -0.25f, v4[3] = 90.0f;  // offsets and azimuth
  v4[7] = 1.0f, v4[8] = 1.0f, v4[9] = 2.0f;     // scale 1, entered, about the origin
  move_state().jobflags[19] = 1;
  job_state().record.set_i32(mrec::kScaleMode, 1);
  ASSERT_EQ(makematrix(), 0);
  ASSERT_EQ(run(0.5), 0);
  // (2, 1) turned to (-1, 2), then offset; the target (4, 1) likewise.
  EXPECT_NEAR(pos[0], -0.5f, 1e-4);
  EXPECT_NEAR(pos[1], 1.75f, 1e-4);
  EXPECT_NEAR(cart[3], -0.5f, 1e-4);
  EXPECT_NEAR(cart[4], 3.75f, 1e-4);
  // A real-time roll left set (the real-time scaling's) takes nothing from
  // the adjustment: it stays in force and follows each change to it.
  auto& v5 = move_state().scaling.scalevec[kRealTimeSettings];
  v5[5] = 30.0f, v5[6] = 1.0f;  // a roll of 30 degrees
  ASSERT_EQ(rtscalematrix(), 0);
  ASSERT_EQ(run(0.5), 0);
  EXPECT_NEAR(pos[0], -0.5f, 1e-4);
  EXPECT_NEAR(pos[1], 1.75f, 1e-4);
  v4[3] = 180.0f;  // the azimuth dragged round to a half turn
  ASSERT_EQ(makematrix(), 0);
  ASSERT_EQ(run(0.5), 0);
  EXPECT_NEAR(pos[0], -1.5f, 1e-4);
  EXPECT_NEAR(pos[1], -1.25f, 1e-4);
  v5[5] = 0.0f, v5[6] = 0.0f;
  move_state().jobflags[19] = 0;
  job_state().record.set_i32(mrec::kScaleMode, 0);
  ASSERT_EQ(run(0.5), 0);
  EXPECT_NEAR(pos[0], 2.0f, 1e-4);
  EXPECT_NEAR(pos[1], 1.0f, 1e-4);
}

TEST_F(TrackingRuntime, UnwrapMemoryCarriesFromCallToCallOnTheWorkingRig) {
  ASSERT_EQ(run(0.1), 0);
  ASSERT_EQ(run(0.2), 0);
  EXPECT_EQ(move_state().runprep.rig.f32(root::kword::kLastPan), 2.0f);
  EXPECT_EQ(host.rig.f32(root::kword::kLastPan), 0.0f);  // the setup is left as made
  // A reference written into the working copy is what the next solve reads.
  move_state().runprep.rig.set_f32(root::kword::kLastPan, 10.0f);
  ASSERT_EQ(run(0.3), 0);
  EXPECT_EQ(move_state().runprep.rig.f32(root::kword::kLastPan), 11.0f);
  // A changed setup starts the copy afresh from it.
  host.rig.set_f32(rig::kHeadAngle, 5.0f);
  ASSERT_EQ(run(0.4), 0);
  EXPECT_EQ(move_state().runprep.rig.f32(root::kword::kLastPan), 1.0f);
}

TEST_F(TrackingRuntime, APoseOutOfReachAnswersEighteen) {
  for (int i = 0; i < 3; ++i) nth(i)->cart[2] = 50.0f;
  move_state().curves.tt_curve[2] = root::cseg_new(0.0f, 1.0f, 50.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(run(0.5), 18);
}

// The run's limit check samples the tracking: a camera height out of reach
// from the middle of the run on refuses it with 18.
TEST_F(TrackingRuntime, TheLimitCheckRefusesARunThroughAPoseOutOfReach) {
  job_state().movestart = 0.0f;
  job_state().moveend = 1.0f;
  EXPECT_EQ(limitscheck(1), 0);
  root::CsegChain height = root::cseg_new(0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f);
  (void)height.append(root::cseg_new(0.5f, 0.5f, 50.0f, 0.0f, 0.0f, 0.0f));
  move_state().curves.tt_curve[2] = std::move(height);
  EXPECT_EQ(limitscheck(1), 18);
}

}  // namespace
}  // namespace tavix::engine
