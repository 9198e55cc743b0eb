#include "operator/moveengine/fairing.h"

#include <gtest/gtest.h>

#include <array>

#include "operator/moveengine/fit_testing.h"

namespace tavix::engine {
namespace {

using root::CsegChain;
using fit_testing::joint_jumps;
using fit_testing::LogCapture;
using fit_testing::segments;

struct FairingFixture : ::testing::Test {
  std::array<float, 2> uptype{0, 0}, dntype{0, 0}, expup{1, 1}, expdn{1, 1};
  FitSettings s;
  FitState st;
  FairingFixture() {
    s.fair_percent = true;
    s.move_frames = 100.0f;
    s.fairing = {uptype, dntype, expup, expdn};
  }
};

TEST(FairingShape, DistanceFactorOfShapeZeroIsTwoFifths) {
  EXPECT_NEAR(fairing_distance_factor(0.0f), 0.4f, 1e-6f);
  // Each shape step adds 1/24 * 8/15 of full speed.
  EXPECT_NEAR(fairing_distance_factor(3.0f) - fairing_distance_factor(0.0f), 0.125f * 8 / 15, 1e-5f);
}

TEST_F(FairingFixture, EaseOutMiddleEaseInMatchHandValues) {
  // 20 % up and down: the middle runs at 10 / (0.4 * 0.2 + 0.6 + 0.4 * 0.2).
  CsegChain c = fairseg(0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 20.0f, 20.0f, 0, s, st);
  const auto seg = segments(c.get());
  ASSERT_EQ(seg.size(), 3u);
  const float v = 10.0f / 0.76f;
  EXPECT_FLOAT_EQ(seg[0]->end, 0.2f);
  EXPECT_FLOAT_EQ(seg[2]->start, 0.8f);
  EXPECT_EQ(seg[2]->end, 1.0f);
  EXPECT_NEAR(seg[1]->coef[0], 0.4 * v * 0.2, 1e-5);  // P1
  EXPECT_NEAR(seg[1]->coef[1], v, 1e-4);
  EXPECT_NEAR(seg[2]->coef[0], 10.0 - 0.4 * v * 0.2, 1e-4);  // P2
  // At rest at both ends, smooth through both joints.
  EXPECT_EQ(root::cseg_vel(seg[0], 0.0f), 0.0f);
  EXPECT_NEAR(root::cseg_vel(seg[2], 1.0f), 0.0f, 1e-3);
  EXPECT_NEAR(root::cseg_eval(seg[2], 1.0), 10.0, 1e-4);
  const auto j = joint_jumps(c.get());
  EXPECT_LT(j.pos, 1e-4);
  EXPECT_LT(j.vel, 1e-3);
  EXPECT_LT(j.acc, 1e-2);
}

TEST_F(FairingFixture, FairingsInFramesAreMeasuredOnTheMove) {
  s.fair_percent = false;
  // 20 frames of a 100-frame stretch: the same piece as 20 %.
  CsegChain c = fairseg(0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 20.0f, 20.0f, 0, s, st);
  const auto seg = segments(c.get());
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_FLOAT_EQ(seg[0]->end, 0.2f);
}

TEST_F(FairingFixture, NoFairingsAtTheMoveEndsGiveOneStraightSegment) {
  CsegChain c = fairseg(2.0f, 12.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0, s, st);
  const auto seg = segments(c.get());
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_EQ(seg[0]->coef[0], 2.0f);
  EXPECT_FLOAT_EQ(seg[0]->coef[1], 10.0f);
  EXPECT_EQ(seg[0]->coef[2], 0.0f);
}

TEST_F(FairingFixture, InsideTheMoveAMissingFairingBecomesThirtyPercent) {
  LogCapture log;
  CsegChain c = fairseg(0.0f, 10.0f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 0, s, st);
  const auto seg = segments(c.get());
  ASSERT_EQ(seg.size(), 2u);
  EXPECT_NEAR(seg[0]->end, 0.3f + 0.3f * 0.7f, 1e-6);
  EXPECT_TRUE(log.contains("Z: 0 upfair mid move ax 1\tchanged 30 \n"));
  EXPECT_FALSE(log.contains("dnfair"));
}

TEST_F(FairingFixture, ExcessiveFairingsAreShrunkAndMeetWithoutMiddle) {
  LogCapture log;
  CsegChain c = fairseg(0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 60.0f, 60.0f, 0, s, st);
  const auto seg = segments(c.get());
  ASSERT_EQ(seg.size(), 2u);
  EXPECT_FLOAT_EQ(seg[0]->end, 0.5f);
  EXPECT_TRUE(log.contains("Z:\tShrink excessive fairings, Axis\t0. Up  0.600 Dn  0.600 1\n"));
  const auto j = joint_jumps(c.get());
  EXPECT_LT(j.pos, 1e-4);
  EXPECT_LT(j.vel, 1e-3);
  EXPECT_NEAR(root::cseg_eval(seg[1], 1.0), 10.0, 1e-4);
}

TEST_F(FairingFixture, ExponentialMiddleDoublesVelocityAndMatchesAccelerations) {
  expdn[0] = 2.0f;
  CsegChain c = fairseg(0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 20.0f, 20.0f, 0, s, st);
  const auto seg = segments(c.get());
  ASSERT_EQ(seg.size(), 21u);  // up, 19 exponential steps, down
  const float v0 = root::cseg_vel(seg[1], 0.2f);
  const float v1 = root::cseg_vel(seg[19], 0.8f);
  EXPECT_NEAR(v1 / v0, 2.0f, 1e-4f);
  EXPECT_NEAR(root::cseg_eval(seg[20], 1.0), 10.0, 1e-3);
  const auto j = joint_jumps(c.get());
  EXPECT_LT(j.pos, 1e-4);
  EXPECT_LT(j.vel, 1e-3);
  EXPECT_LT(j.acc, 0.05);
}

TEST_F(FairingFixture, ZeroExponentialsReadAsOneAndAreWrittenBack) {
  expup[1] = 0.0f;
  expdn[1] = 0.0f;
  CsegChain c = fairseg(0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 20.0f, 20.0f, 1, s, st);
  EXPECT_EQ(segments(c.get()).size(), 3u);
  EXPECT_EQ(expup[1], 1.0f);
  EXPECT_EQ(expdn[1], 1.0f);
}

TEST_F(FairingFixture, ZeroLengthStretchBuildsNothing) {
  EXPECT_FALSE(fairseg(0.0f, 10.0f, 0.5f, 0.5f, 0.0f, 20.0f, 20.0f, 0, s, st));
  EXPECT_EQ(st.status, E_OK);
}

TEST_F(FairingFixture, LinkedAfterAPreviousSegmentReturnsTheLast) {
  CsegChain head = linseg(0.0f, 0.0f, -1.0f, 0.0f);
  root::cseg* last = fairseg(0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 20.0f, 20.0f, 0, head.get(), s, st);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->end, 1.0f);
  EXPECT_EQ(segments(head.get()).size(), 4u);
  EXPECT_EQ(head->next->prev, head.get());
}

TEST(ExpSeg, VelocityGrowsExponentiallyWithSmoothJoints) {
  FitState st;
  CsegChain c = expseg(0.0f, 1.0f, 5.0f, 2.0f, 8.0f, 5, st);
  const auto seg = segments(c.get());
  ASSERT_EQ(seg.size(), 4u);
  EXPECT_EQ(seg[3]->end, 1.0f);
  const double k = std::log(4.0);
  // Halfway the velocity is the geometric mean, the position the integral.
  EXPECT_NEAR(root::cseg_vel(seg[2], 0.5f), 4.0, 1e-4);
  EXPECT_NEAR(root::cseg_eval(seg[3], 1.0), 5.0 + (8.0 - 2.0) / k, 1e-4);
  const auto j = joint_jumps(c.get());
  EXPECT_LT(j.vel, 1e-4);
  EXPECT_LT(j.acc, 1e-3);
}

TEST(ExpSeg, FlatFromRestAndRefusals) {
  FitState st;
  CsegChain flat = expseg(0.0f, 1.0f, 5.0f, 0.0f, 8.0f, 20, st);
  ASSERT_EQ(segments(flat.get()).size(), 1u);
  EXPECT_EQ(flat->coef[1], 0.0f);
  EXPECT_FALSE(expseg(0.0f, 1.0f, 5.0f, 2.0f, -8.0f, 20, st));  // reversal has no exponential
  EXPECT_EQ(st.status, E_BADMOVE);
  EXPECT_FALSE(expseg(0.0f, 1.0f, 5.0f, 2.0f, 8.0f, 1, st));
  EXPECT_FALSE(expseg(1.0f, 1.0f, 5.0f, 2.0f, 8.0f, 20, st));
}

TEST(LinSeg, StraightAndZeroLength) {
  CsegChain l = linseg(1.0f, 3.0f, 0.5f, 1.0f);
  EXPECT_FLOAT_EQ(l->coef[1], 4.0f);
  CsegChain z = linseg(1.0f, 3.0f, 0.5f, 0.5f);
  EXPECT_EQ(z->coef[1], 0.0f);
}

}  // namespace
}  // namespace tavix::engine
