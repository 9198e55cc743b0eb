#include "operator/moveengine/fit_points.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "operator/moveengine/fit_build.h"
#include "operator/moveengine/fit_testing.h"
#include "testing/seeded_random.h"

namespace tavix::engine {
namespace {

using root::CsegChain;
using fit_testing::joint_jumps;
using fit_testing::segments;

TEST(FitPoints, OnePointAddsNothingTwoPointsOneQuintic) {
  FitState st;
  CsegChain head = poly_seg(-1.0f, 0.0f, {0, 0, 0, 0, 0, 0});
  const std::vector<float> t1{0.0f}, p1{3.0f};
  EXPECT_EQ(fitpoints(t1, p1, 0, 0, 0, 0, head.get(), st), head.get());

  const std::vector<float> t{0.0f, 0.5f}, p{1.0f, 4.0f};
  CsegChain q = fitpoints(t, p, 2.0f, 1.0f, -1.0f, 3.0f, st);
  ASSERT_EQ(segments(q.get()).size(), 1u);
  EXPECT_NEAR(root::cseg_eval(q.get(), 0.5), 4.0, 1e-5);
  EXPECT_NEAR(root::cseg_vel(q.get(), 0.0f), 2.0f, 1e-5);
  EXPECT_NEAR(root::cseg_acc(q.get(), 0.0f), 1.0f, 1e-5);
  EXPECT_NEAR(root::cseg_vel(q.get(), 0.5f), -1.0f, 1e-3);
  EXPECT_NEAR(root::cseg_acc(q.get(), 0.5f), 3.0f, 1e-2);
}

struct SplineCase {
  std::vector<float> t, p;
  std::vector<int> degree;  // highest non-zero power of each interval
};

class SplineShapes : public ::testing::TestWithParam<SplineCase> {};

TEST_P(SplineShapes, QuarticEndsCubicInsideAndC2Joints) {
  const SplineCase& c = GetParam();
  FitState st;
  const float sv = 1.0f, sa = 4.0f, ev = -2.0f, ea = 3.0f;
  CsegChain s = splinefit(c.t, c.p, sv, sa, ev, ea, st);
  const auto seg = segments(s.get());
  ASSERT_EQ(seg.size(), c.t.size() - 1);
  for (std::size_t i = 0; i < seg.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seg[i]->start, c.t[i]);
    EXPECT_EQ(seg[i]->end, c.t[i + 1]);
    EXPECT_NEAR(root::cseg_eval(seg[i], c.t[i + 1]), c.p[i + 1], 1e-4);
    EXPECT_EQ(seg[i]->coef[5], 0.0f);
    EXPECT_EQ(seg[i]->coef[4] != 0.0f, c.degree[i] == 4);
  }
  EXPECT_NEAR(root::cseg_vel(seg.front(), c.t.front()), sv, 1e-5);
  EXPECT_NEAR(root::cseg_acc(seg.front(), c.t.front()), sa, 1e-4);
  EXPECT_NEAR(root::cseg_vel(seg.back(), c.t.back()), ev, 1e-2);
  EXPECT_NEAR(root::cseg_acc(seg.back(), c.t.back()), ea, 0.2);
  const auto j = joint_jumps(s.get());
  EXPECT_LT(j.pos, 1e-4);
  EXPECT_LT(j.vel, 1e-2);
  EXPECT_LT(j.acc, 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SplineShapes,
    ::testing::Values(SplineCase{{0.0f, 0.4f, 1.0f}, {0, 3, 1}, {4, 4}},
                      SplineCase{{0.0f, 0.2f, 0.7f, 1.0f}, {0, 3, -1, 2}, {4, 3, 4}},
                      SplineCase{{0.0f, 0.1f, 0.2f, 0.5f, 0.9f, 1.0f}, {5, 6, 8, 7, 9, 9}, {4, 3, 3, 3, 4}}));

TEST(SplineFit, LongRandomRunStaysSmoothAndFinite) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  auto rng = tavix::testing::seeded_rng();
  std::uniform_real_distribution<float> step(0.2f, 1.0f), pos(-50.0f, 50.0f);
  const int n = 400;
  std::vector<float> t(n), p(n);
  float acc = 0;
  for (int i = 0; i < n; ++i) {
    t[static_cast<std::size_t>(i)] = acc;
    acc += step(rng);
    p[static_cast<std::size_t>(i)] = pos(rng);
  }
  for (float& v : t) v /= t.back();
  FitState st;
  CsegChain s = splinefit(t, p, 0, 0, 0, 0, st);
  ASSERT_TRUE(s);
  ASSERT_TRUE(chain_is_finite(s.get()));
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(fit_testing::value_at(s.get(), t[static_cast<std::size_t>(i)]), p[static_cast<std::size_t>(i)], 1e-2);
  }
}

}  // namespace
}  // namespace tavix::engine
