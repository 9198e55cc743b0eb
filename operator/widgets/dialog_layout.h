#pragma once
// Grid arithmetic of the code-built windows: integer pixels, division
// truncating toward zero, so a page lays out the same on every machine.

#include "platform/ui/geometry.h"

namespace tavix::widgets {

// Places a control of `width` in column `column` (from 1) of `count` equal
// cells across `total`, centred in its cell; when `top` > 0 the rectangle is
// moved to that top keeping its height.
void PlaceColumn(ui::Rect& rect, int total, int width, int column, int count, int top);
// As PlaceColumn, with top and height set first.
void PlaceCell(ui::Rect& rect, int total, int width, int column, int count, int top, int height);
// Left and right at percentages of `total`; returns the new right.
int PlacePercent(ui::Rect& rect, int total, int left_percent, int right_percent);

// A width designed for a 640-pixel-wide screen, scaled to `screen_width`.
int scale_design_width(int design_width, int screen_width);
// Top-left that centres a client area of width x height on the screen.
ui::Point centred_origin(int width, int height, int screen_width, int screen_height);

}  // namespace tavix::widgets
