#include "operator/editing/graphs/plot_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavix::graphs {
namespace {

PlotMapping mapping() {
  PlotMapping m;
  m.left = 40;
  m.bottom = 180;
  m.first_frame = 10;
  m.move_first = 10;
  m.length = 90;
  m.xs = 4.5f;
  m.ys = 7.25f;
  m.ymax = 12;
  m.yspan = 24;
  return m;
}

TEST(PlotGeometry, MappingsRoundTripToThePixel) {
  const PlotMapping m = mapping();
  for (int x : {40, 41, 77, 300, 445}) {
    EXPECT_NEAR(frame_to_x(m, x_to_frame(m, x)), x, 1) << x;
    EXPECT_NEAR(time_to_x(m, x_to_time(m, x)), x, 1) << x;
  }
  for (int y : {0, 13, 90, 179}) EXPECT_NEAR(value_to_y(m, y_to_value(m, y)), y, 1) << y;
  // The top of the curve area is 7.5 % of the span above the maximum, and
  // the move's ends land on the frame axis' ends.
  EXPECT_EQ(value_to_y(m, 12.0 + kHalfMargin * 24), 0);
  EXPECT_EQ(time_to_x(m, 0.0), 40);
  EXPECT_EQ(time_to_x(m, 1.0), 40 + static_cast<int>(90 * 4.5));
  // Truncated, not rounded: 4.5 pixels a frame puts frame 11 at 44.
  EXPECT_EQ(frame_to_x(m, 11), 44);
  // A move of length 0 maps as if it were one frame long; no scale, no value.
  PlotMapping z = m;
  z.length = 0;
  EXPECT_EQ(time_to_x(z, 1.0), 44);
  z.ys = 0;
  EXPECT_EQ(y_to_value(z, 50), 0.0);
}

TEST(PlotGeometry, PlotsStackInOneColumnThenFillTwo) {
  struct Case {
    int n;
    std::vector<ui::Rect> want;
  };
  const Case cases[] = {
      {1, {{3, 3, 297, 197}}},
      {2, {{3, 3, 297, 97}, {3, 103, 297, 197}}},
      {3, {{3, 3, 147, 97}, {3, 103, 147, 197}, {153, 3, 297, 97}}},
      {0, {{3, 3, 297, 197}}},  // no plot shown lays out one
  };
  for (const Case& c : cases) EXPECT_EQ(plot_rects(c.n, 300, 200, 3), c.want) << c.n;
  // Integer sizes: 7 plots in 301 x 203 give 4 rows of 203/4 - 6 = 44.
  const auto seven = plot_rects(7, 301, 203, 3);
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_EQ(seven[3].height(), 44);
  EXPECT_EQ(seven[3].width(), 150 - 6);
  EXPECT_EQ(seven[4].left, 3 + 144 + 6);
}

TEST(PlotGeometry, RangesKeepTheCurveAndZeroOnThePlot) {
  const ValueRange flat = fit_position_range(5, 5);
  EXPECT_FLOAT_EQ(flat.max, 6);
  EXPECT_FLOAT_EQ(flat.min, 4);
  EXPECT_FLOAT_EQ(flat.mid, 5);
  EXPECT_FLOAT_EQ(fit_position_range(3, -1).span, 4);

  struct Case {
    float max, min;
    bool shown;
    float want_max, want_min, want_span;
  };
  const Case cases[] = {
      {8, -3, true, 8, -3, 11},
      {-2, -9, true, 0, -9, 9},  // negative maximum: raised to 0, span to match
      {4, 1, true, 4, 0, 4},
      {0, 0, true, 1, -1, 2},
      {0, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ValueRange r = fit_rate_range(c.max, c.min, c.shown);
    EXPECT_FLOAT_EQ(r.max, c.want_max) << c.max << " " << c.min;
    EXPECT_FLOAT_EQ(r.min, c.want_min) << c.max << " " << c.min;
    EXPECT_FLOAT_EQ(r.span, c.want_span) << c.max << " " << c.min;
  }
}

TEST(PlotGeometry, SlopeHandlesAndTheirSettings) {
  // 40 pixels long without a gradient, along the slope.
  HandleVector h = slope_handle(0, -1, 25, 2, 3);
  EXPECT_NEAR(h.dx, 40, 1e-9);
  EXPECT_NEAR(h.dy, 0, 1e-9);
  h = slope_handle(10, 2, 25, 2, 5);  // a = 50, f = 50, length 30
  EXPECT_NEAR(std::hypot(h.dx, h.dy), 30, 1e-9);
  EXPECT_NEAR(h.dx, h.dy, 1e-9);
  // Nothing to divide by: no handle rather than NaN.
  for (auto [t, g, fps, xs] : {std::array<float, 4>{0, 2, 0, 2}, {0, 2, 25, 0}, {3, 5, 25, 2}}) {
    h = slope_handle(t, g, fps, xs, 4);
    EXPECT_EQ(h.dx, 0);
    EXPECT_EQ(h.dy, 0);
  }

  HandleSetting s;
  ASSERT_TRUE(handle_setting(18, 24, 25, 2, 4, s));  // a 30-pixel handle
  EXPECT_FLOAT_EQ(s.gradient, 2);
  EXPECT_FLOAT_EQ(s.tension, 6.0f / (9.0f / 25.0f));
  ASSERT_TRUE(handle_setting(1, 0, 25, 2, 4, s));  // held to 2 .. 50 pixels
  EXPECT_FLOAT_EQ(s.gradient, 4.8f);
  ASSERT_TRUE(handle_setting(300, 400, 25, 2, 4, s));
  EXPECT_FLOAT_EQ(s.gradient, 0);
  EXPECT_FALSE(handle_setting(0, 10, 25, 2, 4, s));

  // Handle and setting agree: a handle drawn from a setting gives it back.
  const HandleVector back = slope_handle(6.0f, 1.5f, 25, 2, 4);
  ASSERT_TRUE(handle_setting(static_cast<int>(std::lround(back.dx)), static_cast<int>(std::lround(back.dy)), 25, 2, 4, s));
  EXPECT_NEAR(s.gradient, 1.5, 0.05);
  EXPECT_NEAR(s.tension, 6.0, 0.2);
}

TEST(PlotGeometry, CubicsMeetTheirEndsWithTheirSlopes) {
  const auto c = cubic_points(0, 0, 100, 50, 0, 0);
  EXPECT_EQ(c.front(), (ui::Point{0, 0}));
  EXPECT_EQ(c.back(), (ui::Point{100, 50}));
  EXPECT_EQ(c[10], (ui::Point{50, 25}));  // symmetric S
  EXPECT_LE(c[1].y, 1);                   // flat start
  // Zero width: a straight line of the first slope, no division.
  const auto z = cubic_points(10, 10, 10, 40, 2, 0);
  for (const ui::Point& p : z) EXPECT_EQ(p, (ui::Point{10, 10}));
  const auto t = cubic_through({0, 0}, {10, 10}, {90, 10}, {100, 0});
  EXPECT_EQ(t.back(), (ui::Point{100, 0}));
  EXPECT_GT(t[10].y, 20);  // rises with slope 1, falls with slope -1
}

TEST(PlotGeometry, SpreadWeightsAndShiftedFrames) {
  const auto w = range_weights(10);
  ASSERT_EQ(w.size(), 21u);
  EXPECT_EQ(w[10], 1.0);
  EXPECT_EQ(w.front(), 0.0);
  EXPECT_EQ(w.back(), 0.0);
  EXPECT_NEAR(w[5], std::sin(std::numbers::pi / 4), 1e-12);
  EXPECT_EQ(w[3], w[17]);
  EXPECT_EQ(range_weights(0), std::vector<double>{1.0});
  EXPECT_EQ(range_weights(-4), std::vector<double>{1.0});
  EXPECT_EQ(range_weights(5000).size(), 1999u);

  EXPECT_EQ(shifted_frame(80, 20, 60, 40), 59);  // one frame short
  EXPECT_EQ(shifted_frame(0, 20, 60, 40), 21);
  EXPECT_EQ(shifted_frame(33, 20, 60, 40), 33);
  EXPECT_EQ(shifted_frame(25, 20, 21, 20.5f), 20.5f);  // no free frame: kept
}

}  // namespace
}  // namespace tavix::graphs
