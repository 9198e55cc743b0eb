/*
 * Allocates the windows of a graph window once and places them on every layout. The caller runs
 * make(), creates `top` itself, then calls lay_out(), which fills in the other two and shows all
 * three.
 */
#include "operator/editing/graphs/graph_frame.h"

#include <cstring>

#include "common/log.h"

namespace tavix::graphs {

bool GraphFrame::make() {
  if (top != nullptr) return true;
  top = std::make_unique<shell::CTavixWnd>();
  help = std::make_unique<shell::CTavixWnd>();
  inner = std::make_unique<shell::CTavixWnd>();
  return false;
}

void GraphFrame::lay_out(shell::CTavixWnd& host, const GraphFrameLayout& l) {
  create_mouse_help_bar(*help, host, help_labels, l.width, l.height, l.row, l.help_heading);
  if (l.help_paint != nullptr) help->paint_callback = l.help_paint;
  // The rectangle gives edges, not sizes: with height 600 and row 20 the area runs from 20 to 580.
  inner->Create(l.inner_title, &host, ui::Rect{0, l.row, l.width, l.height - l.row}, 0);
  if (l.inner_paint != nullptr) {
    inner->paint_callback = l.inner_paint;
    inner->paint_data = l.inner_data;
  }
  if (l.building != nullptr) {
    log_level(10, "Building the %s graphics window %d by %d \n", l.building, l.width, l.height - 2 * l.row);
  }
  top->show();
  help->show();
  inner->show();
}

void make_edit_range_desc(widgets::NumericDesc& d, int* bound) {
  std::strcpy(d.label, "Edit Range");
  d.number_type = widgets::kNumInteger;
  d.digits = 3;
  d.decimals = 0;
  d.allow_negative = 0;
  d.has_minimum = 1;
  d.minimum = 0;
  d.has_maximum = 1;
  d.maximum = 999;
  d.active_at_run_time = 1;
  // The field keeps this pointer, so `bound` must outlive it.
  d.value = bound;
  widgets::number_format(d);
}

}  // namespace tavix::graphs
