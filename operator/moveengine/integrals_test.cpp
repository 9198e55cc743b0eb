#include "operator/moveengine/integrals.h"

#include <gtest/gtest.h>

#include "operator/moveengine/fit_build.h"
#include "operator/moveengine/fit_testing.h"

namespace tavix::engine {
namespace {

using root::CsegChain;

// 1 + 2 s on 0..1, then 3 + 4 s^2 on 1..2 (s from each start).
CsegChain two_segments() {
  CsegChain c = poly_seg(0.0f, 1.0f, {1, 2, 0, 0, 0, 0});
  link_after(c.get(), poly_seg(1.0f, 2.0f, {3, 0, 4, 0, 0, 0}));
  return c;
}

TEST(Integrals, AntiderivativeOfEveryPower) {
  CsegChain s = poly_seg(1.0f, 3.0f, {1, 1, 1, 1, 1, 1});
  // Integral from start to start + 2 of sum s^k = sum 2^(k+1) / (k+1).
  double want = 0;
  for (int k = 0; k < 6; ++k) want += std::pow(2.0, k + 1) / (k + 1);
  EXPECT_NEAR(cseg_antideriv(s.get(), 3.0), want, 1e-9);
  EXPECT_EQ(cseg_antideriv(s.get(), 1.0), 0.0);
}

TEST(Integrals, IntegrateCurveSumsAcrossSegments) {
  fit_testing::LogCapture log;
  CsegChain c = two_segments();
  // 0.5..1: s + s^2 -> 2 - 0.75 = 1.25; 1..1.5: 3*0.5 + 4/3*0.125.
  EXPECT_NEAR(integrate_curve(c.get(), 0.5f, 1.5f), 1.25 + 1.5 + 4.0 / 3.0 * 0.125, 1e-5);
  EXPECT_TRUE(log.contains("Z:\tIntegrate from  0.500 to\t 1.500 returns"));
  // Starting exactly on a joint counts from the later segment only.
  EXPECT_NEAR(integrate_curve(c.get(), 1.0f, 2.0f), 3.0 + 4.0 / 3.0, 1e-5);
  EXPECT_EQ(integrate_curve(c.get(), 0.7f, 0.7f), 0.0f);
  EXPECT_EQ(integrate_curve(nullptr, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(integrate_curve(c.get(), 5.0f, 6.0f), 0.0f);  // nothing covers a
}

TEST(Integrals, SegmentIntegralShiftsCoefficients) {
  CsegChain k = poly_seg(0.5f, 1.0f, {2, 0, 0, 0, 0, 0});
  CsegChain i = cseg_integral(k.get());
  ASSERT_TRUE(i);
  EXPECT_EQ(i->start, 0.5f);
  EXPECT_EQ(i->end, 1.0f);
  EXPECT_EQ(i->coef[0], 0.0f);
  EXPECT_EQ(i->coef[1], 2.0f);

  CsegChain q = poly_seg(0.0f, 1.0f, {1, 2, 3, 4, 5, 0});
  CsegChain qi = cseg_integral(q.get());
  ASSERT_TRUE(qi);
  EXPECT_FLOAT_EQ(qi->coef[5], 1.0f);
  EXPECT_FLOAT_EQ(qi->coef[3], 1.0f);
}

TEST(Integrals, SegmentIntegralRefusals) {
  fit_testing::LogCapture log;
  EXPECT_FALSE(cseg_integral(nullptr));
  EXPECT_TRUE(log.contains("Z:\tNull curve supplied\tto intergral - error \n"));
  CsegChain quintic = poly_seg(0.0f, 1.0f, {0, 0, 0, 0, 0, 1});
  EXPECT_FALSE(cseg_integral(quintic.get()));
  EXPECT_TRUE(log.contains("Z:\tError cannot integrate 5 order\tpolynomial too big!\n"));
}

TEST(Integrals, CurveAccelerationByFiniteDifferences) {
  // 3 + 0 s + 2.5 s^2: acceleration 5 everywhere; the differences are exact
  // for a parabola in both directions.
  CsegChain c = poly_seg(0.0f, 10.0f, {3, 0, 2.5f, 0, 0, 0});
  EXPECT_NEAR(curve_acc(c.get(), 0.5f, true, 0.02f), 5.0f, 0.05f);
  EXPECT_NEAR(curve_acc(c.get(), 0.5f, false, 0.02f), 5.0f, 0.05f);
  EXPECT_EQ(curve_acc(c.get(), 0.5f, true, 0.0f), 0.0f);
}

}  // namespace
}  // namespace tavix::engine
