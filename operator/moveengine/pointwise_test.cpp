#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/blank.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/fit_axis.h"
#include "operator/moveengine/fit_testing.h"

namespace tavix::engine {
namespace {

using fit_testing::joint_jumps;
using fit_testing::LogCapture;
using fit_testing::segments;

struct Pointwise : ::testing::Test {
  std::array<float, 1> uptype{}, dntype{}, expup{1}, expdn{1};
  FitSettings s;
  FitState st;
  std::vector<float> t, p, tension, gradient, up, dn;
  std::vector<std::int32_t> flag;

  Pointwise() {
    s.fair_percent = true;
    s.move_frames = 100.0f;
    s.fairing = {uptype, dntype, expup, expdn};
  }
  void move(std::vector<float> times, std::vector<float> pos) {
    t = std::move(times);
    p = std::move(pos);
    tension.assign(t.size(), blank_float());
    gradient.assign(t.size(), blank_float());
    up.assign(t.size(), 0.0f);
    dn.assign(t.size(), 0.0f);
    flag.assign(t.size(), 0);
  }
  FitResult fit(int type) {
    s.curvetype = type;
    return fitaxis(AxisInputs{t, p, tension, gradient, {}, up, dn, flag, 0}, s, st);
  }
};

TEST_F(Pointwise, LinearsJoinStraightLines) {
  move({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 5.0f});
  FitResult r = fit(kCurveLinears);
  const auto seg = segments(r.chain.get());
  ASSERT_EQ(seg.size(), 2u);
  EXPECT_FLOAT_EQ(seg[0]->coef[1], 20.0f);
  EXPECT_FLOAT_EQ(seg[1]->coef[1], -10.0f);
}

TEST_F(Pointwise, QuadraticsThroughThreeWaypointsLieOnOneParabola) {
  move({0.0f, 0.4f, 1.0f}, {1.0f, 3.0f, 0.0f});
  FitResult r = fit(kCurveQuadratics);
  ASSERT_EQ(segments(r.chain.get()).size(), 2u);
  // The parabola through (0, 1), (0.4, 3), (1, 0).
  auto parabola = [](double x) {
    const double a = ((3.0 - 1.0) / 0.4 - (0.0 - 3.0) / 0.6) / (0.0 - 1.0);
    return 1.0 + ((3.0 - 1.0) / 0.4 - a * 0.4) * x + a * x * x;
  };
  for (float x : {0.1f, 0.35f, 0.5f, 0.9f}) {
    EXPECT_NEAR(fit_testing::value_at(r.chain.get(), x), parabola(x), 1e-4) << x;
  }
}

TEST_F(Pointwise, QuinticsFillBlankTensionsAndGradients) {
  move({0.0f, 0.25f, 0.5f, 1.0f}, {0.0f, 2.0f, 3.0f, 10.0f});
  FitResult r = fit(kCurveQuintics);
  ASSERT_EQ(r.status, E_OK);
  const float g0 = 8.0f, g1 = 4.0f, g2 = 14.0f;
  EXPECT_FLOAT_EQ(tension[0], g0);  // start slope: no up fairing
  EXPECT_FLOAT_EQ(tension[1], (g0 + g1) / 2);
  EXPECT_FLOAT_EQ(tension[2], (g1 + g2) / 2);
  EXPECT_TRUE(is_blank_value(tension[3]));
  EXPECT_EQ(gradient[0], 2.0f);
  EXPECT_EQ(gradient[1], 2.0f);
  EXPECT_EQ(gradient[2], 2.0f);
  EXPECT_TRUE(is_blank_value(gradient[3]));
  // Inner accelerations: the gradient times the finite-difference estimate.
  EXPECT_NEAR(root::cseg_acc(r.chain.get(), 0.25f), 2.0f * 2.0f * (g1 - g0) / 0.5f, 1e-2);
  EXPECT_LT(joint_jumps(r.chain.get()).acc, 1e-2);
}

TEST_F(Pointwise, SetTensionIsTheVelocityAtItsWaypoint) {
  move({0.0f, 0.25f, 0.5f, 1.0f}, {0.0f, 2.0f, 3.0f, 10.0f});
  for (int type : {kCurveQuartics, kCurveQuintics, kCurveQuikCubics, kCurveQuikQuintics}) {
    tension.assign(t.size(), blank_float());
    tension[2] = -1.5f;
    FitResult r = fit(type);
    ASSERT_EQ(r.status, E_OK) << type;
    EXPECT_NEAR(root::cseg_vel(r.chain->next, 0.5f), -1.5f, 1e-3) << type;
    EXPECT_EQ(tension[2], -1.5f);
  }
}

TEST_F(Pointwise, QuikQuinticsOnlyCarryTheFirstGradientForward) {
  move({0.0f, 0.2f, 0.5f, 0.7f, 1.0f}, {0.0f, 2.0f, 3.0f, 1.0f, 4.0f});
  FitResult blank = fit(kCurveQuikQuintics);
  std::vector<float> blank_coefs;
  for (const auto* seg : segments(blank.chain.get())) blank_coefs.insert(blank_coefs.end(), seg->coef, seg->coef + 6);
  EXPECT_EQ(gradient[0], 0.0f);

  move(t, p);
  gradient[0] = 1.5f;
  FitResult given = fit(kCurveQuikQuintics);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(gradient[static_cast<std::size_t>(i)], 1.5f) << i;
  EXPECT_TRUE(is_blank_value(gradient[4]));
  std::vector<float> given_coefs;
  for (const auto* seg : segments(given.chain.get())) given_coefs.insert(given_coefs.end(), seg->coef, seg->coef + 6);
  EXPECT_EQ(given_coefs, blank_coefs);
}

TEST_F(Pointwise, QuikCubicsStopOnAHoldWithoutOverlappingSegments) {
  s.holds = true;
  move({0.0f, 0.3f, 0.6f, 1.0f}, {0.0f, 10.0f, 10.0f, 20.0f});
  FitResult r = fit(kCurveQuikCubics);
  ASSERT_EQ(r.status, E_OK);
  const auto seg = segments(r.chain.get());
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_TRUE(fit_testing::contiguous(r.chain.get()));
  // The hold interval carries one cubic that comes to rest on its far end.
  EXPECT_EQ(seg[1]->start, 0.3f);
  EXPECT_NEAR(root::cseg_vel(seg[1], 0.6f), 0.0f, 1e-4);
  EXPECT_NEAR(root::cseg_eval(seg[1], 0.6), 10.0, 1e-4);
  EXPECT_LT(joint_jumps(r.chain.get()).vel, 1e-3);
}

TEST_F(Pointwise, QuikCubicsHoldBeforeAnyMotionIsFlat) {
  s.holds = true;
  move({0.0f, 0.3f, 0.6f, 1.0f}, {5.0f, 5.0f, 10.0f, 20.0f});
  FitResult r = fit(kCurveQuikCubics);
  ASSERT_EQ(r.status, E_OK);
  EXPECT_EQ(r.chain->coef[1], 0.0f);
  EXPECT_EQ(r.chain->coef[2], 0.0f);
}

TEST_F(Pointwise, CubicsComeToRestAroundAHold) {
  s.holds = true;
  move({0.0f, 0.2f, 0.4f, 0.6f, 1.0f}, {0.0f, 4.0f, 6.0f, 6.0f, 9.0f});
  FitResult r = fit(kCurveCubics);
  ASSERT_EQ(r.status, E_OK);
  const root::cseg* hold = root::cseg_find(r.chain.get(), nullptr, 0.5f);
  EXPECT_EQ(hold->coef[1], 0.0f);
  EXPECT_NEAR(root::cseg_vel(hold->prev, 0.4f), 0.0f, 1e-3);
  EXPECT_NEAR(root::cseg_vel(hold->next, 0.6f), 0.0f, 1e-3);
  const auto j = joint_jumps(r.chain.get());
  EXPECT_LT(j.vel, 1e-2);
}

TEST_F(Pointwise, BouncesWithoutFairingsAreStraightLines) {
  LogCapture log;
  move({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 5.0f});
  FitResult r = fit(kCurveBounces);
  ASSERT_EQ(r.status, E_OK);
  EXPECT_TRUE(log.contains("Z:\t0 fairing bounce axis 0 \n"));
  for (const auto* seg : segments(r.chain.get())) {
    EXPECT_EQ(seg->coef[2], 0.0f);
  }
  EXPECT_FLOAT_EQ(root::cseg_vel(r.chain.get(), 0.25f), 20.0f);
}

TEST_F(Pointwise, BouncesBlendAroundInnerWaypointsAndEaseAtTheEnds) {
  move({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 5.0f});
  up = {20.0f, 20.0f, 0.0f};
  dn = {0.0f, 20.0f, 20.0f};
  FitResult r = fit(kCurveBounces);
  ASSERT_EQ(r.status, E_OK);
  // ease-in, line, blend, line, ease-out
  const auto seg = segments(r.chain.get());
  ASSERT_EQ(seg.size(), 5u);
  EXPECT_FLOAT_EQ(seg[2]->start, 0.4f);
  EXPECT_FLOAT_EQ(seg[2]->end, 0.6f);
  EXPECT_EQ(root::cseg_vel(seg[0], 0.0f), 0.0f);
  EXPECT_NEAR(root::cseg_vel(seg[4], 1.0f), 0.0f, 1e-3);
  EXPECT_GT(std::fabs(fit_testing::value_at(r.chain.get(), 0.5f) - 10.0), 0.1);  // cuts the corner
  const auto j = joint_jumps(r.chain.get());
  EXPECT_LT(j.vel, 1e-3);
  EXPECT_LT(j.acc, 1e-2);
}

TEST_F(Pointwise, BouncesShareOutOverlappingBlends) {
  move({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 5.0f});
  up = {80.0f, 80.0f, 0.0f};
  dn = {0.0f, 80.0f, 80.0f};
  FitResult r = fit(kCurveBounces);
  ASSERT_EQ(r.status, E_OK);
  EXPECT_TRUE(fit_testing::contiguous(r.chain.get()));
  EXPECT_NEAR(fit_testing::value_at(r.chain.get(), 1.0f), 5.0, 1e-4);
}

TEST_F(Pointwise, RampsNeedExactlyFourWaypoints) {
  LogCapture log;
  move({0.0f, 0.5f, 1.0f}, {0.0f, 10.0f, 5.0f});
  FitResult three = fit(kCurveRamps);
  EXPECT_FALSE(three.chain);
  EXPECT_EQ(three.status, E_BADMOVE);
  EXPECT_TRUE(log.contains("Z: Axis 0 wrong # of keys for ramp curve  - 3 should be 4\n"));
  move({0.0f, 0.2f, 0.4f, 0.8f, 1.0f}, {0, 1, 2, 3, 4});
  EXPECT_EQ(fit(kCurveRamps).status, E_BADMOVE);
}

TEST_F(Pointwise, RampsRestAtBothEndsAndCruiseBetween) {
  move({0.0f, 0.2f, 0.8f, 1.0f}, {0.0f, 1.0f, 7.0f, 8.0f});
  FitResult r = fit(kCurveRamps);
  ASSERT_EQ(r.status, E_OK);
  const auto seg = segments(r.chain.get());
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_EQ(root::cseg_vel(seg[0], 0.0f), 0.0f);
  EXPECT_NEAR(root::cseg_vel(seg[2], 1.0f), 0.0f, 1e-3);
  EXPECT_FLOAT_EQ(seg[1]->coef[1], 10.0f);
  EXPECT_EQ(seg[1]->coef[2], 0.0f);
}

TEST_F(Pointwise, TwoWaypointQuinticsAreTheSplinesFairedPiece) {
  move({0.0f, 1.0f}, {0.0f, 10.0f});
  up[0] = 20.0f;
  dn[1] = 30.0f;
  FitResult spline = fit(kCurveSplines);
  for (int type : {kCurveQuadratics, kCurveQuartics, kCurveQuintics, kCurveQuikQuintics}) {
    FitResult other = fit(type);
    const auto a = segments(spline.chain.get());
    const auto b = segments(other.chain.get());
    ASSERT_EQ(a.size(), b.size()) << type;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i]->end, b[i]->end);
      for (int k = 0; k < 6; ++k) EXPECT_EQ(a[i]->coef[k], b[i]->coef[k]);
    }
  }
}

}  // namespace
}  // namespace tavix::engine
