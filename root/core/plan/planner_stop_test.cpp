// Stops and starts: the stop command by run state, every axis's stopping
// curve from its motion, the creep filter, the camera's stop on a frame,
// the move's start and the camera run during a go-to.
#include <gtest/gtest.h>

#include <cmath>

#include "root/core/testing/planner_test_support.h"
#include "root/core/testing/run_state_test_fakes.h"

namespace tavix::root {
namespace {

using namespace rs;

class StopTest : public testing::PlannerTest {
 protected:
  void SetUp() override {
    PlannerTest::SetUp();
    planner.set_devices(&dev);
  }
  // The demand history of an axis at `pos` counts moving at `vel` counts/s
  // with `acc` counts/s^2.
  void moving(int a, double pos, double vel, double acc = 0.0) {
    const double dt = s.timing.r_ticktime;
    for (int k = 0; k < 4; ++k) {
      const double tk = -k * dt;
      s.axes.cmd(a, k) = static_cast<std::int32_t>(std::lround(pos + vel * tk + 0.5 * acc * tk * tk));
    }
  }
  // Largest |acceleration| of an axis's post-roll chain, sampled.
  double peak_acc(int a) const {
    const cseg* head = s.plan.postcurve[static_cast<std::size_t>(a)].get();
    double peak = 0.0;
    for (const cseg* c = head; c != nullptr; c = c->next) {
      for (int k = 0; k <= 200; ++k) {
        const float t = c->start + (c->end - c->start) * static_cast<float>(k) / 200.0f;
        peak = std::max(peak, std::fabs(static_cast<double>(cseg_acc(c, t))));
      }
    }
    return peak;
  }
  testing::FakeDevices dev;
};

TEST_F(StopTest, StopWhileShootingEndsEveryAxisAtRestWithinItsDeceleration) {
  for (int a = 0; a < 3; ++a) axis(a, 1, 0.001f, 1000.0f, 100.0f);  // 100000 counts/s^2
  moving(0, 10000.0, 50000.0);
  moving(1, -3000.0, -20000.0, 30000.0);
  moving(2, 500.0, 0.0);
  s.run.r_runstate = R_RUNN;
  EXPECT_EQ(planner.stopmove(1), 1);
  EXPECT_EQ(s.run.r_runstate, R_STPG);
  // 4 v / D = 2 s, rounded up a whole tick; every axis ends with the longest.
  EXPECT_NEAR(s.plan.r_posttime, 2.02f, 1e-4);
  EXPECT_EQ(s.run.r_postticks, 101);
  for (int a : {0, 1}) {
    const cseg* c = s.plan.postcurve[static_cast<std::size_t>(a)].get();
    ASSERT_NE(c, nullptr) << a;
    EXPECT_NEAR(c->end, 2.02f, 1e-4) << a;
    EXPECT_NEAR(cseg_eval(c, 0.0), s.axes.cmd(a), 1.0) << a;
    EXPECT_NEAR(cseg_vel(c, 0.0f), a == 0 ? 50000.0 : -20000.0, 60.0) << a;
    EXPECT_NEAR(cseg_vel(c, c->end), 0.0, 1.0) << a;
    EXPECT_NEAR(cseg_eval(c, c->end), s.axes.cmd(a), 1.0) << a;  // a stop mid-move holds where it stopped
    EXPECT_LE(peak_acc(a), 100000.0) << a;
  }
  EXPECT_FALSE(s.plan.postcurve[2]);  // a still axis needs no curve
  EXPECT_EQ(dev.calls.front(), "setextcamrun 0");
}

TEST_F(StopTest, StopByRunState) {
  axis(0, 1, 0.001f, 1000.0f, 100.0f).postroll_factor = 0.5f;
  struct Case {
    std::int16_t from, to;
    bool emergency;
  };
  for (const Case c : {Case{R_GRDY, R_STOP, false}, Case{R_RRDY, R_STOP, false}, Case{R_STOP, R_STPG, false},
                       Case{R_PSTR, R_STPG, true}, Case{R_STPG, R_STPG, false}, Case{R_GOIN, R_STPG, false}}) {
    log_.clear();
    moving(0, 0.0, 40000.0);
    s.plan.postroll[0] = RollRecord{};
    s.run.r_runstate = c.from;
    planner.stopmove(0);
    EXPECT_EQ(s.run.r_runstate, c.to) << c.from;
    EXPECT_EQ(logged("R: Emergency Stopping"), c.emergency) << c.from;
    if (c.to == R_STOP) continue;
    // Full deceleration only in an emergency: 4 x 40000 / 100000 = 1.6 s, else twice that.
    EXPECT_NEAR(s.plan.postroll[0].time, c.emergency ? 1.62f : 3.22f, 1e-4) << c.from;
  }
}

TEST_F(StopTest, TheBuiltInCoreStopsDeadWhenStoppedWhilePostRolling) {
  axis(0, 1, 0.001f, 1000.0f, 100.0f);
  axis(3, 256, 0.001f, 1000.0f, 100.0f);  // no curve axis: its evaluator stays
  planner.set_stop_dead_while_postrolling(true);
  s.axes.active_eval.assign(4, EvalKind::Postroll);
  moving(0, 0.0, 40000.0);
  s.run.r_runstate = R_PSTR;
  s.run.r_rtime = 1.3;
  s.run.ncycles = 17;
  planner.stopmove(0);
  EXPECT_EQ(s.run.r_runstate, R_STOP);
  EXPECT_TRUE(logged("R: Emergency Stopping\nR: Emergency Stopping Dead\n")) << log_;
  EXPECT_EQ(s.axes.active_eval[0], EvalKind::Mimic);  // holds at its demand
  EXPECT_EQ(s.axes.active_eval[3], EvalKind::Postroll);
  EXPECT_EQ(s.run.r_rtime, 0.0);
  EXPECT_EQ(s.run.ncycles, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(s.run.r_timeinc), 0.02f);
  EXPECT_FLOAT_EQ(static_cast<float>(s.run.r_timeinc2), 0.02f);
  // Every other stop is the controller's own.
  log_.clear();
  s.run.r_runstate = R_GOIN;
  planner.stopmove(0);
  EXPECT_EQ(s.run.r_runstate, R_STPG);
  EXPECT_FALSE(logged("Dead"));
}

// A stop of an idle controller with every axis still has nothing to plan:
// it stays idle (an axis may then be set active or not at once). An axis
// still moving while idle (a jog) is stopped as before.
TEST_F(StopTest, AnIdleControllerAtRestStaysIdle) {
  axis(0, 1, 0.001f, 1000.0f, 100.0f);
  axis(1, 1, 0.001f, 1000.0f, 100.0f);
  moving(0, 1200.0, 0.0);
  moving(1, -40.0, 0.0);
  s.run.r_runstate = R_STOP;
  planner.stopmove(0);
  EXPECT_EQ(s.run.r_runstate, R_STOP);
  EXPECT_FALSE(s.plan.postcurve[0]);
  moving(1, -40.0, 5000.0);
  planner.stopmove(0);
  EXPECT_EQ(s.run.r_runstate, R_STPG);
}

TEST_F(StopTest, CreepFilterHoldsOnlyWhatCanStopWithinOneTick) {
  struct Case {
    double vel, acc;
    float amax;  // units/s^2 at 1000 counts a unit
    bool held;
  };
  const Case cases[] = {
      {5000.0, 0.0, 1000.0f, true},      // 5000 / 0.02 = 250000 counts/s^2 <= 1e6
      {5000.0, 0.0, 100.0f, false},      // one tick would take 250000 > 100000: a curve
      {20000.0, 50000.0, 2000.0f, true},  // decelerating harder than it moves
      {20000.0, 0.0, 2000.0f, false},     // above the creep speed
      {20000.0, 50000.0, 100.0f, false},  // one tick would take 1e6 > 100000
  };
  for (const Case& c : cases) {
    axis(0, 1, 0.001f, 1000.0f, c.amax);
    moving(0, 0.0, c.vel, c.acc);
    s.run.r_runstate = R_RUNN;
    (void)planner.ComputeStop(0, 0);
    EXPECT_EQ(s.plan.postcurve[0].empty(), c.held) << c.vel << " " << c.amax;
    if (!c.held) {
      EXPECT_LE(peak_acc(0), c.amax * 1000.0 * 1.001) << c.vel << " " << c.amax;
    }
  }
}

// An axis creeping (or standing) short of where its stop ends, the move's
// planned end, does not rest where the last tick left it: it goes on to that
// count within its acceleration. Creeping at its end, or stopped mid-move, it
// rests where it is.
TEST_F(StopTest, ACreepingAxisShortOfTheMovesEndGoesOnToIt) {
  struct Case {
    const char* name;
    double vel;    // counts/s
    float end;     // the planned end, counts
    int atend;
    bool curve;
  };
  const Case cases[] = {
      {"creeping, 40 counts short of the end", 3000.0, 1040.0f, 1, true},
      {"standing, 30 counts short of the end", 0.0, 970.0f, 1, true},
      {"creeping, on its end", 3000.0, 1000.0f, 1, false},
      {"creeping, stopped mid-move", 3000.0, 1040.0f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    axis(0, 4, 0.001f, 1000.0f, 1000.0f);  // a tracked axis, 1e6 counts/s^2
    moving(0, 1000.0, c.vel);
    s.plan.end_samples[0][0] = c.end;
    s.run.r_runstate = R_RUNN;
    (void)planner.ComputeStop(0, c.atend);
    const cseg* head = s.plan.postcurve[0].get();
    ASSERT_EQ(head != nullptr, c.curve);
    if (!c.curve) continue;
    const cseg* last = head;
    while (last->next != nullptr) last = last->next;
    EXPECT_NEAR(cseg_eval(head, head->start), 1000.0, 1.0);
    EXPECT_NEAR(cseg_vel(head, head->start), c.vel, 60.0) << "it carries on at the speed it had";
    EXPECT_NEAR(cseg_eval(last, last->end), c.end, 0.5);
    EXPECT_NEAR(cseg_vel(last, last->end), 0.0, 0.1);
    EXPECT_LE(peak_acc(0), 1e6);
  }
}

TEST_F(StopTest, StopTimesRoundUpAndPostStyles) {
  for (int a = 0; a < 2; ++a) axis(a, 1, 0.001f, 1000.0f, 100.0f);
  moving(0, 1000.0, 7500.0);   // 0.3 s -> 0.5 s -> 0.52 s
  moving(1, 2000.0, 50000.0);  // 2.0 s -> 2.02 s
  s.run.r_runstate = R_RUNN;
  (void)planner.ComputeStop(0, 0);
  EXPECT_NEAR(s.plan.postroll[0].time, 0.52f, 1e-5);
  EXPECT_NEAR(s.plan.postcurve[0]->end, 2.02f, 1e-4);  // together with the longest

  s.rec.move.set_i32(mvd::postroll_style, 2);  // halved, coasting on along the path
  (void)planner.ComputeStop(0, 0);
  EXPECT_NEAR(s.plan.postroll[1].time, 1.01f, 1e-4);
  EXPECT_NEAR(s.plan.postroll[1].endpos, 2000.0f + 50000.0f * 1.01f / 2.0f, 1.0f);

  s.rec.move.set_i32(mvd::postroll_style, 1);  // every axis its own time
  (void)planner.ComputeStop(0, 0);
  EXPECT_NEAR(s.plan.postcurve[0]->end, 0.52f, 1e-5);
  EXPECT_NEAR(s.plan.postcurve[1]->end, 2.02f, 1e-4);
}

TEST_F(StopTest, AtTheEndAxesStopOnThePlannedEnd) {
  axis(0, 1, 0.001f, 1000.0f, 100.0f);
  moving(0, 1000.0, 20000.0);
  s.plan.end_samples[0][0] = 1300.0f;
  s.run.r_runstate = R_RUNN;
  (void)planner.ComputeStop(0, 1);
  EXPECT_FLOAT_EQ(s.plan.postroll[0].endpos, 1300.0f);
  planner.zerostop();  // zeroing coasts along the path instead
  EXPECT_NEAR(s.plan.postroll[0].endpos, 1000.0f + 20000.0f * 0.82f / 2.0f, 1.0f);
}

class CameraStopTest : public StopTest {
 protected:
  void SetUp() override {
    StopTest::SetUp();
    Axisdata& c = axis(2, 8, 0.01f, 100.0f, 100.0f);  // 100 counts a frame
    c.ramp_520 = 0.2f;                                // forward offset
    s.rec.camaxis = 2;
    s.plan.r_fps = 25.0f;
    s.rec.move.set_f32(mvd::r_framerate, 25.0f);
  }
};

TEST_F(CameraStopTest, CameraStopsOnTheFrameBoundaryItCanReach) {
  // 2 frames/s: R = 0.02 frames. At 12.3 the camera is past D - R into
  // the frame and goes on to 13; at 12.1 it goes back to 12.
  for (const auto& [at, want] : {std::pair{1230.0, 1300.0f}, std::pair{1210.0, 1200.0f}}) {
    moving(2, at, 200.0);
    const float t = planner.postroll(2, 0);
    EXPECT_GT(t, 0.0f);
    EXPECT_FLOAT_EQ(s.plan.postroll[2].endpos, want) << at;
    const cseg* c = s.plan.postcurve[2].get();
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(cseg_eval(c, c->end), want, 0.5) << at;
  }
  // A camera standing on a frame needs no stop; none at all without a speed.
  moving(2, 1200.0, 0.0);
  EXPECT_EQ(planner.postroll(2, 0), 0.0f);
  s.plan.r_fps = 0.0f;
  moving(2, 1230.0, 200.0);
  EXPECT_EQ(planner.postroll(2, 0), 0.0f);
}

TEST_F(CameraStopTest, CameraRollingOnItsOwnKeepsRunning6400Frames) {
  moving(2, 5000.0, 2500.0);  // 25 frames/s
  s.run.cam_ramp = 1;
  s.run.r_runstate = R_RUNN;
  (void)planner.ComputeStop(0, 1);
  EXPECT_GE(s.plan.r_posttime, 256.0f);
  const cseg* c = s.plan.postcurve[2].get();
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->end, 256.0f, 1e-3);
  EXPECT_NEAR(cseg_eval(c, 256.0), 5000.0 + 640000.0, 1.0);
  EXPECT_EQ(s.run.cam_ramp, 0);
}

TEST_F(StopTest, StartWithoutPrerollShootsAtOnce) {
  s.run.r_runstate = R_RRDY;
  s.run.r_stime = 0.25f;
  s.run.r_etime = 0.75f;
  s.run.r_moveticks = 50;
  s.run.r_preticks = 0;
  s.axes.move_eval.assign(4, EvalKind::Move);
  planner.startmove();
  EXPECT_EQ(s.run.r_runstate, R_RUNN);
  EXPECT_FLOAT_EQ(static_cast<float>(s.run.r_rtime), 0.25f);
  EXPECT_NEAR(s.run.r_timeinc, 0.01, 1e-9);
  EXPECT_EQ(s.axes.active_eval[1], EvalKind::Move);
  EXPECT_EQ(s.rec.move.i32(mvd::preroll_ticks_after_sync), 0);
}

TEST_F(StopTest, StartWithPrerollAndSyncLock) {
  for (int a = 0; a < 4; ++a) axis(a, 1);
  s.run.r_runstate = R_RRDY;
  s.run.r_preticks = 25;
  planner.startmove();
  EXPECT_EQ(s.run.r_runstate, R_PRER);
  EXPECT_NEAR(s.run.r_rtime, -0.5, 1e-6);
  EXPECT_EQ(s.axes.active_eval[0], EvalKind::Preroll);
  EXPECT_EQ(s.rec.move.i32(mvd::preroll_ticks_after_sync), 25);

  s.run.r_runstate = R_RRDY;
  s.run.vtr_mode = 1;
  s.rec.move.set_i32(mvd::camaxon, 1);
  planner.startmove();
  EXPECT_EQ(s.run.r_runstate, R_SYNC);
  EXPECT_NEAR(s.run.r_rtime, -100.5, 1e-4);  // parked until sync locks
}

TEST_F(CameraStopTest, CameraDuringAGotoNeedsTimeAndRunsWholeFrames) {
  s.axes.axis[2].max_acceleration = 48.0f;  // R = 6.5 frames: a 7-frame ramp of 0.56 s
  moving(2, 1000.0, 0.0);
  s.run.r_runstate = R_GOIN;
  s.run.r_rtime = 0.0;
  s.run.r_gotolen = 1.0f;
  planner.runcameraduringgoto(2);
  EXPECT_TRUE(logged("Z: Not enough time to get up to speed and then stop!"));
  EXPECT_FALSE(s.plan.gotocurve[2]);

  s.run.r_gotolen = 5.0f;
  planner.runcameraduringgoto(2);
  const cseg* up = s.plan.gotocurve[2].get();
  ASSERT_NE(up, nullptr);
  ASSERT_NE(up->next, nullptr);
  const cseg* run = up->next;
  const double frames = (cseg_eval(run, run->end) - cseg_eval(run, run->start)) * 0.01;
  EXPECT_NEAR(frames, std::round(frames), 1e-3);
  EXPECT_NEAR(frames, 97.0, 1e-3);  // trunc(25 x (5 - 2 x 0.56))
  ASSERT_NE(run->next, nullptr);
  EXPECT_NEAR(cseg_eval(run->next, run->next->end), 1000.0 + (7 + 97 + 7) * 100.0, 0.5);
  EXPECT_NEAR(cseg_vel(run->next, run->next->end), 0.0, 1e-2);
}

}  // namespace
}  // namespace tavix::root
