#include "operator/moveengine/run_positions.h"

#include <gtest/gtest.h>

#include <array>

#include "common/axis_types.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/evaluators.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/run_carts.h"

namespace tavix::engine {
namespace {

class RunPositionsTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    MoveState& m = move_state();
    make_move({0, 100});
    m.camspeed[0] = 25.0f;
    m.movedur = 4.0f;
    // Axis 0 runs straight from 0 to 100000 over the move.
    m.curves.fitted[0] = root::cseg_new(0.0f, 1.0f, 0.0f, 100000.0f, 0.0f, 0.0f);
    m.recalc.needmove = 0;
    m.runprep.runticks = 200;
    hostevaluators();
  }
};

TEST_F(RunPositionsTest, QueriesWaitForTheCurves) {
  MoveState& m = move_state();
  m.recalc.needmove = 1;
  std::array<float, kAxes> out{};
  float t = 0.5f;
  EXPECT_EQ(getrunpos(&t), 3);
  EXPECT_EQ(t, 0.5f);
  EXPECT_EQ(getrunposns(0.5f, out), 3);
  EXPECT_EQ(getrunvels(0.5f, out), 3);
  EXPECT_EQ(getrunaccs(0.5f, out), 3);
  EXPECT_EQ(getnotional(0, &t), 3);
  EXPECT_EQ(getruncart(0, &t), 3);
  EXPECT_EQ(getrunvel(0, &t), 3);
  EXPECT_EQ(t, 0.0f);
  t = 0.5f;
  EXPECT_EQ(getrunacc(0, &t), 3);
  EXPECT_EQ(t, 0.0f);
  set_status(9);
  EXPECT_EQ(getruncarts(0.5f, out), 2);
  EXPECT_EQ(m.engstatus, 9);  // not kept
  EXPECT_EQ(getruncart(17, &t), 15);
  EXPECT_EQ(getruncart(-1, &t), 15);
}

TEST_F(RunPositionsTest, PositionsVelocitiesAndAccelerations) {
  std::array<float, kAxes> out{};
  ASSERT_EQ(getrunposns(0.25f, out), 0);
  EXPECT_NEAR(out[0], 25000.0f, 1.0f);
  // Forward samples in the middle, backward ones at the end: the same speed.
  for (const float t : {0.5f, 0.99f, 1.0f}) {
    ASSERT_EQ(getrunvels(t, out), 0);
    EXPECT_NEAR(out[0], 25000.0f, 200.0f) << t;
    ASSERT_EQ(getrunaccs(t, out), 0);
    EXPECT_NEAR(out[0], 0.0f, 2e5f) << t;
  }
  float t = 0.3f;
  ASSERT_EQ(getrunvel(0, &t), 0);
  EXPECT_NEAR(t, 25000.0f, 0.5f);
  t = 0.3f;
  ASSERT_EQ(getrunacc(0, &t), 0);
  EXPECT_NEAR(t, 0.0f, 1e-3f);
  // Axis 1 has no curve: it holds, from samples.
  job.positions[1] = 7.0f;
  t = 0.3f;
  ASSERT_EQ(getrunvel(1, &t), 0);
  EXPECT_EQ(t, 0.0f);
  // An empty run with no tick count still steps by a tick.
  move_state().runprep.runticks = 0;
  job_state().movestart = job_state().moveend = 0.5f;
  ASSERT_EQ(getrunvels(0.5f, out), 0);
  EXPECT_NEAR(out[0], 25000.0f, 200.0f);
}

TEST_F(RunPositionsTest, CameraFramesUnderPercentageSpeed) {
  host.axes[2].type = kTypeCamera;
  move_state().jobflags[kFlagCamSpeedMode] = 5;
  move_state().caxis = 2;
  struct Case {
    float t, frames;
  };
  // One step of 0.01 adds 25 x 4 x 0.01 + 0.5 cut to a whole count: 1.
  for (const Case c : {Case{0.0f, 0.0f}, Case{0.005f, 1.0f}, Case{0.0101f, 2.0f}, Case{-0.0f, 0.0f}}) {
    float t = c.t;
    ASSERT_EQ(getrunpos(&t), 0);
    EXPECT_EQ(t, c.frames) << c.t;
  }
  move_state().jobflags[kFlagCamSpeedMode] = 1;
  float t = 0.25f;
  ASSERT_EQ(getrunpos(&t), 0);
  EXPECT_EQ(t, 25.0f);
}

TEST_F(RunPositionsTest, NotionalValues) {
  MoveState& m = move_state();
  m.curves.notional[2] = root::cseg_new(0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f);
  m.curves.notional[4] = root::cseg_new(0.0f, 1.0f, 2.8f, 0.0f, 0.0f, 0.0f);
  float t = 0.4f;
  ASSERT_EQ(getnotional(2, &t), 0);
  EXPECT_NEAR(t, 0.5f * 57.295776f, 1e-4f);
  t = 0.4f;
  ASSERT_EQ(getnotional(4, &t), 0);
  EXPECT_FLOAT_EQ(t, 2.8f);
  t = 0.4f;
  ASSERT_EQ(getnotional(5, &t), 0);
  EXPECT_EQ(t, 0.4f);
}

TEST_F(RunPositionsTest, KeepHorizonOneAlwaysReportsRollZero) {
  host.rig.set_i32(rig::kAxisRoll, 3);
  move_state().jobflags[kFlagKeepHorizon] = 1;
  job_state().run_cart[8] = 5.0f;
  std::array<float, 16> out{};
  out[8] = 9.0f;
  (void)getruncarts(0.5f, out);  // no kinematic model: its status passes on
  EXPECT_EQ(out[8], 0.0f);
  float t = 0.2f;
  (void)getruncart(8, &t);
  EXPECT_EQ(t, 0.0f);
}

TEST_F(RunPositionsTest, CartesianVelocitiesFromTheTrackingCurves) {
  MoveState& m = move_state();
  // Camera x from 0 to 2 m over the move: 2 m over 100 frames at 25 fps = 0.5 m/s.
  m.curves.tt_curve[0] = root::cseg_new(0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f);
  float t = 0.5f;
  ASSERT_EQ(getruncartvel(0, &t), 0);
  EXPECT_NEAR(t, 0.5f, 1e-5f);
  m.jobflags[kFlagCurveType] = kCurveBeziers;
  for (std::int16_t a = 0; a < 17; ++a) {
    t = 0.5f;
    EXPECT_EQ(getruncartvel(a, &t), 0);
    EXPECT_EQ(t, 0.0f) << a;
    t = 0.5f;
    EXPECT_EQ(getruncartacc(a, &t), 0);
    EXPECT_EQ(t, 0.0f) << a;
  }
}

TEST_F(RunPositionsTest, FreeingKeepsTheNotionalCurvesOtherPartsOwn) {
  MoveState& m = move_state();
  for (int k = 0; k < kNotionalCurves; ++k) {
    m.curves.notional[static_cast<std::size_t>(k)] = root::cseg_new(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  }
  m.curves.tt_curve[23] = root::cseg_new(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  m.curves.bez_lookup[1] = root::cseg_new(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  m.curves.bez_length[1] = 3.0f;
  freecurves();
  for (int k = 0; k < kNotionalCurves; ++k) {
    EXPECT_EQ(m.curves.notional[static_cast<std::size_t>(k)].empty(), k != 26 && k != 27) << k;
  }
  EXPECT_TRUE(m.curves.fitted[0].empty());
  EXPECT_TRUE(m.curves.tt_curve[23].empty());
  EXPECT_FALSE(m.curves.bez_lookup[1].empty());
  freepathlookups();
  EXPECT_TRUE(m.curves.bez_lookup[1].empty());
  EXPECT_EQ(m.curves.bez_length[1], 0.0f);
}

}  // namespace
}  // namespace tavix::engine
