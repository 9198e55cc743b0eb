// Target tracking in the controller core: planning's calls, the tick's, and
// a pose lost while shooting.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/engine_error.h"
#include "root/core/commands/downloads.h"
#include "root/core/compose/tracking_services.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {
namespace {

using namespace rs;

// Orthogonal axes track 0, lift 1, lateral 2 carry the camera's nodal point;
// the move's camera runs along x from 1 to 2 m, at 0.5 m sideways and 1 m up.
class CoreTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.reset();
    s.start_system(3, 1);
    for (Axisdata& a : s.axes.axis) a.internal_scale = 0.001f;
    Rigdata& rig = s.rec.rig;
    for (std::size_t w = rig::kAxisTrack; w <= rig::kAxisLateral; ++w) rig.set_i32(w, -1);
    rig.set_i32(rig::kModel, 3);
    rig.set_i32(rig::kAxisTrack, 0);
    rig.set_i32(rig::kAxisLift, 1);
    rig.set_i32(rig::kAxisLateral, 2);
    s.rec.move.set_i32(ttw::kTtFlag, 2);
    s.rec.move.set_i32(ttw::kHorizonMode, 1);
    auto& cart = s.eval.curves.cart;
    cart[0] = cseg_new(0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    cart[1] = cseg_new(0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f);
    cart[2] = cseg_new(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    cart[6] = cseg_new(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    cart[7] = cseg_new(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    reset_kinematic_models();
    install_kinematic_models();
  }
  void TearDown() override {
    s.reset();
    reset_kinematic_models();
  }
  void tick_at(double t) {
    s.run.r_rtime = t;
    tracking.tick_step(R_RUNN);
  }
  CoreState s;
  CoreTracking tracking{s};
};

TEST_F(CoreTrackingTest, PlanningAndTheTickPutTheAxesUnderThePose) {
  ASSERT_EQ(tracking.plan_step(0.25), 0);
  EXPECT_NEAR(s.eval.tracking_output[0], 1.25f, 1e-5);
  EXPECT_NEAR(s.eval.tracking_cart[0], 1.25f, 1e-5);
  tick_at(0.75);
  EXPECT_NEAR(s.eval.tracking_output[0], 1.75f, 1e-5);
  EXPECT_NEAR(s.eval.tracking_output[2], 0.5f, 1e-5);
  // Outside the shoot, the browse and the wait to start, the tick leaves it.
  s.run.r_rtime = 0.1;
  tracking.tick_step(R_IDLE);
  EXPECT_NEAR(s.eval.tracking_output[0], 1.75f, 1e-5);
}

TEST_F(CoreTrackingTest, AMoveMissingACurveItReadsIsRefused) {
  s.eval.curves.cart[7].reset();  // the tilt
  EXPECT_EQ(tracking.plan_step(0.0), E_NOTT);
  EXPECT_EQ(s.eval.tracking_output[0], 0.0f);
}

TEST_F(CoreTrackingTest, APoseLostWhileShootingCarriesTheAxesOnAndStopsTheRunOnce) {
  tick_at(0.1);
  tick_at(0.2);
  const float last = s.eval.tracking_output[0];
  const float step = last - 1.1f;
  s.rec.rig.set_i32(rig::kModel, -1);  // nothing can solve the pose now
  tick_at(0.3);
  EXPECT_NE(tracking.last_tick_status(), 0);
  EXPECT_NEAR(s.eval.tracking_output[0], last + step, 1e-5);  // never a frozen demand
  EXPECT_TRUE(s.run.tracking_stop_request);
  s.run.tracking_stop_request = false;  // the tick asked for the stop
  tick_at(0.4);
  EXPECT_NEAR(s.eval.tracking_output[0], last + 2 * step, 1e-5);
  EXPECT_FALSE(s.run.tracking_stop_request);  // asked once
}

// A scaled move (transform mode 1): the pose of every call goes through the
// first matrix the download sent, here a quarter turn about z and a shift
// of (0.3, -0.2, 0.1) m. A move whose tables never came keeps its pose
// rather than collapsing onto the origin.
TEST_F(CoreTrackingTest, AScaledMoveRunsThroughTheFirstMapTable) {
  s.rec.move.set_i32(ttw::kTransformMode, 1);
  ASSERT_EQ(tracking.plan_step(0.25), 0);  // no tables yet: as built
  EXPECT_NEAR(s.eval.tracking_output[0], 1.25f, 1e-5);
  EXPECT_NEAR(s.eval.tracking_output[2], 0.5f, 1e-5);

  // Column-major, the translation in elements 12..14: (x, y, z) -> (-y, x, z) + shift.
  const float m1[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.3f, -0.2f, 0.1f, 1};
  std::array<std::uint8_t, 192> tables{};
  std::memcpy(tables.data(), m1, sizeof m1);
  RecordHandlers h(s, {});
  ASSERT_EQ(h.setmaptables(tables.data(), tables.size()), 0);
  ASSERT_EQ(tracking.plan_step(0.25), 0);
  EXPECT_NEAR(s.eval.tracking_output[0], -0.5f + 0.3f, 1e-5);   // track: x
  EXPECT_NEAR(s.eval.tracking_output[2], 1.25f - 0.2f, 1e-5);   // lateral: y
  EXPECT_NEAR(s.eval.tracking_output[1], 1.0f + 0.1f, 1e-5);    // lift: z
  tick_at(0.75);
  EXPECT_NEAR(s.eval.tracking_output[2], 1.75f - 0.2f, 1e-5);

  // Transform mode 0 leaves the tables unread.
  s.rec.move.set_i32(ttw::kTransformMode, 0);
  ASSERT_EQ(tracking.plan_step(0.25), 0);
  EXPECT_NEAR(s.eval.tracking_output[0], 1.25f, 1e-5);
}

// A camera that turns a whole circle during the run: the end samples of the
// post-roll see the pan at its end, not wrapped back by a turn, and the
// pre-roll starts again from the start's references.
TEST_F(CoreTrackingTest, TheEndSamplesUnwrapAgainstTheRunsEndAndThePreRollAgainstItsStart) {
  s.start_system(5, 1);
  for (Axisdata& a : s.axes.axis) a.internal_scale = 0.001f;
  constexpr float kTurn = 6.2831853f;
  s.rec.rig.set_i32(rig::kAxisPan, 3);
  s.rec.rig.set_i32(rig::kAxisTilt, 4);
  for (std::size_t w = kword::kLastPan; w <= kword::kLastHorizon; ++w) s.rec.rig.set_f32(w, 0.0f);
  s.eval.curves.cart[6] = cseg_new(0.0f, 1.0f, 0.0f, kTurn, 0.0f, 0.0f);
  s.run.r_stime = 0.0f;
  s.run.r_etime = 1.0f;
  s.run.r_moveticks = 200;

  // Without the end set the run's last pose wraps a turn back.
  const Rigdata before = s.rec.rig;
  ASSERT_EQ(tracking.plan_step(1.0), 0);
  EXPECT_NEAR(s.eval.tracking_output[3], 0.0f, 1e-3);
  s.rec.rig = before;

  tracking.use_end_set();
  EXPECT_NEAR(s.rec.rig.f32(kword::kLastPan), kTurn, 1e-3);
  ASSERT_EQ(tracking.plan_step(1.0), 0);
  EXPECT_NEAR(s.eval.tracking_output[3], kTurn, 1e-3);
  ASSERT_EQ(tracking.plan_step(0.99), 0);
  EXPECT_NEAR(s.eval.tracking_output[3], kTurn * 0.99f, 1e-3);

  s.rec.rig.set_f32(kword::kLastHorizon, 5.0f);
  tracking.use_start_set();
  EXPECT_NEAR(s.rec.rig.f32(kword::kLastPan), 0.0f, 1e-5);
  EXPECT_EQ(s.rec.rig.words[kword::kLastHorizon], s.rec.rig.words[kword::kLastRoll]);
  ASSERT_EQ(tracking.plan_step(0.0), 0);
  EXPECT_NEAR(s.eval.tracking_output[3], 0.0f, 1e-3);
}

// A move that cannot be walked, no tracking at all, or a run without length
// (no end set this plan) leaves the references as they are.
TEST_F(CoreTrackingTest, WithoutAWholeRunTheReferencesStayAsTheyAre) {
  s.run.r_stime = 0.0f;
  s.run.r_etime = 1.0f;
  s.run.r_moveticks = 10;
  ASSERT_EQ(tracking.plan_step(0.0), 0);  // a walk of an earlier plan
  s.rec.rig.set_f32(kword::kLastPan, 1.5f);
  tracking.use_start_set();
  EXPECT_EQ(s.rec.rig.f32(kword::kLastPan), 1.5f);
  for (int tt : {0, 2}) {
    s.rec.move.set_i32(ttw::kTtFlag, tt);
    if (tt == 2) s.rec.rig.set_i32(rig::kModel, -1);  // nothing solves the pose
    tracking.use_end_set();
    tracking.use_start_set();
    EXPECT_EQ(s.rec.rig.f32(kword::kLastPan), 1.5f) << tt;
  }
}

}  // namespace
}  // namespace tavix::root
