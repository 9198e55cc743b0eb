#include "operator/moveengine/bezier_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

class BezierTest : public MoveTest {
 protected:
  // A new path through the points (x, y, z), handles blank.
  bezpnt* build(const std::vector<std::array<float, 3>>& pts, bezpnt* path = nullptr, std::int16_t rebuild = 1) {
    const std::size_t n = pts.size();
    xs.assign(n, 0), ys.assign(n, 0), zs.assign(n, 0), ts.assign(n, 0);
    for (auto& h : hs) h.assign(n, blank());
    for (std::size_t i = 0; i < n; ++i) {
      xs[i] = pts[i][0], ys[i] = pts[i][1], zs[i] = pts[i][2];
      ts[i] = static_cast<float>(i) / static_cast<float>(n - 1);
    }
    BezHandles h{hs[0].data(), hs[1].data(), hs[2].data(), hs[3].data(), hs[4].data(), hs[5].data()};
    if (path == nullptr) path = move_state().cambez;  // a rebuild frees the path before
    bezpnt* p = buildbez(ts.data(), xs.data(), ys.data(), zs.data(), h, static_cast<int>(n), path, rebuild);
    move_state().cambez = p;
    return p;
  }
  static void expect_point(const std::array<float, 3>& got, std::array<float, 3> want) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << k;
  }
  std::vector<float> xs, ys, zs, ts;
  std::array<std::vector<float>, 6> hs;
};

TEST_F(BezierTest, CollinearEvenPointsGetHandlesAtThreeTenthsOfTheChord) {
  bezpnt* p = build({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
  ASSERT_NE(p, nullptr);
  const bezpnt* mid = p->next;
  expect_point(mid->cp[0], {0.7f, 0.7f, 0});
  expect_point(mid->cp[2], {1.3f, 1.3f, 0});
  // The ends use their single chord on both sides.
  expect_point(p->cp[2], {0.3f, 0.3f, 0});
  expect_point(mid->next->cp[0], {1.7f, 1.7f, 0});
}

TEST_F(BezierTest, TwoPointPathHandlesPointAlongTheChord) {
  bezpnt* p = build({{0, 0, 0}, {0, 0, 10}});
  expect_point(p->cp[0], {0, 0, -3});
  expect_point(p->cp[2], {0, 0, 3});
  expect_point(p->next->cp[2], {0, 0, 13});
}

TEST_F(BezierTest, CalcanglesGivesBackTheMagnitudeAndOnAStraightPathZeroAngles) {
  bezpnt* p = build({{0, 0, 0}, {3, 1, 2}, {4, 5, 1}, {8, 5, 5}});
  for (bezpnt* q = p; q != nullptr; q = q->next) q->mag = 0.4f;
  calccpnts(p);
  ASSERT_EQ(calcangles(p), 0);
  for (const bezpnt* q = p; q != nullptr; q = q->next) EXPECT_NEAR(q->mag, 0.4f, 1e-4f);

  p = build({{0, 0, 0}, {1, 2, 3}, {3, 6, 9}});
  ASSERT_EQ(calcangles(p), 0);
  for (const bezpnt* q = p; q != nullptr; q = q->next) {
    EXPECT_NEAR(q->mag, 0.3f, 1e-5f);
    for (float a : q->angle) EXPECT_NEAR(a, 0.0f, 1e-5f);
  }
  // A turn in the x-y view rotates both handles about the point, keeping
  // them on one line.
  bezpnt* mid = p->next;
  mid->angle[0] = 0.5f;
  calccpnt(mid);
  const float ax = mid->cp[2][0] - mid->cp[1][0], ay = mid->cp[2][1] - mid->cp[1][1];
  const float bx = mid->cp[1][0] - mid->cp[0][0], by = mid->cp[1][1] - mid->cp[0][1];
  EXPECT_NEAR(std::atan2(ay, ax), std::atan2(by, bx), 1e-4f);
  EXPECT_GT(std::fabs(std::atan2(ay, ax) - std::atan2(2.0f, 1.0f)), 0.1f);
}

TEST_F(BezierTest, CoincidentPointsGiveZeroAnglesNotNoNumber) {
  bezpnt* p = build({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  ASSERT_EQ(calcangles(p), 0);
  for (const bezpnt* q = p; q != nullptr; q = q->next) {
    EXPECT_EQ(q->mag, 0.0f);
    for (float a : q->angle) EXPECT_EQ(a, 0.0f);
    for (const auto& c : q->cp) {
      for (float v : c) EXPECT_FALSE(std::isnan(v));
    }
  }
}

TEST_F(BezierTest, MissingAndSinglePointPathsAreRefused) {
  EXPECT_EQ(calcangles(nullptr), 12);
  EXPECT_TRUE(host.logged("Z: something's wrong, no bezier curve\n"));
  bezpnt* p = build({{1, 2, 3}});
  EXPECT_EQ(calcangles(p), 12);
  EXPECT_TRUE(host.logged("Z: something's wrong, no second bezier point\n"));
}

TEST_F(BezierTest, HandleModeTwoKeepsSetHandlesAndFillsBlankOnes) {
  move_state().jobflags[kFlagHandleMode] = 2;
  std::vector<std::array<float, 3>> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  hs[0].assign(3, blank());
  build(pts);  // all blank: computed
  bezpnt* p = move_state().cambez;
  EXPECT_NEAR(p->next->cp[2][0], 1.3f, 1e-5f);
  // Edited handles on the middle point survive a rebuild.
  const std::size_t n = 3;
  for (auto& h : hs) h.assign(n, blank());
  hs[0][1] = 0.5f, hs[1][1] = 0.5f, hs[2][1] = 0.0f, hs[3][1] = 1.5f, hs[4][1] = -0.5f, hs[5][1] = 0.0f;
  BezHandles h{hs[0].data(), hs[1].data(), hs[2].data(), hs[3].data(), hs[4].data(), hs[5].data()};
  p = buildbez(ts.data(), xs.data(), ys.data(), zs.data(), h, 3, p, 1);
  move_state().cambez = p;
  expect_point(p->next->cp[0], {0.5f, 0.5f, 0});
  expect_point(p->next->cp[2], {1.5f, -0.5f, 0});
  expect_point(p->cp[2], {0.3f, 0, 0});
}

TEST_F(BezierTest, RefreshKeepsTimesAndSaysWhenPointsAreMissing) {
  bezpnt* p = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  p->next->ntime = 0.25f;
  p->next->mag = 0.2f;
  xs = {0, 5, 6, 7, 8}, ys.assign(5, 0), zs.assign(5, 0), ts.assign(5, 0.9f);
  for (auto& hh : hs) hh.assign(5, blank());
  BezHandles h{hs[0].data(), hs[1].data(), hs[2].data(), hs[3].data(), hs[4].data(), hs[5].data()};
  EXPECT_EQ(buildbez(ts.data(), xs.data(), ys.data(), zs.data(), h, 5, p, 0), p);
  EXPECT_EQ(p->next->cp[1][0], 5.0f);
  EXPECT_EQ(p->next->ntime, 0.25f);
  EXPECT_EQ(p->next->mag, 0.2f);
  EXPECT_TRUE(host.logged("R: only 3 bezier points, expecting 5\n"));
}

TEST_F(BezierTest, CubicProfileEndPointIsFlattened) {
  move_state().jobflags[22] = 1;
  bezpnt* p = build({{0, 0, 0}, {1, 1, 0}});
  p->kind = p->next->kind = 2;
  p->next->angle[0] = 2.0f;
  p->angle[0] = 0.5f;
  calccpnts(p);
  EXPECT_EQ(p->next->angle[0], 0.0f);
  EXPECT_EQ(p->angle[0], 0.5f);  // inside the quarter turn: kept
  EXPECT_EQ(p->next->mag, 0.05f);
  expect_point(p->next->cp[0], {0.95f, 1.0f, 0});
}

TEST_F(BezierTest, AreaUnderAProfileSegment) {
  bezpnt* p = build({{0, 0, 0}, {1, 1, 0}});
  // Handles along the diagonal: y is close to x, the trapezoid close to 0.16.
  EXPECT_NEAR(bezarea(0.2, 0.6, p), 0.4 * 0.4, 2e-3);
  EXPECT_EQ(bezarea(0.0, 1.0, p->next), 1.0);
  EXPECT_TRUE(host.logged("Z: Error end bseg in bezarea \n"));
}

}  // namespace
}  // namespace tavix::engine
