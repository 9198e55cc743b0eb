#pragma once
// The waypoint icons display: one column per axis at the right of the main
// display area, a jog heading and a button with the axis name that behave
// as the numeric editor's, and a status block along the bottom.

#include <memory>
#include <vector>

#include "operator/shell/child_windows.h"
#include "operator/widgets/coloured_controls.h"
#include "operator/widgets/jog_buttons.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/push_button.h"

namespace tavix::graphs {

struct WaypointIcons {
  std::vector<std::unique_ptr<widgets::CMoveit>> headings;
  std::vector<std::unique_ptr<widgets::CPushButton>> buttons;
  std::unique_ptr<shell::CTavixWnd> status_block;
  std::unique_ptr<widgets::CFStatic> status_text;
};
WaypointIcons& waypoint_icons();
void reset_waypoint_icons();

// Builds the controls in `parent` (or, with relayout, only moves them).
void create_waypoint_icons(shell::CTavixWnd& parent, const widgets::NumericView& view, int width, int height,
                           bool relayout);

}  // namespace tavix::graphs
