#include "operator/moveengine/move_duration.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/blank.h"
#include "operator/moveengine/camera_speed_ratio.h"
#include "operator/moveengine/fit_testing.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {
namespace {

struct MoveDuration : ::testing::Test {
  fit_testing::LogCapture log;
  MoveTiming timing;
  MoveDuration() {
    timing.movedur_secs = 4.0f;
    timing.realtime_fps = 25.0f;
  }
};

TEST_F(MoveDuration, CountsFramesAtTheCameraSpeedRatio) {
  log.host.speed_ratio = [](double) { return 0.0125; };  // 80 steps cover the move
  MoveLength len = getmovelength(-1.0f, timing);
  ASSERT_TRUE(len.run_query);
  EXPECT_NEAR(len.value, 80.0f, 1.0f);
  EXPECT_EQ(len.runticks, 100);  // 4 s at 25 frames per second
  EXPECT_TRUE(log.contains("Z: Move runs"));
}

struct RateCase {
  float realtime, override_fps, start, end;
  int runticks;
};
class RunTicks : public MoveDuration, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RunTicks, FromRunRangeDurationAndFrameRate) {
  const RateCase c = GetParam();
  log.host.speed_ratio = [](double) { return 0.5; };
  timing.realtime_fps = c.realtime;
  timing.override_fps = c.override_fps;
  timing.movestart = c.start;
  timing.moveend = c.end;
  EXPECT_EQ(getmovelength(-1.0f, timing).runticks, c.runticks);
}

INSTANTIATE_TEST_SUITE_P(Rates, RunTicks,
                         ::testing::Values(RateCase{25, 0, 0, 1, 100}, RateCase{25, 50, 0, 1, 200},
                                           RateCase{0, 0, 0, 1, 4},          // no rate: 1 s periods
                                           RateCase{25, 0, 0.25f, 0.75f, 50},
                                           RateCase{25, 0, 1, 0, 100},       // a run backwards
                                           // Past what an int32 holds: saturates.
                                           RateCase{1e30f, 0, 0, 1, std::numeric_limits<int>::max()}));

TEST_F(MoveDuration, StalledSpeedStopsCountingAtTheCap) {
  log.host.speed_ratio = [](double) { return 0.0; };
  EXPECT_EQ(getmovelength(-1.0f, timing).value, static_cast<float>(kMaxCountedFrames - 1));
}

TEST_F(MoveDuration, NonNegativeAsksForTheFrameStep) {
  log.host.speed_ratio = [](double t) { return t * 2.0; };
  MoveLength len = getmovelength(0.25f, timing);
  EXPECT_FALSE(len.run_query);
  EXPECT_FLOAT_EQ(len.value, 0.5f);
}

// The controller's own ratio over the engine's move: at the move's camera
// speed a 4 s move runs 96 frames at 24 frames a second, one step of 1/96
// each; a camera speed curve at twice the move's rate (speed mode 1) halves
// the count.
struct SharedRatio : MoveDuration {
  void SetUp() override {
    reset_move_state();
    set_engine_host(&log.host);
    log.host.shared_ratio = true;
    move_state().camspeed[0] = 25.0f;
    timing.realtime_fps = 24.0f;
  }
};

TEST_F(SharedRatio, StepsTheMoveAtItsOwnSpeedAndAtItsCameraSpeedCurve) {
  EXPECT_EQ(getmovelength(-1.0f, timing).value, 96.0f);
  EXPECT_FLOAT_EQ(getmovelength(0.5f, timing).value, 1.0f / 96.0f);
  const Movedata r = ratio_record(timing);
  EXPECT_EQ(r.f32(mvd::r_moveticks), 96.0f);
  EXPECT_EQ(r.f32(mvd::r_framerate), 25.0f);

  move_state().jobflags[kFlagCamSpeedMode] = 1;
  move_state().curves.notional[3] = root::cseg_new(0.0f, 1.0f, 50.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(getmovelength(0.5f, timing).value, 2.0f / 96.0f);
  EXPECT_EQ(getmovelength(-1.0f, timing).value, 48.0f);
  // The engine keeps its curve after lending it.
  ASSERT_NE(move_state().curves.notional[3].get(), nullptr);
}

TEST(NormToSeconds, ScalesByTheMoveInFramesOverCameraSpeed) {
  EXPECT_FLOAT_EQ(normtoseconds(0.5f, 0.0f, 100.0f, 25.0f), 2.0f);
  EXPECT_FLOAT_EQ(normtoseconds(0.5f, 100.0f, 0.0f, 25.0f), 2.0f);
  EXPECT_EQ(normtoseconds(0.5f, 0.0f, 100.0f, 0.0f), 0.5f);
  EXPECT_EQ(normtoseconds(0.5f, 0.0f, blank_float(), 25.0f), 0.5f);
}

}  // namespace
}  // namespace tavix::engine
