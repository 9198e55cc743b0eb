#pragma once

// The three windows every graph window is built of: the strip of mode
// buttons along the top, the "Mouse Help" bar along the bottom and the
// plots' area between them. Each graph window keeps one and adds its own
// controls to the strip.

#include <memory>

#include "operator/editing/graphs/mouse_help_bar.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/shell/child_windows.h"

namespace tavix::graphs {

struct GraphFrameLayout {
  int width = 0, height = 0;  // the host window's
  int row = 0;                // the strip's and the bar's height
  const char* help_heading = "";
  shell::CTavixWnd::PaintCallback help_paint = nullptr;
  const char* inner_title = "";
  shell::CTavixWnd::PaintCallback inner_paint = nullptr;
  void* inner_data = nullptr;
  // The window's name in the level-10 "Building the ..." log line; none
  // without it.
  const char* building = nullptr;
};

struct GraphFrame {
  std::unique_ptr<shell::CTavixWnd> top, help, inner;
  MouseHelpLabels help_labels;

  // Makes the three windows the first time; true when they were made
  // before (the window is only laid out again).
  bool make();
  // Lays out the bar across the bottom row of `host` and the plots' area
  // between the strip and the bar, then shows all three.
  void lay_out(shell::CTavixWnd& host, const GraphFrameLayout& l);
};

// The strip's "Edit Range" field: whole frames, 0 .. 999, kept in `bound`.
void make_edit_range_desc(widgets::NumericDesc& d, int* bound);

}  // namespace tavix::graphs
