// Go-to planning and the go-to commands.
#include <gtest/gtest.h>

#include "common/blank.h"
#include "common/engine_error.h"
#include "root/core/testing/planner_test_support.h"
#include "root/curves/kinematics.h"

namespace tavix::root {
namespace {

using GotoPlanTest = testing::PlannerTest;

TEST_F(GotoPlanTest, GotoTimeIsTriangleOrTrapezoidByDistance) {
  struct Case {
    float units;
    float seconds;
  };
  // V = A = 100 units: 2 sqrt(50 x 100) / 100 and 2 + (300 - 100) / 100.
  for (const Case c : {Case{50.0f, 1.4142135f}, Case{300.0f, 4.0f}}) {
    SetUp();
    axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
    s.axes.state_word[0] = 1;
    s.plan.gotoposns[0] = static_cast<std::int32_t>(c.units);
    planner.computegoto(kGotoTargets, -1);
    EXPECT_NEAR(s.axes.goto_roll[0].time, c.seconds, 1e-5);
    EXPECT_NEAR(s.run.r_gotolen, std::ceil(c.seconds / 0.02f - 1e-4f) * 0.02f, 1e-5);
    EXPECT_EQ(s.run.goto_ticks, static_cast<std::int32_t>(std::lround(s.run.r_gotolen / 0.02f)));
  }
}

// The board exchange's state word says whether an axis is driven: a driven
// axis is where its demand is, any other where it was last measured.
TEST_F(GotoPlanTest, ADrivenAxisGoesFromItsDemandAnyOtherFromItsMeasuredPosition) {
  for (const std::int32_t state : {1, 0}) {
    SetUp();
    axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
    s.axes.state_word[0] = state;
    s.axes.cmd(0) = 250;
    s.axes.act(0) = 0;
    s.plan.gotoposns[0] = 300;
    planner.computegoto(kGotoTargets, -1);
    EXPECT_EQ(s.axes.goto_roll[0].startpos, state ? 250.0f : 0.0f) << state;
    EXPECT_NEAR(s.axes.goto_roll[0].time, state ? 2.0f * std::sqrt(50.0f * 100.0f) / 100.0f : 4.0f, 1e-5) << state;
  }
}

TEST_F(GotoPlanTest, ASmallGotoTakesNoTimeButStillGetsItsCurve) {
  axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
  axis(1, kTypeIndependent, 1.0f, 100.0f, 100.0f);
  s.plan.gotoposns[0] = 16;
  s.plan.gotoposns[1] = 300;
  planner.computegoto(kGotoTargets, -1);
  EXPECT_EQ(s.axes.goto_roll[0].time, 0.0f);
  ASSERT_TRUE(s.plan.gotocurve[0]);
  EXPECT_NEAR(cseg_eval(s.plan.gotocurve[0].tail(), s.run.r_gotolen), 16.0, 1e-3);
  // Alone, it is no go-to at all.
  s.plan.gotoposns[1] = 0;
  EXPECT_EQ(planner.gotogotopos(kGotoTargets), E_OK);
  EXPECT_EQ(s.run.goto_ticks, 0);
  EXPECT_FALSE(s.plan.gotocurve[0]);
}

TEST_F(GotoPlanTest, TheGotoFactorScalesAndAFloorKeepsVeryShortGotos) {
  axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
  s.plan.gotoposns[0] = 200;  // 3 s at full speed
  s.rec.move.set_f32(mvd::gotofac, 2.0f);
  planner.computegoto(kGotoTargets, -1);
  EXPECT_NEAR(s.run.r_gotolen, 1.5f, 1e-5);
  s.plan.gotoposns[0] = 20;
  s.rec.move.set_f32(mvd::gotofac, 8.0f);
  planner.computegoto(kGotoTargets, -1);
  EXPECT_NEAR(s.run.r_gotolen, 0.2f, 1e-5);
  s.rec.move.set_f32(mvd::gotofac, 0.0f);
  s.plan.gotoposns[0] = 200;
  planner.computegoto(kGotoTargets, -1);
  EXPECT_NEAR(s.run.r_gotolen, 3.0f, 1e-5);
  EXPECT_FLOAT_EQ(s.rec.move.f32(mvd::gotofac), 0.5f);
  EXPECT_TRUE(logged("Z: Goto factor less than = 0.0 ? 0.000"));
}

TEST_F(GotoPlanTest, AnAxisThatMustTravelWithoutAccelerationRefusesTheGoto) {
  axis(0, kTypeIndependent, 1.0f, 100.0f, 0.0f);
  axis(1, kTypeIndependent, 1.0f, 100.0f, 100.0f);
  s.plan.gotoposns[0] = 300;
  s.plan.gotoposns[1] = 300;
  EXPECT_EQ(planner.gotogotopos(kGotoTargets), E_BADMOVE);
  EXPECT_EQ(s.run.goto_ticks, 0);
  EXPECT_FALSE(s.plan.gotocurve[1]);
  EXPECT_EQ(services.setready, 0);
  // Not travelling, it is no trouble.
  s.plan.gotoposns[0] = 0;
  EXPECT_EQ(planner.gotogotopos(kGotoTargets), E_OK);
  EXPECT_EQ(services.setready, 1);
}

TEST_F(GotoPlanTest, TargetsBeyondSoftLimitsAreFlaggedAndTheMoveRecordAnswers61) {
  Axisdata& a = axis(0, kTypeIndependent, 0.001f, 100.0f, 100.0f);
  a.max_limit = 10.0f;
  a.min_limit = -10.0f;
  line(0, 20000.0f, 0.0f);  // the move stands at 20 units
  MoveRecord m = record(0.5f, 0.5f, 10.0f);
  EXPECT_EQ(send(m), E_GOTOSOFTLIMIT);
  EXPECT_EQ(s.plan.gotolimitflag, 1);
  EXPECT_FLOAT_EQ(s.plan.gotolimitpos[0], 20.0f);
  EXPECT_TRUE(logged("over pos"));
  line(0, 0.0f, 0.0f);
  EXPECT_EQ(send(m), E_OK);
  EXPECT_FLOAT_EQ(s.plan.gotolimitpos[0], 0.0f);  // the middle of the limits
}

TEST_F(GotoPlanTest, TargetCommandsTakeUserUnitsHoldOnBlankAndOnlyWhenIdle) {
  axis(0, kTypeIndependent, 0.5f);
  s.axes.cmd(0) = 77;
  EXPECT_EQ(planner.setgototarget(0, 10.0f), E_OK);
  EXPECT_EQ(s.plan.gotoposns[0], 20);
  EXPECT_EQ(planner.setgototarget(0, blank_float()), E_OK);
  EXPECT_EQ(s.plan.gotoposns[0], 77);
  EXPECT_EQ(planner.setgotofrom(0, -4.0f), E_OK);
  EXPECT_EQ(s.plan.gotofrom[0], -8);
  EXPECT_EQ(planner.setgototarget(9, 1.0f), E_EXTENT);
  s.run.r_runstate = rs::R_GRDY;
  EXPECT_EQ(planner.setgototarget(0, 10.0f), E_RUNSTATE);
  EXPECT_EQ(planner.gotogotopos(0), E_RUNSTATE);
  EXPECT_TRUE(logged("Z: Warning - gotogoto pos in runstate 3"));
}

TEST_F(GotoPlanTest, GotoWithNothingToTravelMakesTheRequestedModesActive) {
  s.rec.move.set_i32(mvd::r_mkh, 2);
  s.rec.move.set_i32(mvd::xyz_control_setting, 9);
  EXPECT_EQ(planner.gotogotopos(kGotoTargets), E_OK);
  EXPECT_EQ(s.rec.move.i32(mvd::r_mkho), 2);
  EXPECT_EQ(s.rec.move.i32(mvd::xyz_control_active), 9);
  EXPECT_EQ(s.rec.rig.i32(rgf::kRunCopies), 2);
  EXPECT_EQ(services.setready, 0);
}

TEST_F(GotoPlanTest, AVeryShortGotoIsCommandedAtOnceWhenTheSwitchIsSet) {
  axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
  s.plan.gotoposns[0] = 20;
  s.rec.move.set_f32(mvd::gotofac, 8.0f);  // 0.89 s at full speed, 0.2 s here
  s.rec.move.set_i32(mvd::auto_goto, 1);
  EXPECT_EQ(planner.gotogotopos(kGotoTargets), E_OK);
  EXPECT_EQ(services.setready, 1);
  EXPECT_EQ(services.gotos, 1);
  EXPECT_TRUE(logged("Z: Auto commanding a very short goto"));
}

TEST_F(GotoPlanTest, GotoEvaluatorPlaysTheCurveAndHoldsOutsideIt) {
  axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
  s.axes.cmd(0) = 0;
  s.plan.gotoposns[0] = 300;
  planner.computegoto(kGotoTargets, -1);
  s.axes.rotate();
  s.axes.cmd(0, 1) = 5;  // last tick's demand
  EXPECT_EQ(goto_eval(s, 0, 0.0), 0);
  EXPECT_EQ(goto_eval(s, 0, s.run.r_gotolen), 300);
  EXPECT_EQ(goto_eval(s, 0, s.run.r_gotolen + 1.0), 5);
  s.axes.axis[0].motor_type = 8;  // velocity output never leaves its demand
  EXPECT_EQ(goto_eval(s, 0, 1.0), 5);
  // A curve that gives no number holds the axis.
  s.axes.axis[0].motor_type = 0;
  s.plan.gotocurve[0] = cseg_new(0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f);
  s.plan.goto_cache[0] = nullptr;
  EXPECT_EQ(goto_eval(s, 0, 0.5), 5);
  EXPECT_TRUE(logged("go-to value is no number"));
}

TEST_F(GotoPlanTest, LookupAxesGoWhereTheirControllerPointsAndFieldSizeAloneDoesNotGo) {
  axis(0, kTypeIndependent, 0.01f, 100.0f, 100.0f);
  Axisdata& l = axis(1, kTypeLookup, 0.01f, 100.0f, 100.0f);
  l.lookup_control_axis = 0;
  const float x[2] = {0.0f, 10.0f}, y[2] = {0.0f, 20.0f};
  s.axes.lookup_curve[1] = tablecurve(x, y, 2);
  s.axes.act(0) = 500;  // 5 units: the lookup gives 10 units
  s.axes.cmd(0) = 500;
  ASSERT_EQ(planner.setgoto(128, 1), E_OK);
  EXPECT_EQ(s.plan.gotoposns[1], 1000);
  EXPECT_GT(s.run.goto_ticks, 0);
  EXPECT_EQ(services.setready, 1);

  s.run.r_runstate = rs::R_STOP;
  ASSERT_EQ(planner.setgoto(512, 1), E_OK);
  EXPECT_TRUE(logged("R: Ap width is 0? set to 1\"\n"));
  EXPECT_FLOAT_EQ(s.plan.field_size, 2.0f);  // no zoom axis
  EXPECT_EQ(services.setready, 1);           // field size alone plans no go-to
}

TEST_F(GotoPlanTest, CraneModesAimTheArmAndMastersFollowTheRig) {
  axis(0, kTypeIndependent, 0.001f);  // lift
  axis(1, kTypeIndependent, 0.001f);  // crane (outer arm)
  s.rec.rig.set_i32(rgf::kLiftAxis, 0);
  s.rec.rig.set_i32(rgf::kHeadLevelAxis, 1);
  s.axes.cmd(1) = 1234;
  // The arm angle of this rig's lift model at the lift's position.
  float lp = 0.0f;
  const float arm = liftmodel(lp, nullptr, s.rec.rig);
  EXPECT_EQ(planner.craneangle(1), static_cast<std::int32_t>(-arm / 0.001f));
  EXPECT_EQ(planner.craneangle(2), static_cast<std::int32_t>((1.5707964f - arm) / 0.001f));
  EXPECT_EQ(planner.craneangle(64), static_cast<std::int32_t>((3.1415927f - arm) / 0.001f));
  EXPECT_EQ(planner.craneangle(0), 1234);

  s.rec.rig.set_i32(rig::kModel, 1);
  s.rec.rig.set_i32(rig::kAxisTrack, 2);
  s.rec.rig.set_i32(rig::kAxisExtend, 3);
  planner.setmasters();
  EXPECT_EQ(s.axes.axis[2].type, kTypeMaster);
  EXPECT_EQ(s.axes.axis[3].type, kTypeTargetTracking);
  s.rec.rig.set_i32(rig::kMasterTrackExtend, 1);
  planner.setmasters();
  EXPECT_EQ(s.axes.axis[3].type, kTypeMaster);
  EXPECT_EQ(s.axes.axis[2].type, kTypeTargetTracking);
}

}  // namespace
}  // namespace tavix::root
