#include "operator/moveengine/fit_solve.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/seeded_random.h"

namespace tavix::engine {
namespace {

TEST(GaussSolve, SolvesASystemThatNeedsRowExchange) {
  // A zero first pivot: plain elimination would divide by zero.
  std::vector<float> a{0, 2, 1,   //
                       1, 1, 1,   //
                       2, 1, -1};
  std::vector<float> b{5, 4, 3};  // x = (1, 2, 1)
  std::vector<float> x(3, -99.0f);
  ASSERT_TRUE(gauss_solve(a, b, x));
  EXPECT_NEAR(x[0], 1.0f, 1e-5f);
  EXPECT_NEAR(x[1], 2.0f, 1e-5f);
  EXPECT_NEAR(x[2], 1.0f, 1e-5f);
}

TEST(GaussSolve, RefusesSingularOrMisshapenSystems) {
  std::vector<float> a{1, 2, 2, 4};
  std::vector<float> b{1, 2};
  std::vector<float> x{7, 7};
  EXPECT_FALSE(gauss_solve(a, b, x));
  EXPECT_EQ(x[0], 7.0f);  // untouched
  std::vector<float> a3(9, 1.0f);
  EXPECT_FALSE(gauss_solve(a3, b, x));
}

TEST(BandSystem, AgreesWithDenseSolveOnRandomBandedSystems) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  auto rng = tavix::testing::seeded_rng();
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    const int m = 4 + trial;
    const int kl = 3, ku = 3;
    BandSystem band(m, kl, ku);
    std::vector<float> dense(static_cast<std::size_t>(m * m), 0.0f);
    std::vector<float> rhs(static_cast<std::size_t>(m));
    for (int r = 0; r < m; ++r) {
      for (int c = std::max(0, r - kl); c <= std::min(m - 1, r + ku); ++c) {
        // Some zero diagonals so that pivoting is exercised.
        const double v = (c == r && r % 3 == 0) ? 0.0 : u(rng);
        band.at(r, c) = v;
        dense[static_cast<std::size_t>(r * m + c)] = static_cast<float>(v);
      }
      rhs[static_cast<std::size_t>(r)] = static_cast<float>(u(rng));
      band.rhs(r) = rhs[static_cast<std::size_t>(r)];
    }
    std::vector<float> want(static_cast<std::size_t>(m));
    if (!gauss_solve(dense, rhs, want)) continue;
    std::vector<double> got;
    ASSERT_TRUE(band.solve(got));
    for (int i = 0; i < m; ++i) {
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)],
                  1e-2 * (1.0 + std::fabs(want[static_cast<std::size_t>(i)])));
    }
  }
}

TEST(Polyfit, ThreePointsOrderThreeGiveTheExactParabola) {
  const std::vector<float> x{0.0f, 0.1f, 0.3f};
  std::vector<float> y;
  for (float v : x) y.push_back(2.0f - 3.0f * v + 5.0f * v * v);
  const std::vector<float> c = polyfit(x, y, 3);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_NEAR(c[0], 2.0f, 1e-5f);
  EXPECT_NEAR(c[1], -3.0f, 1e-4f);
  EXPECT_NEAR(c[2], 5.0f, 1e-3f);
  EXPECT_EQ(c[3], 0.0f);
}

TEST(Polyfit, LeastSquaresLineThroughScatteredPoints) {
  // Best line through (0,0), (1,1), (2,1): slope 0.5, intercept 1/6.
  const std::vector<float> x{0, 1, 2}, y{0, 1, 1};
  const std::vector<float> c = polyfit(x, y, 1);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NEAR(c[0], 1.0f / 6.0f, 1e-5f);
  EXPECT_NEAR(c[1], 0.5f, 1e-5f);
}

TEST(Polyfit, RefusesWhatDoesNotDetermineAFit) {
  const std::vector<float> none;
  EXPECT_TRUE(polyfit(none, none, 2).empty());
  const std::vector<float> same{1, 1, 1}, y{1, 2, 3};
  EXPECT_TRUE(polyfit(same, y, 2).empty());
  const std::vector<float> x2{0, 1};
  EXPECT_TRUE(polyfit(x2, y, 1).empty());   // sizes differ
  EXPECT_TRUE(polyfit(x2, x2, -1).empty());
}

}  // namespace
}  // namespace tavix::engine
