#include "operator/moveengine/time_insert.h"

#include <gtest/gtest.h>

#include "common/blank.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/unwrap.h"
#include "root/curves/kinematics.h"

namespace tavix::engine {
namespace {

class TimeInsertTest : public JobTest {
 protected:
  // A 100-frame move with a pair at 50 and 51 and axis 0 on the curve
  // 100 u^2 (u normalised time): slope 100 per move at frame 50.
  void SetUp() override {
    JobTest::SetUp();
    make_move({0, 50, 51, 100});
    const float pos[] = {0.0f, 25.0f, 26.01f, 100.0f};
    for (int i = 0; i < 4; ++i) nth(i)->pos[0] = pos[i];
    move_state().curves.fitted[0] = root::cseg_new(0.0f, 1.0f, 0.0f, 0.0f, 200.0f, 0.0f);
    // Axis 1 has no curve and keeps its values.
    for (int i = 0; i < 4; ++i) nth(i)->pos[1] = 5.0f;
  }
  void TearDown() override {
    root::reset_kinematic_models();
    JobTest::TearDown();
  }
};

TEST_F(TimeInsertTest, ExtendingAtFrame50HoldsTheSlopeForTenFrames) {
  move_state().cwayp = nth(1);
  ASSERT_EQ(inserttime(10.0f), 0);
  const float times[] = {0, 50, 60, 110};
  const float pos[] = {0.0f, 25.0f, 35.0f, 110.0f};  // 51 takes 25 + slope 100 x 10/100
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(nth(i)->time, times[i]);
    EXPECT_NEAR(nth(i)->pos[0], pos[i], 1e-4);
    EXPECT_EQ(nth(i)->pos[1], 5.0f);
  }
  EXPECT_TRUE(host.logged("Z:\tCurr wayp time is 50.000\tinserting 10.0\n"));
  EXPECT_TRUE(host.logged("Z:\tThe\tcurrent\twaypoint is\t1 insert 0.5000\tinsert 0.100\n"));
}

TEST_F(TimeInsertTest, InsertingBeforeShiftsEarlierPositionsDown) {
  // The pair for a negative insertion is the frame before and the frame.
  nth(1)->time = 49.0f;
  nth(2)->time = 50.0f;
  move_state().cwayp = nth(2);
  ASSERT_EQ(inserttime(-10.0f), 0);
  const float times[] = {0, 50, 60, 110};
  const float pos[] = {-10.0f, 15.0f, 25.0f, 100.0f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(nth(i)->time, times[i]);
    EXPECT_NEAR(nth(i)->pos[0], pos[i], 1e-4);
  }
}

TEST_F(TimeInsertTest, RefusalsLeaveTheMoveAlone) {
  move_state().cwayp = nth(3);
  EXPECT_EQ(inserttime(10.0f), 2);  // nothing after the last waypoint
  move_state().cwayp = nth(0);
  EXPECT_EQ(inserttime(-5.0f), 2);
  move_state().movelocked = 1;
  move_state().cwayp = nth(1);
  EXPECT_EQ(inserttime(10.0f), 57);
  EXPECT_EQ(nth(2)->time, 51.0f);
  EXPECT_EQ(gototomove(), 57);
  move_state().movelocked = 0;
  for (int i = 0; i < 4; ++i) nth(i)->time = 10.0f;  // no span to normalise by
  EXPECT_EQ(inserttime(10.0f), 16);
  EXPECT_EQ(nth(2)->time, 10.0f);
}

TEST_F(TimeInsertTest, CurrentWaypointWithoutATimeIsRefusedAndKeepsItsValues) {
  nth(1)->time = blank_float();
  move_state().cwayp = nth(1);
  EXPECT_EQ(inserttime(10.0f), 16);
  EXPECT_EQ(nth(1)->pos[0], 25.0f);
  EXPECT_EQ(nth(2)->pos[0], 26.01f);
  EXPECT_EQ(nth(2)->time, 51.0f);
  EXPECT_EQ(nth(3)->time, 100.0f);
}

TEST_F(TimeInsertTest, GotoBecomesATwoEndedMove) {
  move_state().camspeed[0] = 24.0f;
  job.goto_secs = 2.51f;
  host.axes[2].type = 2;    // lookup: not positional
  host.axes[3].type = 32;   // focus
  move_state().axis_inactive[4] = 1;
  for (int a = 0; a < kAxes; ++a) job.gotos[a] = {1.0f + a, 2.0f + a, 0.25f};
  ASSERT_EQ(gototomove(), 0);
  EXPECT_EQ(nth(0)->time, 0.0f);
  EXPECT_EQ(nth(3)->time, 60.0f);  // 2.51 s x 24 fps, cut to a whole frame
  EXPECT_EQ(nth(0)->pos[3], 4.0f);
  EXPECT_EQ(nth(3)->pos[3], 5.0f);
  EXPECT_EQ(nth(3)->upfair[0], 15.0f);
  EXPECT_NE(nth(0)->pos[2], 3.0f);
  EXPECT_NE(nth(0)->pos[4], 5.0f);
  move_state().jobflags[13] = 1;  // fairings in percent
  ASSERT_EQ(gototomove(), 0);
  EXPECT_EQ(nth(0)->downfair[1], 25.0f);
}

// Camera x drives axis 1; the target distance is the camera-to-target length.
int track_inverse(const root::CartPose& p, float& td, std::span<float> axes, float, Rigdata&, const Lensdata&) {
  axes[1] = p[0];
  td = p[3] - p[0];
  return 0;
}

TEST_F(TimeInsertTest, TrackingMovesSolveTheirAxesFromTheShiftedValues) {
  root::reset_kinematic_models();
  root::set_kinematic_model(3, {nullptr, root::single_head_inverse<track_inverse>});
  host.rig.set_i32(rig::kModel, 3);
  host.axes[1].type = 4;
  host.axes[1].internal_scale = 0.5f;
  move_state().jobflags[kFlagTargetTracking] = 1;
  // Camera x runs 0..10 over the move; the target stands at x = 20.
  move_state().curves.tt_curve[0] = root::cseg_new(0.0f, 1.0f, 0.0f, 10.0f, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i) {
    nth(i)->cart[0] = nth(i)->time / 10.0f;
    nth(i)->cart[3] = 20.0f;
    nth(i)->target = 1.0f;
  }
  nth(0)->target = blank();  // not a tracking point: left alone
  nth(0)->pos[1] = -3.0f;
  move_state().cwayp = nth(1);
  ASSERT_EQ(inserttime(10.0f), 0);
  EXPECT_NEAR(nth(2)->cart[0], 6.0f, 1e-5);  // 5 + slope 10 x 0.1
  EXPECT_NEAR(nth(3)->cart[0], 11.0f, 1e-5);
  EXPECT_NEAR(nth(2)->target, 14.0f, 1e-4);
  EXPECT_NEAR(nth(2)->pos[1], 12.0f, 1e-4);  // kinematic 6 / Internal Scale 0.5
  EXPECT_NEAR(nth(3)->pos[1], 22.0f, 1e-4);
  EXPECT_EQ(nth(0)->pos[1], -3.0f);
}

// The pan reference each solve starts from.
std::vector<float> g_pan_refs;
int recording_inverse(const root::CartPose& p, float& td, std::span<float> axes, float, Rigdata& rig,
                      const Lensdata&) {
  g_pan_refs.push_back(rig.f32(unwrap_word::kRefSlot6));
  axes[1] = p[0];
  td = 1.0f;
  return 0;
}

TEST_F(TimeInsertTest, TrackingSolvesStartFromTheTurnOfTheWaypointBefore) {
  // The pan (axis 1, Internal Scale 0.5) stands turned to 7 rad from the
  // start; the solves after an insertion must pick turns near it, so the
  // rig's pan reference is taken from the waypoints before the first solved.
  root::reset_kinematic_models();
  root::set_kinematic_model(3, {nullptr, root::single_head_inverse<recording_inverse>});
  g_pan_refs.clear();
  host.rig.set_i32(rig::kModel, 3);
  host.rig.set_i32(rig::kAxisPan, 1);
  host.rig.set_i32(rig::kAxisTilt, -1);
  host.rig.set_i32(rig::kAxisRotate, -1);
  host.rig.set_f32(unwrap_word::kRefSlot6, -99.0f);
  host.axes[1].type = 4;
  host.axes[1].internal_scale = 0.5f;
  move_state().jobflags[kFlagTargetTracking] = 1;
  move_state().curves.tt_curve[0] = root::cseg_new(0.0f, 1.0f, 0.0f, 10.0f, 0.0f, 0.0f);
  const float pan[] = {14.0f, 14.2f, 14.4f, 14.6f};
  for (int i = 0; i < 4; ++i) {
    nth(i)->pos[1] = pan[i];
    nth(i)->target = 1.0f;
  }
  move_state().cwayp = nth(1);
  ASSERT_EQ(inserttime(10.0f), 0);
  ASSERT_FALSE(g_pan_refs.empty());
  for (float ref : g_pan_refs) EXPECT_FLOAT_EQ(ref, 7.0f);
  EXPECT_EQ(move_state().cwayp, nth(1));
}

}  // namespace
}  // namespace tavix::engine
