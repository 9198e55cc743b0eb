#include "operator/widgets/position_pad.h"

#include <gtest/gtest.h>

#include "operator/widgets/widget_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

TEST(PositionPadGeometry, PointsAndValuesWithZeroRangesAndExtents) {
  // 0.99 of a 200 x 100 pad spans 720 x 576.
  EXPECT_EQ(pad_point(360, 288, 720.0f, 576.0f, 0.99f, 0.99f, 200, 100), (ui::Point{99, 49}));
  EXPECT_EQ(pad_point(0, 0, 720.0f, 576.0f, 0.99f, 0.99f, 200, 100), (ui::Point{0, 0}));
  EXPECT_FALSE(pad_point(10, 10, 0.0f, 576.0f, 0.99f, 0.99f, 200, 100).has_value());
  EXPECT_FALSE(pad_point(10, 10, 720.0f, 0.0f, 0.99f, 0.99f, 200, 100).has_value());
  // (px + 2) x range / extent.
  EXPECT_EQ(pad_values(ui::Point{98, 47}, 720.0f, 576.0f, 198, 99), (ui::Point{363, 285}));
  EXPECT_EQ(pad_values(ui::Point{0, 0}, 720.0f, 576.0f, 198, 99), (ui::Point{7, 11}));
  EXPECT_FALSE(pad_values(ui::Point{5, 5}, 720.0f, 576.0f, 0, 99).has_value());
  EXPECT_FALSE(pad_values(ui::Point{5, 5}, 720.0f, 576.0f, 198, 0).has_value());
}

class PadTest : public WidgetTest {};

// A real drag sets the bound values from where the point was dropped; a
// drag past the pad's edge puts it on the edge.
TEST_F(PadTest, ADragSetsTheBoundValuesAndAZeroRangeDrawsNoPoint) {
  int x = 360, y = 288;
  float xr = 720.0f, yr = 576.0f;
  int drops = 0;
  CPosWnd pad;
  ASSERT_TRUE(pad.Create(ui::Rect{20, 20, 220, 120}, &dialog));
  pad.BindValues(&x, &y);
  pad.BindRanges(&xr, &yr);
  pad.SetScale(0.99f, 0.99f);
  pad.SetOnDrop([&](CPosWnd&) { ++drops; });
  ui::process_events();
  EXPECT_EQ(pad.shown_point(), (ui::Point{99, 49}));

  tavix::testing::mouse_press(pad, ui::MouseButton::Left, ui::Point{99, 49});
  tavix::testing::mouse_drag(pad, ui::MouseButton::Left, ui::Point{60, 30});
  tavix::testing::mouse_drag(pad, ui::MouseButton::Left, ui::Point{50, 20});
  EXPECT_EQ(pad.shown_point(), (ui::Point{50, 20}));
  tavix::testing::mouse_release(pad, ui::MouseButton::Left, ui::Point{50, 20});
  EXPECT_EQ(x, (50 + 2) * 720 / 198);
  EXPECT_EQ(y, static_cast<int>((20 + 2) * 576.0f / 99));
  EXPECT_EQ(drops, 1);

  tavix::testing::mouse_press(pad, ui::MouseButton::Left, ui::Point{10, 10});
  tavix::testing::mouse_drag(pad, ui::MouseButton::Left, ui::Point{500, -40});
  tavix::testing::mouse_release(pad, ui::MouseButton::Left, ui::Point{500, -40});
  EXPECT_EQ(x, static_cast<int>(200 * 720.0f / 198));
  EXPECT_EQ(y, static_cast<int>(2 * 576.0f / 99));

  xr = 0.0f;
  EXPECT_FALSE(pad.shown_point().has_value());
  pad.invalidate();
  ui::process_events();  // paints without a point, and without dividing by zero
}

}  // namespace
}  // namespace tavix::widgets
