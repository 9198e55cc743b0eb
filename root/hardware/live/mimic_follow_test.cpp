// Mimic following through the tick's own evaluation: a follower takes its
// controller's position (scaled, averaged over its window, limited to its end
// positions) and stops when its controller stops; in mimic state 2 the
// controller adds to the axis's own curve from the offset the run started
// with; an Encoder Vel. axis uses its window once without touching its
// record; an axis that is its own controller is neither scaled nor limited.
#include "root/hardware/live/mimic_follow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/blank.h"
#include "root/core/plan/axis_evaluators.h"
#include "root/core/tick/tick_eval.h"
#include "root/curves/cseg.h"
#include "root/hardware/boards/hardware_test_support.h"
#include "root/hardware/live/hhb_box.h"
#include "root/hardware/live/live_control.h"

namespace tavix::hw {
namespace {

using namespace root::rs;  // NOLINT

constexpr int kCtl = 0;  // the controller axis
constexpr int kFol = 1;  // the follower

class MimicFixture : public testing::UdpBoardFixture {
 protected:
  void SetUp() override {
    UdpBoardFixture::SetUp();
    s.start_system(2, 1);
    s.timing.r_ticktime = 0.02f;
    s.timing.ticks_per_second = 50.0f;
    s.timing.total_ticks = 1;
    for (int a = 0; a < 2; ++a) {
      testing::put_axis(s, a, 1, a);
      Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
      r.display_scale = r.internal_scale = 0.001f;
      r.max_velocity = 20.0f;
      r.max_acceleration = 100.0f;
      r.hhb_velocity = 2.0f;
      r.hhb_acceleration = 10.0f;
      r.max_limit = r.min_limit = blank_float();
      r.mimic_controller = -1;
      r.lookup_control_axis = -1;
    }
    Axisdata& f = s.axes.axis[kFol];
    f.mimic_controller = kCtl;
    f.mimic_type = 1;  // Encoder Pos.
    f.mimic_scaling = 2.0f;
    moves.axis_target.fill(blank_float());
    box.hhbinit(s, kLinkUdp);
    s.run.hhb_on = 1;
    live.set_host_silence_for_test(0);
  }
  // One tick: the controller axis is set by hand to `ctl`, the follower is
  // asked through the tick's evaluation of every axis.
  void tick(std::int32_t ctl) {
    root::RunSeams seams;
    seams.evals = &mimic;
    root::ResolvedSeams x(seams);
    root::evaluate_axes(s, x);
    s.axes.cmd(kCtl) = ctl;
    ++s.timing.total_ticks;
  }
  void follow(int mimic_state, int runstate) {
    s.axes.mimic_state[kFol] = static_cast<std::int16_t>(mimic_state);
    s.run.r_runstate = runstate;
  }
  std::int32_t fol() const { return s.axes.cmd(kFol); }

  root::MoveByCommand moves;
  HhbBox box{boards};
  LiveControl live{s, box, moves, nullptr};
  root::CoreAxisEvaluators curves{s};
  MimicFollow mimic{s, live, curves};
};

TEST_F(MimicFixture, AFollowerTakesItsControllersScaledPositionAndStopsWithIt) {
  follow(4, R_STOP);
  for (std::int32_t c : {100, 250, 400, 400, 400}) tick(c);
  tick(400);
  EXPECT_EQ(fol(), 800) << "the controller's previous demand times the scaling";
  const std::int32_t held = fol();
  for (int i = 0; i < 20; ++i) tick(400);
  EXPECT_EQ(fol(), held) << "a controller at rest leaves its follower at rest";

  // Averaged over a window of 4 ticks: a controller stepping 10 a tick.
  s.axes.axis[kFol].mimic_window = 4;
  for (std::int32_t c = 0; c <= 100; c += 10) tick(c);
  tick(110);
  // Previous demands 100, 90, 80, 70: mean 85, times 2.
  EXPECT_EQ(fol(), 170);
  // A window beyond the demand history reads only what the history holds.
  s.axes.axis[kFol].mimic_window = 1000;
  for (int i = 0; i < root::kDemandHistory + 2; ++i) tick(110);
  EXPECT_EQ(fol(), 220);
}

TEST_F(MimicFixture, AFollowerIsHeldInsideItsEndPositionsAndTheCrossingIsLogged) {
  follow(4, R_STOP);
  Axisdata& f = s.axes.axis[kFol];
  f.display_scale = 1.0f / 1024.0f;  // exact limits in counts
  f.max_limit = 0.5f;                // 512 counts
  f.min_limit = -0.25f;
  s.timing.total_ticks = 49;
  tick(1024);
  tick(1024);  // the first tick of a second: logged
  EXPECT_EQ(fol(), 512);
  EXPECT_NE(text().find("Z: Axis 2 over end position in mimic 2.000 > 0.500"), std::string::npos) << text();
  for (int i = 0; i < 3; ++i) tick(-1024);
  EXPECT_EQ(fol(), -256);

  // An axis that is its own controller is neither scaled nor limited.
  f.mimic_controller = kFol;
  s.axes.cmd(kFol) = 2000;
  tick(0);
  EXPECT_EQ(fol(), 2000);

  // A scaling that is no number holds the follower where it is.
  f.mimic_controller = kCtl;
  f.mimic_scaling = blank_float();
  s.axes.cmd(kFol) = 123;
  tick(50);
  tick(60);
  EXPECT_EQ(fol(), 123);
}

TEST_F(MimicFixture, InMimicStateTwoTheControllerAddsToTheAxisCurveFromItsStartingOffset) {
  s.plan.binding[kFol] = root::MoveEvaluator::Curve;
  s.axes.move_eval[kFol] = root::EvalKind::Move;
  s.axes.active_eval[kFol] = root::EvalKind::Move;
  s.plan.movecurve[kFol] = root::cseg_new(0, 1, 1000, 0, 0, 0);
  follow(2, R_GOIN);
  tick(300);
  tick(300);
  // Ready to shoot: the offset is the controller's demand then; the
  // controller's motion moves the axis by its change, scaled.
  s.run.r_runstate = R_RRDY;
  tick(300);
  EXPECT_EQ(mimic.mimicoffset(kFol), 300);
  const std::int32_t ready = fol();
  tick(310);
  tick(310);
  EXPECT_EQ(fol(), ready + 20) << "ready to shoot: previous + the controller's scaled step";
  // Shooting: the curve plus the controller's scaled travel since the start.
  s.run.r_runstate = R_RUNN;
  s.run.r_rtime = 0.5;
  tick(350);
  tick(350);
  EXPECT_EQ(fol(), 1000 + 2 * (350 - 300));
  EXPECT_FLOAT_EQ(s.eval.demand_units[kFol], 1.1f) << "the demand reported in units while shooting";
  // Any other state plays the curve alone.
  s.run.r_runstate = R_STOP;
  tick(350);
  EXPECT_EQ(fol(), 1000);
}

TEST_F(MimicFixture, AnEncoderVelocityAxisUsesItsWindowOnceAndNeverWritesItsRecord) {
  Axisdata& f = s.axes.axis[kFol];
  f.mimic_type = 2;  // Encoder Vel.
  f.mimic_window = 5;
  follow(1, R_RUNN);
  tick(0);
  tick(0);
  EXPECT_EQ(f.mimic_window, 5) << "the axis record is the host's: never written";
  // No live velocity: the axis takes its previous demand plus nothing.
  const std::int32_t held = fol();
  for (int i = 0; i < 5; ++i) tick(0);
  EXPECT_EQ(fol(), held);
}

}  // namespace
}  // namespace tavix::hw
