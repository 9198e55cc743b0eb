#pragma once
// The "Scaling Setup" page: the master's and the slave's two reference
// points (axis positions and target distance), the adjustments and the scale
// the engine derives or the operator sets, read from the engine on opening
// and sent by Apply.
//
// Window thread only.

#include <string_view>

namespace tavix::widgets {
class CDialogWindow;
class CNumericEdit;
}

namespace tavix::setup {

void show_scaling_setup();
widgets::CDialogWindow* scaling_window();
void close_scaling_setup();
// The number of axis rows the page shows.
int scaling_axis_rows();
// The page's field of set `set` (0..4) and entry `entry`, or null.
widgets::CNumericEdit* scaling_field(int set, int entry);

}  // namespace tavix::setup
