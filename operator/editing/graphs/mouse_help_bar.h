#pragma once

// The "Mouse Help" bar along the bottom of every graph window: four labels
// side by side, the first naming the shift functions, the other three what
// the left, middle and right buttons do in the current edit mode.

#include <array>
#include <string_view>

#include "operator/shell/child_windows.h"
#include "platform/ui/controls.h"

namespace tavix::graphs {

using MouseHelpLabels = std::array<ui::Label, 4>;

// Creates `bar` across the bottom `row` pixels of `host` (`width` by
// `height`) and its four labels, `first` in the leftmost.
void create_mouse_help_bar(shell::CTavixWnd& bar, shell::CTavixWnd& host, MouseHelpLabels& labels, int width,
                           int height, int row, const char* first);

// Shows `text` for mouse button `button` (0 left, 1 middle, 2 right); a
// label already showing it is left alone, so a repaint does not flicker.
void set_mouse_button_help(MouseHelpLabels& labels, int button, std::string_view text);

}  // namespace tavix::graphs
