/*
 * Computes control rectangles and window origins from plain integers and keeps no state. PlaceCell
 * sets the rows, then leaves the columns to PlaceColumn.
 */
#include "operator/widgets/dialog_layout.h"

#include <cstdint>

namespace tavix::widgets {

void PlaceColumn(ui::Rect& rect, int total, int width, int column, int count, int top) {
  // Total 300, width 80 and count 3 give (300 - 240) / 6 = 10; column 2 then starts at 10 + 100 =
  // 110.
  int margin = count != 0 ? (total - width * count) / (2 * count) : 0;
  rect.left = margin + (width + 2 * margin) * (column - 1);
  rect.right = rect.left + width;
  if (top > 0) {
    // The height is carried in 16 bits, as the stored layouts were made.
    int height = static_cast<std::int16_t>(rect.bottom - rect.top);
    rect.top = top;
    rect.bottom = top + height;
  }
}

void PlaceCell(ui::Rect& rect, int total, int width, int column, int count, int top, int height) {
  // Set before the call, because PlaceColumn takes the height from these two.
  rect.top = top;
  rect.bottom = top + height;
  PlaceColumn(rect, total, width, column, count, top);
}

int PlacePercent(ui::Rect& rect, int total, int left_percent, int right_percent) {
  // Multiplying first keeps precision: 333 * 5 / 100 is 16, while dividing first would give 15.
  rect.left = total * left_percent / 100;
  rect.right = total * right_percent / 100;
  return rect.right;
}

int scale_design_width(int design_width, int screen_width) { return screen_width * design_width / 640; }

ui::Point centred_origin(int width, int height, int screen_width, int screen_height) {
  return ui::Point{(screen_width - width) / 2, (screen_height - height) / 2};
}

}  // namespace tavix::widgets
