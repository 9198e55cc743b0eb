#include "operator/editing/graphs/handle_band.h"

#include <gtest/gtest.h>

namespace tavix::graphs {
namespace {

constexpr ui::Colour kWhite = ui::rgb(255, 255, 255);

int changed_pixels(const ui::Image& a, const ui::Image& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return n;
}

TEST(HandleBand, TheOppositeHandleFollowsAtItsRatioFromEitherAxis) {
  const struct {
    ui::Point knot, handle, opposite;
    double ratio;
  } cases[] = {
      {{50, 50}, {70, 40}, {40, 55}, 0.5},    // across: from x
      {{50, 50}, {50, 20}, {50, 110}, 2.0},   // straight up: from y
      {{50, 50}, {50, 50}, {10, 10}, 0.0},    // a handle on its knot has no opposite
      {{50, 50}, {30, 50}, {50, 50}, 0.0},    // an opposite on the knot does not follow
  };
  for (const auto& c : cases) {
    HandleBand b;
    b.begin(c.knot, c.handle, c.opposite);
    EXPECT_DOUBLE_EQ(b.opposite_ratio, c.ratio) << c.handle.x << "," << c.handle.y;
  }
}

// The band is drawn inverted: moving it erases the last one, and erasing it
// leaves the plot's bitmap as it was.
TEST(HandleBand, MovingAndErasingLeaveNoTrace) {
  const ui::Image blank(120, 120, kWhite);
  ui::Image img(120, 120, kWhite);
  HandleBand b;
  b.begin(ui::Point{60, 60}, ui::Point{90, 60}, ui::Point{45, 60});
  invert_onto(img, [&](ui::Painter& p) { b.move(p, ui::Point{90, 30}, false); });
  EXPECT_TRUE(b.shown);
  // The line to the handle and the one to the opposite handle, at
  // knot + (knot - handle) / 2.
  EXPECT_NE(img.pixel(75, 45), kWhite);
  EXPECT_NE(img.pixel(52, 68), kWhite);
  invert_onto(img, [&](ui::Painter& p) { b.move(p, ui::Point{80, 100}, false); });
  EXPECT_EQ(img.pixel(75, 45), kWhite);
  EXPECT_EQ(img.pixel(52, 68), kWhite);
  EXPECT_EQ(b.at, (ui::Point{80, 100}));
  invert_onto(img, [&](ui::Painter& p) { b.move(p, b.at, true); });
  EXPECT_FALSE(b.shown);
  EXPECT_EQ(changed_pixels(img, blank), 0);
}

TEST(HandleBand, TurnsPastTheCosineLimitAndDragsPastTwoPixels) {
  HandleBand b;
  b.begin(ui::Point{0, 0}, ui::Point{10, 0}, ui::Point{-10, 0});
  const struct {
    ui::Point now;
    bool past;
  } turns[] = {{{30, 0}, false}, {{10, 5}, false}, {{10, 10}, true}, {{0, 10}, true}, {{0, 0}, false}};
  for (const auto& t : turns) EXPECT_EQ(b.turns_past(t.now, 0.8), t.past) << t.now.x << "," << t.now.y;

  const ui::Point press{100, 100};
  EXPECT_FALSE(dragged_from(press, 102, 98));
  EXPECT_TRUE(dragged_from(press, 103, 100));
  EXPECT_TRUE(dragged_from(press, 100, 97));
}

}  // namespace
}  // namespace tavix::graphs
