/*
 * Checks compute_main_layout at fixed screen sizes, comparing its rectangles with sums over the
 * row height and the strip width. Inputs are filled by position, so the values in braces must
 * follow the field order of MainLayoutInput.
 */
#include "operator/shell/mainframe_layout.h"

#include <gtest/gtest.h>

namespace tavix::shell {
namespace {

TEST(MainLayout, StatusRowFillsTheBottomRowFromLeftToRight) {
  // 1024 x 768 outer, border 5, caption + menu 42: W 1014, H 716, row 23.
  MainLayout m = compute_main_layout(MainLayoutInput{1024, 768, 5, 42, 1, false, 0});
  // The readouts keep their full width at this size: together they need 2 * 161 + 184 = 506
  // pixels, under the limit of 1014 * 72 / 100 - 160 = 570. A narrower screen or a taller row
  // could scale a and b down, and these sums would no longer hold.
  const int r = 23, a = 7 * r, b = 8 * r, w = 1014, h = 716;
  EXPECT_EQ(m.row_height, r);
  EXPECT_EQ(m.status_information, (ui::Rect{0, h - r, w - 2 * a - 160 - b, h}));
  EXPECT_EQ(m.status_undo, (ui::Rect{w - 2 * a - 160 - b, h - r, w - 2 * a - 160, h}));
  EXPECT_EQ(m.status_goto_seconds, (ui::Rect{w - 2 * a - 160, h - r, w - a - 160, h}));
  EXPECT_EQ(m.led_rects[0], (ui::Rect{w - a - 160, h - r, w - a - 144, h}));
  EXPECT_EQ(m.led_rects[9].right, w - a);
  EXPECT_EQ(m.status_hhb_speed, (ui::Rect{w - a, h - r, w, h}));
  EXPECT_EQ(m.main_area, (ui::Rect{0, 0, w, h - r}));
  // Each piece starts where the one before ends.
  EXPECT_EQ(m.status_information.right, m.status_undo.left);
  EXPECT_EQ(m.status_undo.right, m.status_goto_seconds.left);
  EXPECT_EQ(m.status_goto_seconds.right, m.led_rects[0].left);
}

TEST(MainLayout, LampsOrBackToOneSpeedTakeTheStrip) {
  MainLayout with_board = compute_main_layout(MainLayoutInput{1280, 1024, 5, 42, 1, true, 0});
  EXPECT_TRUE(with_board.show_leds);
  EXPECT_FALSE(with_board.show_back_to_one);
  // With the board, node 0 takes the first slot and a blank lamp parts it from node 1. Without it
  // the blank lamp moves to the first slot and the second stays empty, so nodes 1 to 8 keep their
  // places.
  EXPECT_EQ(with_board.led_nodes, (std::array<int, kLedSlots>{0, kBlankLamp, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(with_board.row_height, 24);

  MainLayout without_board = compute_main_layout(MainLayoutInput{1280, 1024, 5, 42, 2, false, 0});
  EXPECT_EQ(without_board.led_nodes, (std::array<int, kLedSlots>{kBlankLamp, kNoLamp, 1, 2, 3, 4, 5, 6, 7, 8}));

  MainLayout no_network = compute_main_layout(MainLayoutInput{1280, 1024, 5, 42, 0, false, 0});
  EXPECT_FALSE(no_network.show_leds);
  EXPECT_TRUE(no_network.show_back_to_one);
  // The lamp rectangles are filled even when the lamps are hidden, so slot 0 still marks the
  // strip's left edge: 1270 - 168 - 192 = 910.
  EXPECT_EQ(no_network.status_back_to_one.left, no_network.led_rects[0].left);
  EXPECT_EQ(no_network.status_back_to_one.right, no_network.status_hhb_speed.left) << "side by side, not over";
}

}  // namespace
}  // namespace tavix::shell
