// Go-to planning and the go-to commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "common/blank.h"
#include "common/engine_error.h"
#include "root/core/plan/core_planner.h"
#include "root/core/testing/planner_test_support.h"
#include "root/curves/kinematics.h"

namespace tavix::root {
namespace {

using GotoPlanTest = testing::PlannerTest;

// The go-to curve sampled at every tick (and at its end), from outside:
// where it ends, its highest speed and acceleration by differences, in units.
struct GotoProfile {
  double end = 0.0, peak_vel = 0.0, peak_acc = 0.0;
};
GotoProfile profile(const CsegChain& c, double seconds, double scale, double tick) {
  GotoProfile out;
  auto at = [&](double t) {
    const cseg* seg = cseg_find(c.get(), nullptr, static_cast<float>(std::min(t, seconds)));
    return seg ? cseg_eval(seg, std::min(t, seconds)) * scale : 0.0;
  };
  const int n = static_cast<int>(std::ceil(seconds / tick)) + 2;
  std::vector<double> p;
  for (int k = -1; k <= n; ++k) p.push_back(at(std::max(0.0, k * tick)));
  for (std::size_t k = 1; k + 1 < p.size(); ++k) {
    out.peak_vel = std::max(out.peak_vel, std::fabs(p[k + 1] - p[k]) / tick);
    out.peak_acc = std::max(out.peak_acc, std::fabs(p[k + 1] - 2.0 * p[k] + p[k - 1]) / (tick * tick));
  }
  out.end = at(seconds);
  return out;
}

TEST_F(GotoPlanTest, AGotoKeepsItsSpeedAndAccelerationAtEveryTick) {
  // V = A = 100 units: 50 units never reach the go-to speed, 300 cruise at it.
  for (const float units : {50.0f, 300.0f}) {
    SetUp();
    axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
    s.axes.state_word[0] = 1;
    s.plan.gotoposns[0] = static_cast<std::int32_t>(units);
    planner.computegoto(kGotoTargets, -1);
    EXPECT_NEAR(s.run.r_gotolen, std::ceil(s.axes.goto_roll[0].time / 0.02f - 1e-4f) * 0.02f, 1e-5);
    EXPECT_EQ(s.run.goto_ticks, static_cast<std::int32_t>(std::lround(s.run.r_gotolen / 0.02f)));
    ASSERT_TRUE(s.plan.gotocurve[0]);
    const GotoProfile g = profile(s.plan.gotocurve[0], s.run.r_gotolen, 1.0, 0.02);
    EXPECT_NEAR(g.end, units, 1e-3) << units;
    EXPECT_LE(g.peak_acc, 100.0 * 1.001) << units;
    EXPECT_GE(g.peak_acc, 100.0 * 0.97) << units << ": the longest axis uses its acceleration";
    EXPECT_LE(g.peak_vel, 100.0 * 1.001) << units;
    if (units > 100.0f) {
      EXPECT_GE(g.peak_vel, 100.0 * 0.99) << "cruising at the go-to speed";
    }
  }
}

// The board exchange's state word says whether an axis is driven: a driven
// axis is where its demand is, any other where it was last measured.
TEST_F(GotoPlanTest, ADrivenAxisGoesFromItsDemandAnyOtherFromItsMeasuredPosition) {
  auto seconds = [&](std::int32_t state, std::int32_t cmd, std::int32_t act) {
    SetUp();
    axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
    s.axes.state_word[0] = state;
    s.axes.cmd(0) = cmd;
    s.axes.act(0) = act;
    s.plan.gotoposns[0] = 300;
    planner.computegoto(kGotoTargets, -1);
    return s.axes.goto_roll[0];
  };
  const RollRecord driven = seconds(1, 250, 0);
  EXPECT_EQ(driven.startpos, 250.0f);
  EXPECT_FLOAT_EQ(driven.time, seconds(1, 250, 250).time);  // 50 units
  const RollRecord measured = seconds(0, 250, 0);
  EXPECT_EQ(measured.startpos, 0.0f);
  EXPECT_FLOAT_EQ(measured.time, seconds(1, 0, 0).time);  // 300 units
}

TEST_F(GotoPlanTest, SeededRandomGotosStayWithinEveryAxisLimitsAtEveryTick) {
  const std::uint64_t seed = 0x60705eedULL;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int run = 0; run < 200; ++run) {
    SetUp();
    s.timing.r_ticktime = run % 2 ? 0.02f : 0.01f;
    const float tick = s.timing.r_ticktime;
    struct Limits {
      float scale, v, a;
    };
    std::array<Limits, 4> lim{};
    for (int a = 0; a < 4; ++a) {
      const float scale = std::pow(10.0f, -2.0f - 3.0f * unit(rng));
      Axisdata& r = axis(a, kTypeIndependent, scale, 1.0f + 500.0f * unit(rng), 10.0f + 2000.0f * unit(rng));
      r.goto_velocity = 0.1f + 0.9f * unit(rng);
      r.goto_acceleration = 0.1f + 0.9f * unit(rng);
      const Limits l{scale, r.max_velocity * r.goto_velocity, r.max_acceleration * r.goto_acceleration};
      lim[static_cast<std::size_t>(a)] = l;
      s.axes.state_word[static_cast<std::size_t>(a)] = 1;
      s.axes.cmd(a) = static_cast<std::int32_t>((unit(rng) - 0.5f) * 4.0e5f);
      // From a few counts to far beyond the go-to speed's ramps (at most
      // about 20 s of cruising).
      const float counts = std::min(std::pow(10.0f, 1.0f + 5.0f * unit(rng)), 20.0f * l.v / scale);
      const float sign = unit(rng) < 0.5f ? -1.0f : 1.0f;
      s.plan.gotoposns[static_cast<std::size_t>(a)] = s.axes.cmd(a) + static_cast<std::int32_t>(sign * counts);
    }
    s.rec.move.set_f32(mvd::gotofac, unit(rng) < 0.3f ? 0.2f + unit(rng) : 1.0f);
    ASSERT_EQ(planner.gotogotopos(kGotoTargets), E_OK) << "seed " << seed << " run " << run;
    for (int a = 0; a < 4; ++a) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " run " << run << " axis " << a);
      const auto i = static_cast<std::size_t>(a);
      if (s.run.goto_ticks == 0) continue;
      ASSERT_TRUE(s.plan.gotocurve[i]);
      const GotoProfile g = profile(s.plan.gotocurve[i], s.run.r_gotolen, lim[i].scale, tick);
      EXPECT_NEAR(g.end / lim[i].scale, s.plan.gotoposns[i], 1.0);
      EXPECT_LE(g.peak_acc, lim[i].a * 1.001);
      EXPECT_LE(g.peak_vel, lim[i].v * 1.001);
    }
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

TEST_F(GotoPlanTest, TheGotoFactorOnlySlowsAndAFloorKeepsVeryShortGotos) {
  axis(0, kTypeIndependent, 1.0f, 100.0f, 100.0f);
  s.plan.gotoposns[0] = 200;
  planner.computegoto(kGotoTargets, -1);
  const float full = s.axes.goto_roll[0].time;
  s.rec.move.set_f32(mvd::gotofac, 0.5f);
  planner.computegoto(kGotoTargets, -1);
  EXPECT_NEAR(s.run.r_gotolen, std::ceil(full / 0.5f / 0.02f - 1e-4f) * 0.02f, 1e-5);
  // Faster than the axes' go-to limits it cannot go.
  s.rec.move.set_f32(mvd::gotofac, 2.0f);
  planner.computegoto(kGotoTargets, -1);
  EXPECT_NEAR(s.run.r_gotolen, std::ceil(full / 0.02f - 1e-4f) * 0.02f, 1e-5);
  EXPECT_TRUE(logged("Z: Goto factor 2.000 above 1.0 taken as 1.0"));
  s.rec.move.set_f32(mvd::gotofac, 0.0f);
  planner.computegoto(kGotoTargets, -1);
  EXPECT_NEAR(s.run.r_gotolen, std::ceil(full / 0.02f - 1e-4f) * 0.02f, 1e-5);
  EXPECT_FLOAT_EQ(s.rec.move.f32(mvd::gotofac), 0.5f);
  EXPECT_TRUE(logged("Z: Goto factor less than = 0.0 ? 0.000"));
  // 20 units at 10000 units/s^2 take about 0.1 s: the go-to still takes 0.2 s.
  axis(0, kTypeIndependent, 1.0f, 1000.0f, 10000.0f);
  s.plan.gotoposns[0] = 20;
  s.rec.move.set_f32(mvd::gotofac, 1.0f);
  planner.computegoto(kGotoTargets, -1);
  EXPECT_LT(s.axes.goto_roll[0].time, 0.2f);
  EXPECT_NEAR(s.run.r_gotolen, 0.2f, 1e-5);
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
  ASSERT_GE(s.axes.goto_posns.size(), 2u);
  EXPECT_FLOAT_EQ(s.axes.goto_posns[0], 20.0f) << "the go-to table the host lists over-limit axes from";
  EXPECT_TRUE(logged("over pos"));
  line(0, 0.0f, 0.0f);
  EXPECT_EQ(send(m), E_OK);
  EXPECT_FLOAT_EQ(s.plan.gotolimitpos[0], 0.0f);  // the middle of the limits
  EXPECT_FLOAT_EQ(s.axes.goto_posns[0], 0.0f);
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
  axis(0, kTypeIndependent, 1.0f, 1000.0f, 10000.0f);
  s.plan.gotoposns[0] = 20;  // about 0.1 s, 0.2 s with the floor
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
  EXPECT_EQ(goto_eval(s, 0, s.run.r_gotolen), 300);  // lands on the target, not a count under it
  EXPECT_EQ(goto_eval(s, 0, s.run.r_gotolen + 1.0), 300);
  EXPECT_EQ(goto_eval(s, 0, std::numeric_limits<double>::quiet_NaN()), 5);
  s.axes.axis[0].motor_type = 8;  // velocity output never leaves its demand
  EXPECT_EQ(goto_eval(s, 0, 1.0), 5);
  // A curve that gives no number holds the axis.
  s.axes.axis[0].motor_type = 0;
  s.plan.gotocurve[0] = cseg_new(0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f);
  s.plan.goto_cache[0] = nullptr;
  EXPECT_EQ(goto_eval(s, 0, 0.5), 5);
  EXPECT_TRUE(logged("go-to value is no number"));
}

// Played tick by tick as the run clock counts (whole ticks in double against
// the curve's float end), a go-to ends on its target whatever its length:
// the floor of 0.2 s, a rounded-up time and a long cruise, up and down.
TEST_F(GotoPlanTest, PlayedTickByTickAGotoEndsExactlyOnItsTarget) {
  for (const std::int32_t target : {1000, 2000, 999, 300, 12345, -7777, 250000}) {
    SetUp();
    axis(0, kTypeIndependent);
    s.axes.state_word[0] = 1;
    s.axes.cmd(0) = 0;
    s.plan.gotoposns[0] = target;
    planner.computegoto(kGotoTargets, -1);
    ASSERT_GT(s.run.goto_ticks, 0) << target;
    const double tick = static_cast<double>(0.02f);
    std::int32_t demand = 0;
    for (int k = 0; k <= s.run.goto_ticks; ++k) {
      s.axes.rotate();
      s.axes.cmd(0, 1) = demand;
      demand = goto_eval(s, 0, k * tick);
    }
    EXPECT_EQ(demand, target) << s.run.goto_ticks << " ticks";
  }
}

// Go-tos changed on the way, played tick by tick as the run-state machine
// plays them: a mimic go-to re-aimed at a new target while its axis moves,
// and another axis joining a go-to under way. At every tick each axis asks
// no more than its go-to acceleration (two counts of rounding aside), and
// each ends exactly on its target count.
TEST_F(GotoPlanTest, SeededRandomReaimedAndJoinedGotosKeepTheAccelerationAndEndOnTheirTargets) {
  const std::uint64_t seed = 0x6e7a1de5ULL;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int run = 0; run < 120; ++run) {
    SetUp();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " run " << run);
    const bool reaim = run % 2 == 0;
    const float tick = s.timing.r_ticktime = 0.02f;
    s.run.r_timeinc = tick;
    std::array<double, 2> amax{};
    for (int a = 0; a < 2; ++a) {
      const auto scale = static_cast<float>(std::pow(10.0, -2.0 - 2.0 * unit(rng)));
      Axisdata& r = axis(a, kTypeIndependent, scale, static_cast<float>(1.0 + 50.0 * unit(rng)),
                         static_cast<float>(5.0 + 200.0 * unit(rng)));
      amax[static_cast<std::size_t>(a)] = r.max_acceleration / static_cast<double>(scale);
      s.axes.state_word[static_cast<std::size_t>(a)] = 1;
      s.axes.cmd(a) = s.axes.cmd(a, 1) = s.axes.cmd(a, 2) = 0;
    }
    auto counts = [&](int a) {
      const double v = s.axes.axis[static_cast<std::size_t>(a)].max_velocity /
                       static_cast<double>(s.axes.axis[static_cast<std::size_t>(a)].display_scale);
      return static_cast<std::int32_t>((unit(rng) - 0.5) * 2.0 * std::min(1.0e6, 3.0 * v));
    };
    s.plan.gotoposns[0] = counts(0);
    s.plan.gotoposns[1] = 0;
    planner.computegoto(kGotoTargets, -1);
    if (s.run.goto_ticks < 4) continue;
    std::array<std::int32_t, 2> target{s.plan.gotoposns[0], 0};
    const int event = 1 + static_cast<int>(unit(rng) * (s.run.goto_ticks - 2));
    PlannerRunPlanning plan(s, &planner);
    std::array<std::vector<std::int32_t>, 2> played;
    double now = 0.0;
    for (int k = 0; k <= s.run.goto_ticks + 2 && k < 100000; ++k) {
      if (k == event) {
        s.run.r_rtime = now;  // the run clock as the state machine has it
        if (reaim) {
          target[0] = counts(0);
          plan.retarget_goto(0, now, s.run.r_gotolen, target[0]);
        } else {
          target[1] = counts(1);
          s.plan.gotoposns[1] = target[1];
          plan.othermimicgoto(1, 0);
        }
      }
      now = k * static_cast<double>(tick);
      s.axes.rotate();
      for (int a = 0; a < 2; ++a) {
        s.axes.cmd(a) = goto_eval(s, a, now);
        played[static_cast<std::size_t>(a)].push_back(s.axes.cmd(a));
      }
    }
    for (int a = 0; a < 2; ++a) {
      const auto& d = played[static_cast<std::size_t>(a)];
      double peak = 0.0;
      for (std::size_t k = 2; k < d.size(); ++k) {
        peak = std::max(peak, std::fabs(static_cast<double>(d[k]) - 2.0 * d[k - 1] + d[k - 2]));
      }
      const double dt2 = static_cast<double>(tick) * tick;
      EXPECT_LE(peak, amax[static_cast<std::size_t>(a)] * dt2 * 1.001 + 2.0) << "axis " << a;
      EXPECT_EQ(d.back(), target[static_cast<std::size_t>(a)]) << "axis " << a;
    }
  }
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
