#include "operator/widgets/dialog_layout.h"

#include <gtest/gtest.h>

#include "operator/widgets/window_metrics.h"

namespace tavix::widgets {
namespace {

TEST(DialogLayout, PlaceColumnCentresEachControlInItsCell) {
  struct Case {
    int total, width, column, count;
    int left, right;
  };
  const Case cases[] = {
      {300, 80, 1, 3, 10, 90},   // margin (300 - 240) / 6 = 10
      {300, 80, 2, 3, 110, 190},
      {300, 80, 3, 3, 210, 290},
      {300, 80, 2, 0, 80, 160},  // count 0: no margin
      {100, 80, 1, 2, -15, 65},  // wider than the cell: negative margin, truncated toward zero
      {301, 100, 1, 2, 25, 125}, // (301 - 200) / 4 = 25 (truncated)
  };
  for (const Case& c : cases) {
    ui::Rect r{0, 5, 0, 25};
    PlaceColumn(r, c.total, c.width, c.column, c.count, 0);
    EXPECT_EQ(r.left, c.left) << c.total << " " << c.column << "/" << c.count;
    EXPECT_EQ(r.right, c.right) << c.total << " " << c.column << "/" << c.count;
    EXPECT_EQ(r.top, 5);  // top 0 leaves the rows alone
    EXPECT_EQ(r.bottom, 25);
  }
}

TEST(DialogLayout, PlaceColumnMovesToATopKeepingTheHeightAndPlaceCellSetsBoth) {
  ui::Rect r{0, 5, 0, 25};
  PlaceColumn(r, 300, 80, 1, 3, 40);
  EXPECT_EQ(r, (ui::Rect{10, 40, 90, 60}));

  ui::Rect c{1, 2, 3, 4};
  PlaceCell(c, 300, 80, 3, 3, 100, 24);
  EXPECT_EQ(c, (ui::Rect{210, 100, 290, 124}));
}

TEST(DialogLayout, PlacePercentReturnsTheNewRight) {
  ui::Rect r{0, 0, 0, 10};
  EXPECT_EQ(PlacePercent(r, 333, 5, 35), 116);
  EXPECT_EQ(r.left, 16);
  EXPECT_EQ(r.right, 116);
}

TEST(DialogLayout, RowHeightScaleAndCentring) {
  struct Case {
    int screen_height, row;
  };
  for (Case c : {Case{768, 23}, Case{1024, 24}, Case{600, 17}, Case{769, 24}, Case{480, 14}}) {
    EXPECT_EQ(row_height_for(c.screen_height), c.row) << c.screen_height;
  }
  // A dialog font taller than the rule's row grows the row to its line.
  EXPECT_EQ(row_height_for(1080, 19), 24);  // 12 points at 96 dpi
  EXPECT_EQ(row_height_for(1080, 24), 26);  // 12 points at 120 dpi
  EXPECT_EQ(row_height_for(600, 19), 21);
  EXPECT_EQ(scale_design_width(200, 640), 200);
  EXPECT_EQ(scale_design_width(200, 1280), 400);
  EXPECT_EQ(scale_design_width(200, 1366), 426);  // 273200 / 640, truncated
  EXPECT_EQ(centred_origin(401, 100, 1280, 1024), (ui::Point{439, 462}));
  EXPECT_EQ(centred_origin(700, 100, 640, 480), (ui::Point{-30, 190}));
}

}  // namespace
}  // namespace tavix::widgets
