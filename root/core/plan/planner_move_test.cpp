// Move, pre-roll and camera planning.
#include <gtest/gtest.h>

#include <random>

#include "common/engine_error.h"
#include "root/core/plan/axis_evaluators.h"
#include "root/core/testing/planner_test_support.h"

namespace tavix::root {
namespace {

using MovePlanTest = testing::PlannerTest;

TEST_F(MovePlanTest, RollTimesRoundToWholeTicksAboveTheirFloors) {
  struct Case {
    float v_units;  // axis speed at the run's start and end, units a second
    float pre, post;
  };
  // A = 100 units/s^2: 4 v / A seconds of roll before rounding.
  for (const Case c : {Case{7.5f, 0.5f, 0.52f}, Case{12.5f, 0.52f, 0.52f}}) {
    SetUp();
    axis(0, kTypeIndependent, 0.001f, 1000.0f, 100.0f);
    line(0, 1000.0f, c.v_units / 0.001f * 10.0f);  // a 10 s move
    MoveRecord m = record(0.25f, 0.75f, 10.0f);
    ASSERT_EQ(send(m), E_OK);
    EXPECT_NEAR(s.plan.preroll[0].time, c.pre, 1e-6) << c.v_units;
    EXPECT_NEAR(s.plan.postroll[0].time, c.post, 1e-6) << c.v_units;
    EXPECT_EQ(s.run.r_preticks, static_cast<std::int32_t>(std::lround(c.pre / 0.02f)));
    EXPECT_EQ(m.i32(mvd::r_postticks), static_cast<std::int32_t>(std::lround(c.post / 0.02f)));
    EXPECT_FLOAT_EQ(m.f32(mvd::r_pretimeout), c.pre);
  }
}

TEST_F(MovePlanTest, AStepToOnePositionRollsNothingAndGoesToTheMoveStart) {
  axis(0, kTypeIndependent, 0.001f, 1000.0f, 100.0f);
  line(0, 1000.0f, 50000.0f);
  MoveRecord m = record(0.5f, 0.5f, 10.0f);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(s.run.r_preticks, 0);
  EXPECT_EQ(s.run.r_postticks, 0);
  EXPECT_FALSE(s.plan.precurve[0]);
  EXPECT_FALSE(s.plan.postcurve[0]);
  EXPECT_EQ(s.plan.gotoposns[0], 26000);
  EXPECT_TRUE(s.plan.gotocurve[0]);
}

TEST_F(MovePlanTest, AxesWithoutAccelerationOrScaleGetNoRollsAndNoNumbersThatAreNot) {
  axis(0, kTypeIndependent, 0.001f, 1000.0f, 0.0f);
  axis(1, kTypeIndependent, 0.0f, 1000.0f, 100.0f);
  line(0, 1000.0f, 50000.0f);
  line(1, 1000.0f, 50000.0f);
  MoveRecord m = record(0.25f, 0.75f, 10.0f);
  (void)send(m);
  for (int a = 0; a < 2; ++a) {
    EXPECT_FALSE(s.plan.precurve[static_cast<std::size_t>(a)]) << a;
    EXPECT_FALSE(s.plan.postcurve[static_cast<std::size_t>(a)]) << a;
  }
  EXPECT_TRUE(std::isfinite(s.plan.r_pretime));
  EXPECT_TRUE(std::isfinite(m.f32(mvd::r_posttime)));
  EXPECT_TRUE(logged("R: Axis 1 has no acceleration for its pre-roll"));
  EXPECT_TRUE(logged("R: Axis 1 has no acceleration for its post-roll"));
}

class CameraPlanTest : public testing::PlannerTest {
 protected:
  // Camera axis 0 at 25 frames a second, 100 counts a frame.
  Axisdata& camera(float amax, float forward = 0.0f) {
    Axisdata& c = axis(0, kTypeCamera, 0.01f, 1000.0f, amax);
    c.ramp_520 = forward;
    s.plan.camaxon = 1;
    s.plan.r_fps = s.plan.r_camfps = 25.0f;
    s.run.r_stime = 0.2f;
    s.run.r_etime = 0.6f;
    s.run.r_runtime = s.run.r_movetime = 10.0f;
    return c;
  }
};

TEST_F(CameraPlanTest, RampsAreWholeFramesUnlessTheForwardOffsetCoversThem) {
  struct Case {
    float ramp_frames;  // 25^2 / (2 Amax)
    float forward;
    float seconds;      // camera pre-roll
  };
  // 3.06 frames of ramp become 4 (0.32 s at 25 fps), 3.04 become 3 (0.24 s);
  // a forward offset of 5 frames holds the ramp: 5 / 25 s.
  for (const Case c : {Case{3.06f, 0.0f, 0.32f}, Case{3.04f, 0.0f, 0.24f}, Case{3.06f, 5.0f, 0.2f}}) {
    SetUp();
    camera(625.0f / (2.0f * c.ramp_frames), c.forward);
    EXPECT_NEAR(planner.cameramove(0), c.seconds, 1e-5) << c.ramp_frames;
    const cseg* pre = s.plan.precurve[0].get();
    ASSERT_NE(pre, nullptr);
    // The pre-roll starts from rest where the camera stands.
    EXPECT_NEAR(cseg_eval(pre, pre->start), 0.0, 1e-3);
    EXPECT_NEAR(cseg_vel(pre, pre->start), 0.0, 1e-3);
    ASSERT_TRUE(s.plan.movecurve[0]);
  }
}

TEST_F(CameraPlanTest, CameraPrerollHandsOverToItsMoveAtRunningSpeed) {
  for (const bool backward : {false, true}) {
    SetUp();
    camera(100.0f);
    if (backward) std::swap(s.run.r_stime, s.run.r_etime);
    const float secs = planner.cameramove(0);
    ASSERT_GT(secs, 0.0f);
    const cseg* pre = s.plan.precurve[0].tail();
    const float s0 = s.run.r_stime;
    const float dir = backward ? -1.0f : 1.0f;
    const cseg* mv = cseg_find(s.plan.movecurve[0].get(), nullptr, s0);
    ASSERT_NE(mv, nullptr);
    EXPECT_NEAR(cseg_eval(pre, 0.0), cseg_eval(mv, s0), 1.0) << backward;
    // Film always runs forwards: 2500 counts a second either way.
    EXPECT_NEAR(cseg_vel(pre, 0.0f), 2500.0f, 1.0f);
    EXPECT_NEAR(dir * cseg_vel(mv, s0) / s.run.r_movetime, 2500.0f, 1.0f) << backward;
  }
}

TEST_F(CameraPlanTest, FastPulldownOnlyWithTheWordASlowCameraAndAShortMove) {
  Axisdata& c = camera(100.0f, 0.5f);
  s.plan.r_fps = s.plan.r_camfps = 0.05f;  // 0.5 frames in the whole 10 s move
  c.brake = 0;
  (void)planner.cameramove(0);
  EXPECT_FALSE(s.plan.fast_pulldown);
  c.brake = 1;
  EXPECT_NEAR(planner.cameramove(0), std::sqrt(2.0f / 100.0f), 1e-6);
  EXPECT_TRUE(s.plan.fast_pulldown);
  const cseg* mv = s.plan.movecurve[0].get();
  ASSERT_NE(mv, nullptr);
  EXPECT_NEAR(cseg_eval(mv, 0.3), 50.0, 1e-3);  // half a frame on, standing
  s.plan.r_fps = s.plan.r_camfps = 0.07f;        // 0.7 frames: too many
  (void)planner.cameramove(0);
  EXPECT_FALSE(s.plan.fast_pulldown);
}

TEST_F(CameraPlanTest, ACameraThatCannotRampIsRefusedWithoutDividingByZero) {
  camera(0.0f);
  EXPECT_EQ(planner.cameramove(0), 0.0f);
  EXPECT_EQ(s.plan.replystatus, E_CAMSPEED);
  EXPECT_FALSE(s.plan.movecurve[0]);
  SetUp();
  camera(100.0f);
  s.plan.r_fps = s.plan.r_camfps = 0.0f;
  EXPECT_EQ(planner.cameramove(0), 0.0f);
  EXPECT_EQ(s.plan.replystatus, 0);
}

TEST_F(CameraPlanTest, VirtualShutterStepsAFrameAtATimeAndIsRefusedWithAHold) {
  Axisdata& c = camera(100.0f, 0.25f);  // open for half a frame
  c.brake = 1;
  s.plan.r_fps = s.plan.r_camfps = 1.0f;  // one frame a second, 10 in the move
  s.rec.move.set_f32(mvd::virtual_shutter_a, 170.0f);
  s.rec.move.set_f32(mvd::virtual_shutter_b, 255.0f);
  EXPECT_EQ(planner.cameramove(0), 1.0f);
  EXPECT_TRUE(s.plan.virtual_shutter);
  // Open at 2/3 of a frame a second for 0.75 s, shut in the 0.25 s left: a
  // frame a second, the shutter opening a quarter frame on.
  const cseg* mv = s.plan.movecurve[0].get();
  ASSERT_NE(mv, nullptr);
  const float step = 1.0f / s.run.r_movetime;  // one second of move time
  const float first_open = s.run.r_stime + 0.125f * step;
  for (int k = 0; k < 3; ++k) {
    const float t = first_open + k * step;
    EXPECT_NEAR(cseg_eval(cseg_find(mv, nullptr, t), t), 25.0 + 100.0 * k, 1.0) << k;
  }
  EXPECT_NEAR(cseg_eval(s.plan.precurve[0].tail(), 0.0), cseg_eval(mv, s.run.r_stime), 1.0);
  s.rec.move.set_f32(mvd::r_prehold, 2.0f);
  (void)planner.cameramove(0);
  EXPECT_FALSE(s.plan.virtual_shutter);
}

TEST_F(CameraPlanTest, BackRampIsOneForwardChainThatRestsBeforeItsRamp) {
  Axisdata& c = camera(100.0f, 1.0f);  // 3.125 frames of ramp
  c.ramp_524 = 4.0f;                   // 4 frames of back ramp
  const float secs = planner.cameramove(0);
  ASSERT_TRUE(s.plan.back_ramp);
  EXPECT_EQ(s.plan.replystatus, 0);
  const cseg* pre = s.plan.precurve[0].get();
  ASSERT_NE(pre, nullptr);
  EXPECT_NEAR(pre->start, -secs, 1e-5);
  EXPECT_NEAR(cseg_eval(pre, pre->start), 0.0, 1e-3);
  EXPECT_NEAR(cseg_eval(pre, pre->end), -400.0, 1e-2);  // back 4 frames, at rest
  EXPECT_NEAR(cseg_vel(pre, pre->end), 0.0, 1e-2);
  const cseg* ramp = s.plan.precurve[0].tail();
  EXPECT_EQ(ramp->prev, pre);
  // The move's own start ramp takes over at the run's start.
  const cseg* mv = cseg_find(s.plan.movecurve[0].get(), nullptr, s.run.r_stime);
  EXPECT_NEAR(cseg_eval(ramp, 0.0), cseg_eval(mv, s.run.r_stime), 1.0);
  EXPECT_NEAR(cseg_vel(ramp, 0.0f), cseg_vel(mv, s.run.r_stime) / s.run.r_movetime, 1.0);
}

TEST_F(CameraPlanTest, ARunShorterThanItsRampsIsRefusedRatherThanJump) {
  camera(100.0f, 20.0f);  // ramps inside 20 frames of offset
  s.run.r_etime = s.run.r_stime + 0.01f;  // but a run of 2.5 frames
  EXPECT_EQ(planner.cameramove(0), 0.0f);
  EXPECT_EQ(s.plan.replystatus, E_CAMSPEED);
  EXPECT_TRUE(logged("R: Camera plan refused"));
}

TEST_F(MovePlanTest, MinimumPrerollTriggersAndTheExternalCameraLengthenThePreroll) {
  axis(0, kTypeIndependent, 0.001f, 1000.0f, 100.0f);
  line(0, 1000.0f, 75000.0f);  // 0.5 s of pre-roll
  MoveRecord m = record(0.25f, 0.75f, 10.0f);
  m.set_f32(mvd::r_minpre, 50.0f);  // 2 s at 25 frames a second
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(s.run.r_preticks, 100);
  EXPECT_TRUE(logged("Enforcing minimum preroll of 50.000 frames"));
  m = record(0.25f, 0.75f, 10.0f);
  m.set_f32(mvd::r_minpre, 5.0f);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(s.run.r_preticks, 25);
  EXPECT_TRUE(logged("W: Minimum preroll 5.000 is less than required 12.500 frames"));
}

TEST_F(MovePlanTest, TriggersBeforeTheStartAndVtrsLengthenThePrerollTicks) {
  axis(0, kTypeIndependent, 0.001f, 1000.0f, 100.0f);
  line(0, 1000.0f, 75000.0f);  // 0.5 s of pre-roll: 25 ticks
  services.triggers = true;
  services.first_trigger = -50.0f;  // 2 s before frame 0 at 25 frames a second
  MoveRecord m = record(0.0f, 0.5f, 10.0f);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(s.run.r_preticks, 100);
  services.triggers = false;
  services.vtr_present = true;
  m = record(0.25f, 0.75f, 10.0f);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(s.plan.r_vtrpreticks, 5 + 25);  // beyond twice the VTR's minimum
  EXPECT_EQ(services.vtr_preroll, 15);
}

TEST_F(MovePlanTest, HistoryVelocityAndAccelerationComeFromTheLastFourDemands) {
  axis(0, kTypeIndependent);
  // Demands 0, 1, 4, 9 counts at ticks of 0.02 s, newest last.
  for (const std::int32_t d : {0, 1, 4, 9}) {
    s.axes.rotate();
    s.axes.cmd(0) = d;
  }
  EXPECT_NEAR(planner.histvel(0), (3 * 9 - 4 * 4 + 1) / 0.04f, 1e-3);
  EXPECT_NEAR(planner.histacc(0), 2.0f / (0.02f * 0.02f), 1e-2);
}

// The controller's own curve evaluators play the move the planner sampled:
// its pre-roll ends on the move's first demand and its go-to on the
// pre-roll's start.
TEST_F(MovePlanTest, WithTheControllersEvaluatorsRollsAndGotoMeetTheMove) {
  CoreAxisEvaluators core_evals(s);
  Planner p(s, core_evals, services);
  axis(0, kTypeIndependent, 0.001f, 1000.0f, 100.0f);
  line(0, 1000.0f, 75000.0f);
  MoveRecord m = record(0.25f, 0.75f, 10.0f);
  m.set_i32(mvd::preroll_style, 2);
  ASSERT_EQ(p.setmovedata(m.b.data(), m.b.size()), E_OK);
  ASSERT_EQ(s.plan.binding[0], MoveEvaluator::Curve);
  const cseg* pre = s.plan.precurve[0].tail();
  ASSERT_NE(pre, nullptr);
  s.axes.rotate();
  EXPECT_NEAR(cseg_eval(pre, 0.0), *core_evals.evaluate(EvalKind::Move, 0, 0.25, s.axes), 1.0);
  EXPECT_NEAR(cseg_vel(pre, 0.0f), 7500.0f, 100.0f);  // speeds from whole counts
  const cseg* go = s.plan.gotocurve[0].tail();
  ASSERT_NE(go, nullptr);
  EXPECT_NEAR(cseg_eval(go, go->end), cseg_eval(s.plan.precurve[0].get(), s.plan.precurve[0]->start), 1.0);
}

// Seeded random moves: every planned pre-roll ends where and how fast the
// move starts, every post-roll starts where and how fast it ends, and the
// go-to ends where the pre-roll starts, at rest.
TEST_F(MovePlanTest, RollsAndGotosJoinTheMoveCurvesOfRandomMoves) {
  const std::uint64_t seed = 0x5eed1234;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  constexpr int kAxes = 8;
  for (int run = 0; run < 40; ++run) {
    s.reset();
    s.start_system(kAxes, 2);
    s.rec.move.set_f32(mvd::gotofac, 1.0f);
    const float movetime = 4.0f + 20.0f * u(rng);
    for (int a = 0; a < kAxes; ++a) {
      axis(a, kTypeIndependent, 0.0001f, 5000.0f, 50.0f + 200.0f * u(rng));
      // A smooth move of two quintic pieces, up to +-200000 counts.
      const float p0 = 400000.0f * (u(rng) - 0.5f), p1 = 400000.0f * (u(rng) - 0.5f);
      const float p2 = 400000.0f * (u(rng) - 0.5f), vm = 400000.0f * (u(rng) - 0.5f);
      CsegChain c = cseg_append(0.0f, 0.5f, p0, 0.0f, 0.0f, p1, vm, 0.0f);
      (void)cseg_append(0.5f, 1.0f, p1, vm, 0.0f, p2, 0.0f, 0.0f, c.get());
      s.plan.movecurve[static_cast<std::size_t>(a)] = std::move(c);
      s.axes.move_eval[static_cast<std::size_t>(a)] = EvalKind::Move;
    }
    float st = 0.05f + 0.9f * u(rng), et = 0.05f + 0.9f * u(rng);
    if (std::fabs(st - et) < 0.05f) et = st > 0.5f ? st - 0.3f : st + 0.3f;
    MoveRecord m = record(st, et, movetime);
    m.set_i32(mvd::preroll_style, static_cast<std::int32_t>(rng() % 3));
    m.set_i32(mvd::postroll_style, (rng() % 2) ? 2 : 0);
    m.set_f32(mvd::r_fps, 0.0f);  // no camera
    m.set_f32(mvd::r_framerate, 25.0f);
    ASSERT_EQ(send(m), E_OK) << "seed " << seed << " run " << run;
    const float dir = et > st ? 1.0f : -1.0f;
    for (int a = 0; a < kAxes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      const cseg* move_s = cseg_find(s.plan.movecurve[i].get(), nullptr, st);
      const cseg* move_e = cseg_find(s.plan.movecurve[i].get(), nullptr, et);
      // Move speeds in counts a second in the run's direction.
      const double vs = dir * cseg_vel(move_s, st) / movetime;
      const double ve = dir * cseg_vel(move_e, et) / movetime;
      // The planner takes speeds from three ticks of whole counts: up to 100
      // counts/s from the counts, and the three-point formula's own error
      // of a fiftieth of a second squared over 3 times the jerk.
      auto jerk = [&](const cseg* c, float t) {
        const double d = t - c->start;
        return std::fabs(6.0 * c->coef[3] + 24.0 * c->coef[4] * d + 60.0 * c->coef[5] * d * d) /
               (static_cast<double>(movetime) * movetime * movetime);
      };
      const double h = 0.02;
      const double tol_s = 100.0 + 0.01 * std::fabs(vs) + h * h / 3.0 * jerk(move_s, st) * 1.5;
      const double tol_e = 100.0 + 0.01 * std::fabs(ve) + h * h / 3.0 * jerk(move_e, et) * 1.5;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " run " << run << " axis " << a);
      if (const cseg* pre = s.plan.precurve[i].tail()) {
        EXPECT_NEAR(cseg_eval(pre, 0.0), cseg_eval(move_s, st), 1.0);
        EXPECT_NEAR(cseg_vel(pre, 0.0f), vs, tol_s);
        const cseg* head = s.plan.precurve[i].get();
        EXPECT_NEAR(cseg_vel(head, head->start), 0.0, 1e-3);
      }
      if (const cseg* post = s.plan.postcurve[i].get()) {
        EXPECT_NEAR(cseg_eval(post, 0.0), cseg_eval(move_e, et), 1.0);
        EXPECT_NEAR(cseg_vel(post, 0.0f), ve, tol_e);
        const cseg* tail = s.plan.postcurve[i].tail();
        EXPECT_NEAR(cseg_vel(tail, tail->end), 0.0, 5.0);
      }
      if (const cseg* go = s.plan.gotocurve[i].tail()) {
        const float start = s.plan.precurve[i] ? s.plan.preroll[i].startpos : static_cast<float>(cseg_eval(move_s, st));
        EXPECT_NEAR(cseg_eval(go, go->end), start, 1.5);
        EXPECT_NEAR(cseg_vel(go, go->end), 0.0, 5.0);  // float rounding only
      }
    }
  }
}

}  // namespace
}  // namespace tavix::root
