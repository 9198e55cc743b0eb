#pragma once
// Where the run-control bar's controls go when VTRs are configured: the VTR
// transport panel takes the camera section's place and stands at the bar's
// left edge, and the bar's own entries (the run and step buttons, Browse,
// STOP, ...) are spread over the width right of it, so none lies under the
// panel where it could not be clicked. Plain integer arithmetic in pixels of
// the status block, tested without a screen.

#include <array>

#include "operator/editing/run_bar_table.h"
#include "platform/ui/geometry.h"

namespace tavix::editing {

// The VTR panel's cells. Unit u = (4 x column width + 60) / 5, t = 2u/3,
// h = u/2; each row runs left to right from x = 1.
struct VtrPanelCells {
  // Upper row: mode (u), EE/PB (t), timecode (u + t), shuttle/jog (t), In (h), Out (h).
  ui::Rect mode, ee_pb, timecode, shuttle_mode, cue_in, cue_out;
  // Lower row: Play (u), << (h), shuttle slider (2u), >> (h), Review (u).
  ui::Rect play, shuttle_back, shuttle_slider, shuttle_fwd, review;
  // One column width plus 20 right of Review's left edge, a column wide:
  // "  x   " in the upper row above the panel's own "BACK->1".
  ui::Rect x, back_to_one;
  int right = 0;  // the rightmost edge of any of them
};
// `toggle_text_width`: what the two-thirds cells' toggles ("Shuttle") need
// in the dialog font; they are never narrower (0: not measured).
VtrPanelCells place_vtr_panel(int column_width, int upper_top, int lower_top, int row_height,
                              int toggle_text_width = 0);

// The camera section's entries (robot speed, camera, back to one, move and
// camera speed, exposure, slate, ramp, turnover, take): the VTR panel
// replaces their controls, which are never created beside it.
bool in_camera_section(int entry);

struct BarCells {
  int columns = 0;
  std::array<ui::Rect, kBarEntries> cells{};
};
// The cells of table `t`'s entries beside a VTR panel ending at
// `panel_right`: the camera section's entries take no column, the others
// are numbered as usual and spread over the width from `panel_right` to
// `total_width`; where n columns of `column_width` do not fit there, the
// columns narrow to fit rather than overlap the panel or each other. `t`
// itself is left as it is.
BarCells place_bar_beside_vtr_panel(const BarTable& t, int panel_right, int total_width, int column_width,
                                    int upper_top, int lower_top, int row_height);

}  // namespace tavix::editing
