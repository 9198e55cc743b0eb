/*
 * Computes pixel rectangles for the VTR panel and for the bar entries beside it. The panel comes
 * first: its `right` edge is what a caller passes on as `panel_right`, where the bar's remaining
 * width begins.
 */
#include "operator/editing/run_bar_vtr_layout.h"

#include <algorithm>

namespace tavix::editing {

VtrPanelCells place_vtr_panel(int column_width, int upper_top, int lower_top, int row_height,
                              int toggle_text_width) {
  const int u = (4 * column_width + 60) / 5, t = std::max(2 * u / 3, toggle_text_width), h = u / 2;
  VtrPanelCells p;
  int x = 1;
  // Each call moves x on, so the order of the calls is the order of the cells in the row.
  auto next = [&](int top, int w) {
    const ui::Rect rect{x, top, x + w, top + row_height};
    x += w;
    return rect;
  };
  p.mode = next(upper_top, u);
  p.ee_pb = next(upper_top, t);
  p.timecode = next(upper_top, u + t);
  p.shuttle_mode = next(upper_top, t);
  p.cue_in = next(upper_top, h);
  p.cue_out = next(upper_top, h);
  const int upper_right = x;
  x = 1;
  p.play = next(lower_top, u);
  p.shuttle_back = next(lower_top, h);
  p.shuttle_slider = next(lower_top, 2 * u);
  p.shuttle_fwd = next(lower_top, h);
  p.review = next(lower_top, u);
  // The "x" toggle stands clear of the cue buttons above the review.
  const int xl = std::max(p.review.left + column_width + 20, upper_right + 4);
  p.x = ui::Rect{xl, upper_top, xl + column_width, upper_top + row_height};
  p.back_to_one = ui::Rect{xl, lower_top, xl + column_width, lower_top + row_height};
  p.right = std::max({upper_right, x, p.x.right});
  return p;
}

bool in_camera_section(int entry) {
  switch (entry) {
    case kEntRobotSpeed:
    case kEntCamDummy:
    case kEntBackToOne:
    case kEntSlate:
    case kEntRamp:
    case kEntTurnover:
    case kEntTake:
      return true;
    default:
      return entry >= kEntMoveSpeed && entry <= kEntExposureValue;
  }
}

BarCells place_bar_beside_vtr_panel(const BarTable& t, int panel_right, int total_width, int column_width,
                                    int upper_top, int lower_top, int row_height) {
  // Work on a copy, because hiding entries and numbering columns both write to the table.
  BarTable own = t;
  for (int e = 1; e < kBarEntries; ++e) {
    if (in_camera_section(e)) own[static_cast<size_t>(e)].shown = 0;
  }
  BarCells out;
  out.columns = assign_bar_columns(own);
  const int width = std::max(0, total_width - panel_right);
  // With 360 pixels left, eight columns of 72 narrow to 45. The test for zero columns prevents a
  // division by zero.
  const int column = out.columns > 0 ? std::min(column_width, width / out.columns) : column_width;
  for (int e = 1; e < kBarEntries; ++e) {
    // Placed as if the bar began at 0, then shifted past the panel. Hidden entries get a rectangle
    // too, so callers must check the shown flag themselves.
    ui::Rect r = place_bar_control(own, e, width, column, upper_top, lower_top, row_height);
    r.left += panel_right;
    r.right += panel_right;
    out.cells[static_cast<size_t>(e)] = r;
  }
  return out;
}

}  // namespace tavix::editing
