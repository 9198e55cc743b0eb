#include "root/core/tick/safety.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <string>
#include <vector>

#include "common/blank.h"
#include "root/core/tick/run_state.h"
#include "root/core/testing/run_state_test_fakes.h"
#include "root/core/tick/tick_eval.h"

namespace tavix::root {
namespace {

using namespace rs;
using testing::CurveEvals;
using testing::FakeDevices;
using testing::FakePlanning;

struct Robotic : FakeDevices {
  bool isrobotaxis(int) override { return true; }
};

struct Bench {
  CoreState s;
  Robotic dev;
  FakePlanning plan;
  CurveEvals evals;
  RunSeams seams{&plan, &evals, &dev, nullptr};
  Bench() {
    s.reset();
    s.start_system(2, 1);
    s.run.r_runstate = R_RUNN;
    s.timing.test_ticks = 7;  // not the once-a-second tick
    for (auto& a : s.axes.axis) {
      a.type = 1;
      a.display_scale = 1.0f;
      a.tick_step_limit = 500.0f;
    }
    s.axes.state_word = {1, 1};
  }
  void step_to(int axis, std::int32_t from, std::int32_t to) {
    s.axes.cmd(axis, 1) = from;
    s.axes.cmd(axis, 0) = to;
    ResolvedSeams x(seams);
    jump_check(s, x);
  }
};

TEST(JumpCheck, StepsAboveTheLimitAreRefused) {
  struct Case { int robot; float limit; std::int32_t step; bool refused; };
  for (const Case& c : {Case{0, 500, 500, false}, Case{0, 500, 501, true}, Case{0, 500, -501, true},
                        Case{2, 600, 100, false}, Case{2, 600, 101, true}, Case{2, 600, -101, true}}) {
    Bench b;
    b.s.timing.robot_type = c.robot;
    b.s.axes.axis[0].tick_step_limit = c.limit;
    b.step_to(0, 1000, 1000 + c.step);
    EXPECT_EQ(b.s.axes.cmd(0), c.refused ? 1000 : 1000 + c.step) << c.robot << " " << c.step;
  }
}

TEST(JumpCheck, UndrivenAndExemptAxesAreNotChecked) {
  for (int type : {kTypeLookup, kTypeMimicInput, kTypeCamera}) {
    Bench b;
    b.s.axes.axis[0].type = type;
    b.step_to(0, 0, 5000);
    EXPECT_EQ(b.s.axes.cmd(0), 5000) << type;
  }
  Bench b;
  b.s.axes.state_word[0] = 0;
  b.step_to(0, 0, 5000);
  EXPECT_EQ(b.s.axes.cmd(0), 5000);
}

TEST(JumpCheck, RobotJumpStopsTheRunAndDropsTheEngageBitsButBitZero) {
  Bench b;
  b.s.timing.robot_type = 2;
  b.s.axes.state_word[0] = 0x7;
  b.step_to(0, 0, 1000);
  EXPECT_EQ(b.s.axes.state_word[0], 1);
  EXPECT_EQ(b.plan.calls, std::vector<std::string>{"stopmove 1"});

  Bench stopped;
  stopped.s.timing.robot_type = 2;
  stopped.s.run.r_runstate = R_PSTR;
  stopped.step_to(0, 0, 1000);
  EXPECT_TRUE(stopped.plan.calls.empty());
}

TEST(JumpCheck, JumpSwitchesOffTheControlsThatCausedIt) {
  Bench b;
  MoveRecord& m = b.s.rec.move;
  m.set_i32(mvd::xyz_control_setting, 3);
  m.set_i32(mvd::xyz_control_active, 3);
  m.set_i32(mvd::keep_head_level_setting, 1);
  m.set_i32(mvd::keep_head_level_active, 1);
  m.set_i32(mvd::r_mkh, 2);
  m.set_i32(mvd::r_mkho, 2);
  b.s.rec.rig.set_i32(rgf::kHeadLevelAxis, 1);
  b.s.rec.rig.set_i32(rgf::kRollAxis, 0);
  for (std::size_t i = 0; i < rgf::kRunCopyCount; ++i) b.s.rec.rig.set_i32(rgf::kRunCopies + i, 1);

  b.step_to(0, 0, 1000);  // the roll axis jumps
  EXPECT_EQ(m.i32(mvd::xyz_control_setting), 0);
  EXPECT_EQ(m.i32(mvd::xyz_control_active), 0);
  EXPECT_EQ(m.i32(mvd::r_mkh), 0);
  EXPECT_EQ(m.i32(mvd::r_mkho), 0);
  EXPECT_EQ(m.i32(mvd::keep_head_level_active), 1) << "the head-level axis did not jump";
  EXPECT_EQ(b.s.rec.rig.i32(rgf::kRunCopies + 0), 0);
  EXPECT_EQ(b.s.rec.rig.i32(rgf::kRunCopies + 2), 0);
  EXPECT_EQ(b.s.rec.rig.i32(rgf::kRunCopies + 5), 0);

  b.step_to(1, 0, 1000);  // now the head-level axis
  EXPECT_EQ(m.i32(mvd::keep_head_level_setting), 0);
  EXPECT_EQ(m.i32(mvd::keep_head_level_active), 0);
  EXPECT_EQ(b.s.rec.rig.i32(rgf::kRunCopies + 1), 0);
}

// A braked axis that nobody drives moving by `moves[i]` counts on tick i;
// returns the tick on which the e-stop was dropped (0: never).
int brake_drop_tick(const std::vector<std::int32_t>& moves) {
  CoreState s;
  s.reset();
  s.start_system(1, 1);
  s.axes.axis[0].brake = 1;
  s.axes.axis[0].type = 1;
  std::int32_t pos = 0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    s.axes.act(0, 2) = s.axes.act(0, 1);
    s.axes.act(0, 1) = s.axes.act(0, 0);
    pos += moves[i];
    s.axes.act(0, 0) = pos;
    brake_watchdog(s);
    if (s.timing.estop_hold == 30) return static_cast<int>(i) + 1;
  }
  return 0;
}

TEST(BrakeWatchdog, DropsTheEstopWhenABrakedAxisKeepsMoving) {
  EXPECT_EQ(brake_drop_tick(std::vector<std::int32_t>(40, 2001)), 31);
  EXPECT_EQ(brake_drop_tick(std::vector<std::int32_t>(40, 2000)), 0);
  // Accelerating by more than 50 counts a tick adds 10 on every tick after the first.
  std::vector<std::int32_t> accel;
  for (int i = 0; i < 40; ++i) accel.push_back(2001 + 100 * i);
  EXPECT_EQ(brake_drop_tick(accel), 4);  // 1, 12, 23, 34
  // One quiet tick starts the count again.
  std::vector<std::int32_t> broken(20, 2001);
  broken.push_back(0);
  broken.insert(broken.end(), 40, 2001);
  EXPECT_EQ(brake_drop_tick(broken), 21 + 31);
}

struct LiveLimits : ::testing::Test {
  CoreState s;
  FakeDevices dev;
  void SetUp() override {
    s.reset();
    s.start_system(2, 1);
    s.run.r_runstate = R_STOP;
    s.run.hhb_on = 1;
    s.rec.move.set_i32(mvd::live_limit, 1);
    s.rec.move.set_i32(mvd::xyz_control_active, 1);
    for (auto& a : s.axes.axis) {
      a.type = 4;  // target-tracking axes carry bit 2
      a.display_scale = 1.0f;
      a.max_limit = 10.0f;
      a.min_limit = -10.0f;
    }
  }
  int tick_at(std::int32_t p0, std::int32_t p1 = 0) {
    s.axes.rotate();
    s.axes.cmd(0) = p0;
    s.axes.cmd(1) = p1;
    return live_soft_limits(s, dev);
  }
};

TEST_F(LiveLimits, BeyondALimitAndStillGoingOutHoldsEveryAxis) {
  EXPECT_EQ(tick_at(9, 3), 0);
  EXPECT_EQ(tick_at(11, 4), 1);
  EXPECT_EQ(s.axes.cmd(0), 9);
  EXPECT_EQ(s.axes.cmd(1), 3);
  EXPECT_EQ(s.axes.limit_flags[0] & 1, 1);
  EXPECT_EQ(s.axes.live_limit_tripped, 1);
}

TEST_F(LiveLimits, ComingBackInsideOnlySetsTheLimitFlag) {
  EXPECT_EQ(tick_at(13), 1);  // first sight beyond the limit: 13 >= 0
  EXPECT_EQ(tick_at(12), 0);
  EXPECT_EQ(s.axes.cmd(0), 12);
  EXPECT_EQ(s.axes.limit_flags[0] & 1, 1);
  EXPECT_EQ(tick_at(-12), 1);  // lower limit, going further out
  EXPECT_EQ(s.axes.limit_flags[0] & 2, 2);
}

TEST_F(LiveLimits, OnlyUnderLiveControlWhenStopped) {
  s.run.r_runstate = R_RUNN;
  EXPECT_EQ(tick_at(50), 0);
  s.run.r_runstate = R_STOP;
  s.run.hhb_on = 0;
  EXPECT_EQ(tick_at(60), 0);
}

TEST_F(LiveLimits, BlankLimitsOfTheDefaultAxisTakeTheDefaultBand) {
  s.rec.rig.set_i32(rgf::kDefaultLimitAxis, 0);
  s.rec.rig.set_i32(rgf::kDefaultLimitsOn, 1);
  s.axes.axis[0].max_limit = blank_float();
  s.axes.axis[0].min_limit = blank_float();
  EXPECT_EQ(tick_at(79), 0);
  EXPECT_EQ(tick_at(81), 1);   // default upper limit 80
  EXPECT_EQ(tick_at(95), 0);   // beyond 90 the band is 100..260: below 100, but going up
  EXPECT_EQ(s.axes.limit_flags[0] & 2, 2);
  EXPECT_EQ(tick_at(261), 1);
}

// A fault the boards report, or the fault the link latches when they fall
// silent (73), stops a moving run once: not at rest, not in the post-roll,
// not again on the stop's own first tick.
TEST(TickPreamble, BoardLinkFaultStopsARunningMoveOnly) {
  for (const bool silent : {false, true}) {
    for (int st : {R_RUNN, R_STOP, R_PSTR, R_GOIN, R_STPG}) {
      CoreState s;
      s.reset();
      s.start_system(1, 1);
      s.run.r_runstate = static_cast<std::int16_t>(st);
      s.run.ncycles = 1;
      s.run.r_moveticks = 1000;
      s.run.r_postticks = 1000;
      s.run.goto_ticks = 1000;
      if (silent) s.link_fault = 73;
      else s.link_state = 1;
      FakePlanning plan;
      RunSeams seams{&plan, nullptr, nullptr, nullptr};
      runstatetick(s, seams);
      const bool stops = st != R_STOP && st != R_PSTR && st != R_STPG;
      const auto n = std::count(plan.calls.begin(), plan.calls.end(), std::string("stopmove 0"));
      EXPECT_EQ(n, stops ? 1 : 0) << st << (silent ? " silent" : " fault");
    }
  }
}

TEST(TickReadouts, DisplayShowsEachStateTextOnceAndFramesWhileShooting) {
  CoreState s;
  s.reset();
  s.start_system(1, 1);
  FakeDevices dev;
  dev.has_display = true;
  RunSeams seams{nullptr, nullptr, &dev, nullptr};
  s.run.r_runstate = R_GRDY;
  runstatetick(s, seams);
  runstatetick(s, seams);
  s.run.r_runstate = R_RUNN;
  s.run.r_moveticks = 10;
  s.run.r_etime = 1.0f;
  s.run.r_timeinc = 0.1;
  s.run.ncycles = 4;
  s.rec.move.set_i32(mvd::r_startframe, 100);
  s.rec.move.set_i32(mvd::r_endframe, 200);
  runstatetick(s, seams);  // clock 0.4: frame of 0.4 - 0.2 = 120
  s.run.r_runstate = R_STOP;
  runstatetick(s, seams);
  EXPECT_EQ(dev.display, (std::vector<std::string>{"GOTO?   ", "#120", "#-1"}));
}

}  // namespace
}  // namespace tavix::root
