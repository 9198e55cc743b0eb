#pragma once
// Geometry of the numeric move editor: how many grid rows and axis columns
// it has, the widths of its columns, and the rectangle of every control.
// Plain integer arithmetic in pixels (products with fractions truncated),
// so it is tested without a screen.

#include <vector>

#include "platform/ui/geometry.h"

namespace tavix::editing {

// The most grid rows the editor has.
inline constexpr int kMaxShownLines = 30;
inline constexpr int kScrollBarWidth = 18;
// Gap between the fixed columns and the axis columns.
inline constexpr int kAxisGap = 8;

// Grid rows and axis columns, fixed at the first layout for the program's
// life: rows min(ShownPos, 30) (at least one), columns min(ShownAxes,
// SoftAxes) (none when either is 0 or less).
struct ScreenCounts {
  int lines = 1;
  int axes = 0;
};
ScreenCounts screen_counts(int shown_pos, int shown_axes, int soft_axes);

struct ScreenLayoutInput {
  int screen_width = 0;   // the main window's outer size (ScreenWidth, ScreenHeight)
  int screen_height = 0;
  int border = 6;         // the main window's border
  int row_height = 25;    // the dialog framework's row height
  int client_height = 0;  // the main window's client height
  int width = 0;          // the editor's area
  int height = 0;
  ScreenCounts counts;
  bool hold_move = false;        // hold/move mode
  bool target_column = false;    // ComputerFocus or TargetTracking
  bool fdx = false;              // FDX
  bool camera_position = false;  // the cell above "Frame" is left free
  bool developer = false;        // the layout box exists
  // What the dialog font needs (0: not measured): the side menu's widest
  // text, and the "Posns" heading's.
  int side_text_width = 0;
  int posns_text_width = 0;
};

struct ScreenLayout {
  int data_width = 0;  // the grid's real width
  int button_width = 0;
  int posns_width = 0, hold_width = 0, move_width = 0, frame_width = 0;
  int target_width = 0, fdx_width = 0, reserve_width = 0;
  int axis_width = 0;
  int button_height = 0, line_height = 0, data_height = 0, below_height = 0;
  int left_block = 0;  // where the axis columns start (x)

  ui::Rect job_label;
  std::vector<ui::Rect> jog;       // one per axis column
  ui::Rect frame_heading, posns_heading, hold_heading, move_heading, target_heading, fdx_heading;
  std::vector<ui::Rect> axis_heading;
  ui::Rect grid;
  ui::Rect line_scroll, axis_scroll, layout_box;
  ui::Rect side, side_panel, side_button;  // panel and button inside the side window
  ui::Rect status_block;
};

ScreenLayout compute_screen_layout(const ScreenLayoutInput& in);

// The cells of one grid row, inside the grid window.
struct RowCells {
  ui::Rect frame, posns, hold, move, target, fdx;
  std::vector<ui::Rect> axis;
  int axis_left = 0;  // left edge of the axis columns
};
RowCells grid_row_cells(const ScreenLayout& l, int row, int axes);

}  // namespace tavix::editing
