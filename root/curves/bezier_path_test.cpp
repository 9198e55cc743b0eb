#include "root/curves/bezier_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "root/curves/curve_memory.h"

namespace tavix::root {
namespace {

// A node with evenly spaced handles towards its neighbours along x.
bezseg node(float x, float y, float z, float handle) {
  bezseg n;
  n.pt[0] = x;
  n.pt[1] = y;
  n.pt[2] = z;
  n.in[0] = x - handle;
  n.in[1] = y;
  n.in[2] = z;
  n.out[0] = x + handle;
  n.out[1] = y;
  n.out[2] = z;
  return n;
}

double value_at(const CsegChain& c, double f) {
  const cseg* s = cseg_find(c.get(), nullptr, static_cast<float>(f));
  return s != nullptr ? cseg_eval(s, f) : std::nan("");
}

TEST(BezierPath, CubicAndItsDerivative) {
  EXPECT_DOUBLE_EQ(bez3(0.0, 1, 2, 3, 4), 1.0);
  EXPECT_DOUBLE_EQ(bez3(1.0, 1, 2, 3, 4), 4.0);
  EXPECT_NEAR(bez3(0.5, 0, 0, 1, 1), 0.5, 1e-12);
  // Evenly spaced control values: a straight line of slope 3 (b3 - b0).
  EXPECT_NEAR(bez3d(0.3f, 0, 1, 2, 3), 3.0f, 1e-6);
}

TEST(BezierPath, PointOnPathExtrapolatesTheLastSegment) {
  BezPath p({node(0, 0, 0, 1.0f / 3), node(1, 0, 0, 1.0f / 3), node(2, 0, 0, 1.0f / 3)});
  float out[3] = {9, 9, 9};
  // 2.25 on two segments: the second segment at 1.25.
  const bezseg* used = bezpoint(out, p.head(), 2.25);
  EXPECT_EQ(used, &p[1]);
  EXPECT_NEAR(out[0], 1.0 + 1.25, 1e-5);
  used = bezpoint(out, p.head(), 0.5);
  EXPECT_EQ(used, &p[0]);
  EXPECT_NEAR(out[0], 0.5, 1e-6);
  // Nothing to walk: the output stays.
  float kept[3] = {7, 7, 7};
  EXPECT_EQ(bezpoint(kept, nullptr, 0.5), nullptr);
  EXPECT_EQ(kept[0], 7.0f);
}

TEST(BezierPath, TransformRotatesThenTranslates) {
  // A quarter turn about z, then (1, 2, 3).
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  float out[3];
  xformpoint(1, 0, 0, m, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 3.0f);
  EXPECT_FLOAT_EQ(out[2], 3.0f);
}

TEST(SpeedMap, ModesOnOneSegment) {
  bezseg a;
  bezseg b;
  b.pt[0] = 1.0f;
  a.poly[0] = 1.2f;  // a constant cubic above 1
  a.scale = 2.0;
  BezPath p({a, b});
  EXPECT_DOUBLE_EQ(speedmap(0.5, nullptr, 0, 0.02), 0.5);
  EXPECT_DOUBLE_EQ(speedmap(0.5, p.head(), 1, 0.02), 1.0);
  // Mode 2 integrates the cubic: 1.2 r x scale, not limited.
  EXPECT_NEAR(speedmap(0.5, p.head(), 2, 0.02), 0.5 * 1.2 * 2.0, 1e-6);
}

TEST(SpeedMap, NewtonFindsTheTimeAndStopsOnAFlatSpot) {
  // x runs evenly 0..1, y eases: y(u) = bez3(u, 0, 0, 1, 1).
  bezseg a;
  bezseg b;
  a.out[0] = 1.0f / 3;
  b.in[0] = 2.0f / 3;
  b.pt[0] = 1.0f;
  a.out[1] = 0.0f;
  b.in[1] = 1.0f;
  b.pt[1] = 1.0f;
  BezPath p({a, b});
  EXPECT_NEAR(speedmap(0.3, p.head(), 0, 0.02), bez3(0.3, 0, 0, 1, 1), 1e-3);
  // An x whose slope is 0 at u = 0.5 (the first guess): the solution stays
  // at 0.5 instead of running off to infinity.
  p[0].out[0] = 1.0f;
  p[1].in[0] = 0.0f;
  const double r = speedmap(0.3, p.head(), 0, 0.02);
  EXPECT_TRUE(std::isfinite(r));
  EXPECT_NEAR(r, bez3(0.5, 0, 0, 1, 1), 1e-9);
}

TEST(SpeedMap, TheSegmentsEndsAreExactWhereTheTimeAxisFlattens) {
  // x eases out to 1 (its slope 0 at the end), y runs 0..1: Newton would
  // creep towards u = 1 and stop short of it.
  bezseg a;
  bezseg b;
  a.out[0] = 0.5f;
  b.in[0] = 1.0f;
  b.pt[0] = 1.0f;
  a.out[1] = 1.0f / 3;
  b.in[1] = 2.0f / 3;
  b.pt[1] = 1.0f;
  BezPath p({a, b});
  EXPECT_EQ(speedmap(1.0, p.head(), 0, 0.02), 1.0);
  EXPECT_EQ(speedmap(1.2, p.head(), 0, 0.02), 1.0);
  EXPECT_EQ(speedmap(0.0, p.head(), 0, 0.02), 0.0);
  // Just short of the end Newton still answers, and below the end.
  const double near_end = speedmap(0.999, p.head(), 0, 0.02);
  EXPECT_LT(near_end, 1.0);
  EXPECT_GT(near_end, 0.9);
}

TEST(ArcLength, StraightSegmentIsLinearAndEndsAtOne) {
  BezPath p({node(0, 0, 0, 2.0f / 3), node(2, 0, 0, 2.0f / 3)});
  CsegChain old = cseg_const(5.0f, 0.0f);
  std::vector<float> dist{42.0f};
  CsegChain c = bez2cseg(p, old, dist);
  ASSERT_TRUE(c);
  EXPECT_FALSE(old);  // the old curve went
  EXPECT_NEAR(value_at(c, 0.5), 0.5, 1e-6);
  EXPECT_EQ(c.tail()->end, 1.0f);
  EXPECT_EQ(c.get()->start, 0.0f);
  EXPECT_GE(c.size(), 32u);
  ASSERT_EQ(dist.size(), 2u);
  EXPECT_EQ(dist[0], 0.0f);
  EXPECT_NEAR(dist[1], 2.0f, 1e-5);
  EXPECT_FLOAT_EQ(p[0].seglen, 1.0f);
}

TEST(ArcLength, TwoSegmentsShareTheFractionByLength) {
  BezPath p({node(0, 0, 0, 1.0f / 3), node(1, 0, 0, 1.0f / 3), node(4, 0, 0, 1.0f)});
  p[1].out[0] = 2.0f;  // evenly spaced over 1..4
  CsegChain old;
  std::vector<float> dist;
  CsegChain c = bez2cseg(p, old, dist);
  ASSERT_TRUE(c);
  ASSERT_EQ(dist.size(), 3u);
  EXPECT_NEAR(dist[0], 0.0f, 1e-6);
  EXPECT_NEAR(dist[1], 1.0f, 1e-5);
  EXPECT_NEAR(dist[2], 4.0f, 1e-5);
  EXPECT_NEAR(value_at(c, 0.125), 0.5, 1e-5);
  EXPECT_NEAR(value_at(c, 0.25), 1.0, 1e-5);
  EXPECT_NEAR(value_at(c, 0.625), 1.5, 1e-5);
  EXPECT_NEAR(p[0].seglen, 0.25f, 1e-6);
  EXPECT_NEAR(p[1].seglen, 1.0f, 1e-6);
}

TEST(ArcLength, DegenerateSegmentRestartsTheRunningLength) {
  BezPath p({node(0, 0, 0, 1.0f / 3), node(1, 0, 0, 0.0f), node(1, 0, 0, 1.0f / 3), node(2, 0, 0, 1.0f / 3)});
  p[1].in[0] = 2.0f / 3;  // evenly spaced towards it
  p[2].in[0] = 1.0f;      // and nothing between the two nodes at 1
  CsegChain old;
  std::vector<float> dist;
  CsegChain c = bez2cseg(p, old, dist);
  ASSERT_TRUE(c);
  EXPECT_EQ(p[0].degenerate, 0);
  EXPECT_EQ(p[1].degenerate, 1);
  EXPECT_NEAR(p[0].seglen, 0.5f, 1e-6);
  EXPECT_NEAR(p[1].seglen, 0.5f, 1e-6);
  EXPECT_NEAR(p[2].seglen, 0.5f, 1e-6);  // counted again from 0 after the stop
  EXPECT_EQ(c.tail()->end, 1.0f);
}

TEST(ArcLength, RefusalsKeepWhatWasThere) {
  std::vector<float> dist{1.0f, 2.0f};
  CsegChain old = cseg_const(3.0f, 0.0f);
  BezPath none;
  EXPECT_FALSE(bez2cseg(none, old, dist));
  BezPath one({node(0, 0, 0, 1)});
  EXPECT_FALSE(bez2cseg(one, old, dist));
  EXPECT_TRUE(old);
  EXPECT_EQ(dist.size(), 2u);

  // Memory running out part way: nothing of the new curve, the old kept.
  static int left = 0;
  CurveHooks tight;
  tight.allocate = [](std::size_t bytes) -> void* {
    if (left-- <= 0) return nullptr;
    return std::calloc(1, bytes);
  };
  tight.release = [](void* q) { std::free(q); };
  tight.log_line = [](const char*) {};
  BezPath p({node(0, 0, 0, 1.0f / 3), node(1, 0, 0, 1.0f / 3)});
  for (int budget : {0, 10, 40}) {
    left = budget;
    const CurveHooks prev = set_curve_hooks(tight);
    CsegChain c = bez2cseg(p, old, dist);
    set_curve_hooks(prev);
    EXPECT_FALSE(c) << budget;
    EXPECT_TRUE(old) << budget;
    EXPECT_EQ(dist.size(), 2u) << budget;
  }
}

TEST(ArcLength, CuspEndsAndRises) {
  // Control points (0,0) (1,1) (0,1) (1,0): the speed is 0 at u = 0.5.
  bezseg a;
  bezseg b;
  a.out[0] = 1.0f;
  a.out[1] = 1.0f;
  b.in[1] = 1.0f;
  b.pt[0] = 1.0f;
  BezPath p({a, b});
  CsegChain old;
  std::vector<float> dist;
  CsegChain c = bez2cseg(p, old, dist);
  ASSERT_TRUE(c);
  double last = -1.0;
  for (const cseg* s = c.get(); s != nullptr; s = s->next) {
    EXPECT_GE(s->coef[1], 0.0f);
    EXPECT_GE(s->coef[0], last - 1e-6);
    last = s->coef[0];
  }
  EXPECT_EQ(c.tail()->end, 1.0f);
}

// Length of a bezier path from 0 to parameter s, by a dense polyline.
double dense_length(const BezPath& p, double s) {
  double len = 0.0;
  float prev[3];
  bezpoint(prev, p.head(), 0.0);
  const int steps = static_cast<int>(std::ceil(s * 20000));
  for (int i = 1; i <= steps; ++i) {
    float at[3];
    bezpoint(at, p.head(), s * i / steps);
    len += std::sqrt((at[0] - prev[0]) * (at[0] - prev[0]) + (at[1] - prev[1]) * (at[1] - prev[1]) +
                     (at[2] - prev[2]) * (at[2] - prev[2]));
    std::copy(at, at + 3, prev);
  }
  return len;
}

TEST(ArcLength, SeededRandomPathsMapSharesToLength) {
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
  std::uniform_real_distribution<float> handle(-1.0f, 1.0f);
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<bezseg> nodes(2 + trial);
    for (bezseg& n : nodes) {
      for (int i = 0; i < 3; ++i) {
        n.pt[i] = coord(rng);
        const float h = handle(rng);
        n.in[i] = n.pt[i] - h;
        n.out[i] = n.pt[i] + h;
      }
    }
    BezPath p(nodes);
    CsegChain old;
    std::vector<float> dist;
    CsegChain c = bez2cseg(p, old, dist);
    ASSERT_TRUE(c);
    EXPECT_EQ(c.tail()->end, 1.0f);
    const double n_seg = static_cast<double>(nodes.size() - 1);
    EXPECT_NEAR(value_at(c, 1.0), n_seg, 1e-4);
    const double total = dense_length(p, n_seg);
    EXPECT_NEAR(dist.back(), total, 1e-3 * total);
    double prev = -1.0;
    for (int k = 0; k <= 20; ++k) {
      const double f = k / 20.0;
      const double s = value_at(c, f);
      EXPECT_GE(s, prev) << "share " << f;
      prev = s;
      EXPECT_NEAR(dense_length(p, s) / total, f, 1e-4) << "trial " << trial << " share " << f;
    }
  }
}

// Three curves over 0..1 from linear pieces: x(t), y(t), z(t).
CsegChain line(std::initializer_list<std::pair<float, float>> pieces, float slope_y) {
  CsegChain c;
  for (auto [start, end] : pieces) {
    CsegChain s = cseg_new(start, end - start, start * slope_y, slope_y, 0, 0);
    c.append(std::move(s));
  }
  return c;
}

TEST(ArcLength, CartesianCurvesFormSectionsAtBreakMarks) {
  // One section: x = t, y = 2t, z = 0 in two segments.
  CsegChain x = line({{0.0f, 0.5f}, {0.5f, 1.0f}}, 1.0f);
  CsegChain y = line({{0.0f, 1.0f}}, 2.0f);
  CsegChain z;
  CsegChain old;
  CsegChain c = buildcurvecseg(x.get(), y.get(), z.get(), old);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->start, 0.0f);
  EXPECT_EQ(c->end, 0.0f);  // the constant head
  EXPECT_EQ(c.tail()->end, 1.0f);
  EXPECT_NEAR(value_at(c, 0.3), 0.3, 1e-5);
  EXPECT_FLOAT_EQ(x->dist_share, 1.0f);

  // x holds still over 0.4..0.6 (a marked segment): two sections, measured apart.
  CsegChain x2 = line({{0.0f, 0.4f}}, 1.0f);
  CsegChain hold = cseg_const(0.4f, 0.4f);
  hold->end = 0.6f;
  x2.append(std::move(hold));
  CsegChain rest = cseg_new(0.6f, 0.4f, 0.4f, 1.0f, 0, 0);
  x2.append(std::move(rest));
  CsegChain y0;
  c = buildcurvecseg(x2.get(), y0.get(), z.get(), old);
  ASSERT_TRUE(c);
  EXPECT_NEAR(x2->dist_share, 0.5f, 1e-5);
  EXPECT_NEAR(x2->next->dist_share, 0.5f, 1e-5);  // the mark closes the first section
  EXPECT_NEAR(x2.tail()->dist_share, 0.5f, 1e-5);
  // Half the length is reached at the end of the first section (t 0.4), the
  // rest runs 0.6..1.0.
  EXPECT_NEAR(value_at(c, 0.25), 0.2, 1e-5);
  EXPECT_NEAR(value_at(c, 0.75), 0.8, 1e-5);

  // Nothing but marks: no section.
  CsegChain marks = cseg_const(0.0f, 0.0f);
  marks->end = 1.0f;
  EXPECT_FALSE(buildcurvecseg(marks.get(), y.get(), z.get(), old));
}

}  // namespace
}  // namespace tavix::root
