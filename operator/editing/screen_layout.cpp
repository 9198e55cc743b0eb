/*
 * Turns the screen and window sizes, text widths and column options into the editor's rectangles.
 * screen_counts limits the lines and axes, compute_screen_layout derives column widths, then
 * heights, then the rectangles, and grid_row_cells divides one grid row using the stored widths.
 * Both layout steps must be given the same axis count for headings and cells to agree.
 */
#include "operator/editing/screen_layout.h"

#include <algorithm>

namespace tavix::editing {

// At least one line is kept because the line height is divided by this count. Axes may be 0, and a
// negative count becomes 0; 8 shown axes with 5 soft axes give 5.
ScreenCounts screen_counts(int shown_pos, int shown_axes, int soft_axes) {
  ScreenCounts c;
  c.lines = std::clamp(shown_pos, 1, kMaxShownLines);
  c.axes = std::max(0, std::min(shown_axes, soft_axes));
  return c;
}

ScreenLayout compute_screen_layout(const ScreenLayoutInput& in) {
  ScreenLayout l;
  const int axes = in.counts.axes;
  const int lines = std::max(1, in.counts.lines);
  const int row = in.row_height;
  int data_width = in.screen_width - 2 * in.border;
  // The unit for the other columns: a data_width of 1170 gives 100, hence 60 each for hold and
  // move, or 80 for the frame column when those two are off.
  const int bw = static_cast<int>(data_width / 11.6);
  l.button_width = bw;
  // Never narrower than the font's texts need: a large font on a small
  // screen takes that width from the axis columns.
  l.posns_width = std::max(static_cast<int>(bw * 0.5), in.posns_text_width);
  l.hold_width = l.move_width = in.hold_move ? bw * 3 / 5 : 0;
  l.frame_width = in.hold_move ? 0 : bw * 4 / 5;
  l.button_height = row;
  l.reserve_width = std::max(static_cast<int>(bw * 1.5), in.side_text_width);
  l.target_width = in.target_column ? bw : 0;
  l.fdx_width = in.fdx ? bw : 0;
  const int fixed = l.frame_width + l.posns_width + l.hold_width + l.move_width + l.target_width + l.fdx_width;
  // No axis columns (SoftAxes 0 or less): no width to share out.
  l.axis_width = axes > 0 ? std::max(0, (data_width - kScrollBarWidth - fixed - l.reserve_width) / axes) : 0;
  l.data_width = l.axis_width * axes + fixed + kAxisGap;

  if (in.screen_height >= 700) {
    l.below_height = 8 * row;
  } else {
    // Never less than the status block's rows need: the run bar's two rows
    // above the frame slider, the browse rows and the counters.
    l.below_height = std::max(static_cast<int>(in.client_height * 0.24), 29 * row / 4 + 12);
  }
  int data_height = std::max(0, in.height - l.below_height - 2 * row - kScrollBarWidth);
  // Lines have whole pixel heights, and the remainder goes below the grid: 500 pixels for 12 lines
  // give 41 each, 492 in all, and the other 8 are added to below_height when it is recomputed.
  l.line_height = data_height / lines;
  l.data_height = l.line_height * lines;
  l.below_height = in.height - l.data_height - 2 * row - kScrollBarWidth;

  const int bh = l.button_height;
  // Half the axis gap lies before the first axis column; grid_row_cells adds the same half, which
  // keeps cells under their headings.
  l.left_block = kScrollBarWidth + fixed + kAxisGap / 2;
  const int x0 = in.camera_position ? l.frame_width + kScrollBarWidth : 0;
  l.job_label = ui::Rect{x0, 0, x0 + 4 + fixed + kScrollBarWidth, row};
  for (int i = 0; i < axes; ++i) {
    const int x = l.left_block + i * l.axis_width;
    l.jog.push_back(ui::Rect{x, 0, x + l.axis_width, bh});
    l.axis_heading.push_back(ui::Rect{x, bh, x + l.axis_width, 2 * bh});
  }
  int x = kScrollBarWidth;
  // A column that is switched off has width 0, so its heading is empty and the next one closes up.
  auto next = [&](int w) {
    ui::Rect r{x, bh, x + w, 2 * bh};
    x += w;
    return r;
  };
  l.frame_heading = next(l.frame_width);
  l.posns_heading = next(l.posns_width);
  l.hold_heading = next(l.hold_width);
  l.move_heading = next(l.move_width);
  l.target_heading = next(l.target_width);
  l.fdx_heading = next(l.fdx_width);

  const int grid_top = 2 * bh;
  l.grid = ui::Rect{kScrollBarWidth, grid_top, kScrollBarWidth + l.data_width, grid_top + l.data_height};
  l.line_scroll = ui::Rect{0, grid_top, kScrollBarWidth, grid_top + l.data_height};
  const int below_grid = grid_top + l.data_height;
  l.axis_scroll = ui::Rect{l.left_block, below_grid, l.left_block + axes * l.axis_width, below_grid + kScrollBarWidth};
  l.layout_box = ui::Rect{0, below_grid, l.left_block, below_grid + kScrollBarWidth};
  l.side = ui::Rect{kScrollBarWidth + l.data_width, 0, std::max(in.width, kScrollBarWidth + l.data_width),
                    below_grid + kScrollBarWidth};
  const int side_w = l.side.width();
  // This width comes from screen_width while the side area's comes from the window's width, so the
  // two can differ.
  l.side_panel = ui::Rect{0, row, std::max(0, in.screen_width - kScrollBarWidth - l.data_width - 2 * in.border - 1),
                          static_cast<int>(row * 14.5)};
  l.side_button = ui::Rect{1, 0, side_w, row};
  // The lower limits keep the rectangle from turning inside out in a window too small for the
  // grid.
  l.status_block = ui::Rect{1, below_grid + kScrollBarWidth, std::max(1, in.width - 2),
                            std::max(below_grid + kScrollBarWidth, in.height)};
  return l;
}

RowCells grid_row_cells(const ScreenLayout& l, int row, int axes) {
  RowCells c;
  const int y = row * l.line_height;
  int x = 1;
  // Cells are drawn 2 pixels narrower than their column but x advances by the full width, leaving
  // a gap. The limit at 0 keeps absent columns from getting a negative width.
  auto place = [&](int w) {
    ui::Rect r{x, y, x + std::max(0, w - 2), y + l.line_height};
    x += w;
    return r;
  };
  c.frame = place(l.frame_width);
  c.posns = place(l.posns_width);
  c.hold = place(l.hold_width);
  c.move = place(l.move_width);
  c.target = place(l.target_width);
  c.fdx = place(l.fdx_width);
  x += kAxisGap / 2;
  c.axis_left = x;
  for (int i = 0; i < axes; ++i) {
    c.axis.push_back(ui::Rect{x, y, x + l.axis_width, y + l.line_height});
    x += l.axis_width;
  }
  return c;
}

}  // namespace tavix::editing
