#pragma once
// Set Lens Current: one motor current limit for every lens axis at once, the
// focus, zoom and iris axes of all eight heads (axis.dbf and the engine) and
// the four lens-axis records of every stored lens but lens 0 (lens.dbf).
//
// Window thread only.

#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// The page's current in amperes (1.5 when the program starts).
float& lens_current_amps();

// Sets the currents, in amperes, of the focus, zoom, iris and fourth lens
// axes. Single failures are logged and skipped; false when lens.dbf could
// not be rewritten.
bool set_lens_axes_current(float focus, float zoom, float iris, float fourth);

// The "Set Lens Current" page and its Apply.
void show_set_lens_current();
void apply_lens_current();
void close_set_lens_current();
widgets::CDialogWindow* set_lens_current_window();
ui::Window* set_lens_current_control(std::string_view label);

}  // namespace tavix::setup
