/*
 * Checks the editor's geometry at fixed screen sizes, without a window or a font. The first test
 * covers the row and axis counts; the layout tests start from input(), a main window of the given
 * size with 22 rows and 8 axes, and change only the fields they are about. Most expected figures
 * are worked out with the same truncating integer arithmetic as the layout, so the order of
 * multiplying and dividing matters. The last test checks bounds over several screens and axis
 * counts instead of exact widths.
 */
#include "operator/editing/screen_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavix::editing {
namespace {

TEST(ScreenCounts, ClampedToTheGridAndTheAxes) {
  struct Case {
    int shown_pos, shown_axes, soft_axes, lines, axes;
  };
  // Rows: 40 is cut to 30 and 0 is raised to 1. Axes: 12 shown of 8 gives 8, and zero or a
  // negative number on either side gives 0, so the count can size a vector.
  for (Case c : {Case{40, 8, 8, 30, 8}, Case{22, 12, 8, 22, 8}, Case{30, 6, 8, 30, 6}, Case{0, 8, 8, 1, 8},
                 Case{22, 8, 0, 22, 0}, Case{22, 8, -1, 22, 0}, Case{22, -3, 8, 22, 0}}) {
    ScreenCounts s = screen_counts(c.shown_pos, c.shown_axes, c.soft_axes);
    EXPECT_EQ(s.lines, c.lines) << c.shown_pos;
    EXPECT_EQ(s.axes, c.axes) << c.shown_axes << " of " << c.soft_axes;
  }
}

ScreenLayoutInput input(int sw, int sh) {
  ScreenLayoutInput in;
  in.screen_width = sw;
  in.screen_height = sh;
  in.border = 5;
  in.row_height = 24;
  // A height of 699 gives a client height of 649 and an editor height of 625.
  in.client_height = sh - 2 * 5 - 40;
  in.width = sw - 10;
  in.height = in.client_height - 24;  // the status row
  in.counts = ScreenCounts{22, 8};
  return in;
}

TEST(ScreenLayout, BelowTheGridBySettingHeight) {
  ScreenLayoutInput in = input(1024, 699);
  ScreenLayout small = compute_screen_layout(in);
  // Only the screen height changes. client_height and height keep their values for 699, so both
  // layouts share out the same 625 pixels and differ only by the rule for the space below.
  in.screen_height = 700;
  ScreenLayout big = compute_screen_layout(in);
  // 699: 24 % of the client height is kept below, or what the status
  // block's rows need (7.25 rows and 12) where that is more; 700: eight rows.
  const int below_699 = std::max(static_cast<int>(in.client_height * 0.24), 29 * 24 / 4 + 12);
  EXPECT_GT(below_699, static_cast<int>(in.client_height * 0.24));  // the rows' need holds here
  const int data_699 = in.height - below_699 - 2 * 24 - 18;
  EXPECT_EQ(small.line_height, data_699 / 22);
  EXPECT_EQ(big.line_height, (in.height - 8 * 24 - 2 * 24 - 18) / 22);
  for (const ScreenLayout& l : {small, big}) {
    // At 699 the 373 pixels left for 22 rows give 16 each. data_height is then 352, and the 21
    // pixels over raise below_height from 186 to 207.
    EXPECT_EQ(l.data_height % 22, 0);  // whole rows; the rest goes to the status block
    EXPECT_EQ(l.data_height + l.below_height + 2 * 24 + 18, in.height);
  }
}

TEST(ScreenLayout, ColumnWidthsFollowTheModes) {
  ScreenLayoutInput in = input(1280, 1024);
  ScreenLayout frames = compute_screen_layout(in);
  // 1270 / 11.6 truncates to 109, which makes the Frame column 87 wide and each of the 8 axis
  // columns 948 / 8 = 118.
  const int bw = static_cast<int>((1280 - 10) / 11.6);
  EXPECT_EQ(frames.button_width, bw);
  EXPECT_EQ(frames.frame_width, bw * 4 / 5);
  EXPECT_EQ(frames.hold_width, 0);
  EXPECT_EQ(frames.axis_width, (1270 - 18 - bw / 2 - bw * 4 / 5 - static_cast<int>(bw * 1.5)) / 8);
  EXPECT_EQ(frames.job_label.left, 0);

  in.hold_move = true;
  in.camera_position = true;
  in.target_column = true;
  in.fdx = true;
  ScreenLayout hm = compute_screen_layout(in);
  EXPECT_EQ(hm.frame_width, 0);
  EXPECT_EQ(hm.hold_width, bw * 3 / 5);
  EXPECT_EQ(hm.move_width, bw * 3 / 5);
  EXPECT_EQ(hm.target_width, bw);
  EXPECT_EQ(hm.fdx_width, bw);
  EXPECT_EQ(hm.job_label.left, 18);  // after the (empty) Frame column
  EXPECT_EQ(hm.fdx_heading.right + 4, hm.axis_heading[0].left);
}

// The axis width is a division by the axis count, so a count of zero must be caught before it.
TEST(ScreenLayout, NoAxesDividesNothing) {
  ScreenLayoutInput in = input(1280, 1024);
  in.counts = ScreenCounts{22, 0};
  ScreenLayout l = compute_screen_layout(in);
  EXPECT_EQ(l.axis_width, 0);
  EXPECT_TRUE(l.axis_heading.empty());
  EXPECT_TRUE(grid_row_cells(l, 0, 0).axis.empty());
}

// Every heading, jog button and cell lies whole inside the editor's area,
// with a real width, left of the side window.
TEST(ScreenLayout, EverythingWholeAtTheUsualScreens) {
  for (auto [sw, sh] : {std::pair{1280, 1024}, std::pair{1920, 1080}, std::pair{1024, 768}}) {
    for (int axes : {4, 8, 16}) {
      ScreenLayoutInput in = input(sw, sh);
      // The full 30 rows make row 29 below the last one, which has to end inside the grid.
      in.counts = ScreenCounts{30, axes};
      in.target_column = axes == 8;
      ScreenLayout l = compute_screen_layout(in);
      SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " axes " + std::to_string(axes));
      ASSERT_EQ(static_cast<int>(l.axis_heading.size()), axes);
      for (const ui::Rect& r : l.axis_heading) {
        // The tightest case is 1024 wide with 16 axes, where an axis column gets 754 / 16 = 47
        // pixels.
        EXPECT_GT(r.width(), 40);
        EXPECT_LE(r.right, l.side.left);
      }
      for (const ui::Rect& r : {l.frame_heading, l.posns_heading}) EXPECT_GT(r.width(), 30);
      EXPECT_LE(l.side.right, in.width);
      EXPECT_GT(l.side.width(), 0);
      EXPECT_GT(l.line_height, 10);
      EXPECT_LE(l.grid.bottom + 18, l.status_block.top);
      RowCells last = grid_row_cells(l, 29, axes);
      EXPECT_LE(last.axis.back().right, l.grid.width());
      EXPECT_LE(last.axis.back().bottom, l.grid.height());
      EXPECT_GE(last.frame.width(), 30);
    }
  }
}

}  // namespace
}  // namespace tavix::editing
