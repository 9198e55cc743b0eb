#include "operator/moveengine/camspeed.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "common/blank.h"
#include "operator/moveengine/fit_build.h"
#include "operator/moveengine/fit_testing.h"
#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

using fit_testing::LogCapture;
using fit_testing::segments;

// Speed points linked in order; a 100-frame move of 4 seconds, camera axis
// acceleration 10 frames per second per second.
struct CamSpeed : ::testing::Test {
  std::vector<speedpnt> pts;
  CamSpeedInputs in;
  CamSpeed() {
    in.first_frame = 0.0f;
    in.last_frame = 100.0f;
    in.max_acc = 10.0f;
    in.movedur_secs = 4.0f;
  }
  void points(std::vector<std::pair<float, float>> frame_speed) {
    pts.assign(frame_speed.size(), speedpnt{});
    for (std::size_t i = 0; i < pts.size(); ++i) {
      pts[i].frame = frame_speed[i].first;
      pts[i].speed = frame_speed[i].second;
      pts[i].rampend = blank_float();
      pts[i].next = i + 1 < pts.size() ? &pts[i + 1] : nullptr;
      pts[i].prev = i > 0 ? &pts[i - 1] : nullptr;
    }
    in.first = pts.empty() ? nullptr : &pts[0];
  }
};

TEST_F(CamSpeed, OnePointHoldsItsSpeedToTheEnd) {
  points({{20.0f, 25.0f}});
  CamSpeedCurve c = camspeedcurve(in);
  ASSERT_EQ(c.status, E_OK);
  const auto seg = segments(c.curve.get());
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_FLOAT_EQ(seg[0]->start, 0.2f);
  EXPECT_EQ(seg[0]->end, 1.0f);
  EXPECT_EQ(root::cseg_eval(seg[0], 0.7), 25.0);
}

TEST_F(CamSpeed, RampLengthFollowsTheAccelerationLimit) {
  // 5 fps more at 10 fps/s over a 4 s move: 2 * 5 / 10 / 4 = a quarter of it.
  points({{0.0f, 25.0f}, {50.0f, 30.0f}});
  CamSpeedCurve c = camspeedcurve(in);
  ASSERT_EQ(c.status, E_OK);
  const auto seg = segments(c.curve.get());
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_EQ(pts[0].rampend, 25.0f);
  EXPECT_FLOAT_EQ(seg[0]->end, 0.25f);
  EXPECT_FLOAT_EQ(seg[1]->end, 0.5f);
  EXPECT_NEAR(root::cseg_eval(seg[1], 0.5), 30.0, 1e-4);
  EXPECT_NEAR(root::cseg_vel(seg[1], 0.25f), 0.0f, 1e-4);
  EXPECT_NEAR(root::cseg_vel(seg[1], 0.5f), 0.0f, 1e-3);
  // The steepest point of the ramp stays within the limit (per second).
  EXPECT_LE(std::fabs(root::cseg_vel(seg[1], 0.375f)) / 4.0f, 10.0f);
  EXPECT_EQ(root::cseg_eval(seg[2], 0.9), 30.0);
  EXPECT_TRUE(fit_testing::contiguous(c.curve.get()));
}

TEST_F(CamSpeed, TooFastChangeFillsTheGapAndWarns) {
  LogCapture log;
  points({{0.0f, 25.0f}, {100.0f, 100.0f}});
  CamSpeedCurve c = camspeedcurve(in);
  ASSERT_EQ(c.status, E_OK);
  EXPECT_TRUE(log.contains("Z: Camera speed change to 100.000 too fast - frame 100.000 \n"));
  EXPECT_TRUE(log.contains("Z: Camacc is  too much"));
  EXPECT_EQ(pts[0].rampend, 0.0f);
  const root::cseg* ramp = c.curve->next;
  EXPECT_EQ(ramp->start, 0.0f);
  EXPECT_EQ(ramp->end, 1.0f);
}

struct RampEndCase {
  float given, kept;
};
class RampEnds : public CamSpeed, public ::testing::WithParamInterface<RampEndCase> {};

TEST_P(RampEnds, LongEnoughRampEndIsKeptTooShortIsMovedEarlier) {
  points({{0.0f, 25.0f}, {50.0f, 30.0f}});
  pts[0].rampend = GetParam().given;
  ASSERT_EQ(camspeedcurve(in).status, E_OK);
  EXPECT_EQ(pts[0].rampend, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Given, RampEnds,
                         ::testing::Values(RampEndCase{10.0f, 10.0f}, RampEndCase{45.0f, 25.0f},
                                           RampEndCase{-5.0f, 0.0f}));

TEST_F(CamSpeed, BlankSpeedIsPassedOver) {
  points({{0.0f, 25.0f}, {30.0f, blank_float()}, {60.0f, 30.0f}});
  CamSpeedCurve c = camspeedcurve(in);
  ASSERT_EQ(c.status, E_OK);
  const auto seg = segments(c.curve.get());
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_FLOAT_EQ(seg[1]->end, 0.6f);
  EXPECT_NEAR(root::cseg_eval(seg[1], 0.6), 30.0, 1e-4);
}

TEST_F(CamSpeed, WithoutCameraAxisSpeedStepsAtTheNextPoint) {
  in.max_acc = 0.0f;
  points({{0.0f, 25.0f}, {50.0f, 30.0f}});
  CamSpeedCurve c = camspeedcurve(in);
  ASSERT_EQ(c.status, E_OK);
  EXPECT_EQ(pts[0].rampend, 50.0f);
  EXPECT_TRUE(fit_testing::contiguous(c.curve.get()));
  EXPECT_TRUE(chain_is_finite(c.curve.get()));
}

TEST_F(CamSpeed, Refusals) {
  points({{0.0f, 25.0f}, {50.0f, 30.0f}});
  in.last_frame = 0.0f;  // a move without length
  EXPECT_EQ(camspeedcurve(in).status, E_TIMES);
  in.last_frame = 100.0f;
  pts[1].frame = -10.0f;  // points running backwards
  EXPECT_EQ(camspeedcurve(in).status, E_TIMES);
  pts[1].frame = blank_float();
  EXPECT_FALSE(camspeedcurve(in).curve);
}

TEST_F(CamSpeed, ZeroDurationIsTakenAsOneSecond) {
  in.movedur_secs = 0.0f;
  points({{0.0f, 25.0f}, {50.0f, 30.0f}});
  camspeedcurve(in);
  // 2 * 5 / 10 / 1 = the whole gap.
  EXPECT_EQ(pts[0].rampend, 0.0f);
}

TEST_F(CamSpeed, DurationWithoutAUsableLengthNeverBendsTheCurve) {
  // (duration, where the ramp toward 30 fps then starts)
  const std::pair<float, float> cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},  // as 1 s: the whole gap
      {blank_float(), 0.0f},
      {-std::numeric_limits<float>::infinity(), 0.0f},
      {-4.0f, 25.0f},  // a length, whatever its sign: as 4 s
  };
  for (const auto& [dur, rampend] : cases) {
    SCOPED_TRACE(dur);
    in.movedur_secs = dur;
    points({{0.0f, 25.0f}, {50.0f, 30.0f}});
    CamSpeedCurve c = camspeedcurve(in);
    ASSERT_EQ(c.status, E_OK);
    EXPECT_EQ(pts[0].rampend, rampend);
    ASSERT_TRUE(chain_is_finite(c.curve.get()));
    for (const root::cseg* s : segments(c.curve.get())) EXPECT_LE(s->start, s->end);
    EXPECT_EQ(segments(c.curve.get()).back()->end, 1.0f);
  }
}

class CamSpeedOfMove : public MoveTest {};

TEST_F(CamSpeedOfMove, ReadsPointsWaypointsAndTheCameraAxis) {
  make_move({0.0f, 100.0f});
  host.axes[2].type = 8;
  host.axes[2].max_acceleration = 10.0f;
  move_state().camspeed[0] = 25.0f;
  move_state().movedur = 0.0f;
  ASSERT_EQ(addspnt(), 0);
  ASSERT_EQ(addspnt(), 0);
  move_state().lastspnt->frame = 50.0f;
  move_state().lastspnt->speed = 27.5f;
  CamSpeedCurve c = camspeedcurve();
  ASSERT_EQ(c.status, E_OK);
  EXPECT_EQ(move_state().movedur, 1.0f);
  // 2 * 2.5 / 10 / 1 = half the move: the ramp fills the gap to frame 50.
  EXPECT_EQ(move_state().firstspnt->rampend, 0.0f);
  EXPECT_NEAR(fit_testing::value_at(c.curve.get(), 0.75f), 27.5, 1e-4);
}

}  // namespace
}  // namespace tavix::engine
