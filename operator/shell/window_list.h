#pragma once
// Every window the program opens by a menu command or a side-menu button:
// the list a window joins when it is added, beside the menu table
// (main_menu.cpp). The window fit check opens each in the real program and
// measures it; a menu item or side-menu button that opens a window ("...")
// without its row here is reported by that check, and so is a row whose
// window does not open with its title.

#include <string_view>
#include <vector>

namespace tavix::shell {

struct WindowRow {
  int command;             // the main-window command that opens it (0: a side-menu button)
  std::string_view title;  // the title of the window it opens ("" for the main window's own view)
  // The side-menu button (its text) that opens it, for a row with no command.
  std::string_view side = {};
  // The command changes the main window's own view (its toolbars and
  // displays) instead of opening a window: the main window is measured.
  bool view = false;
  // A box or file chooser of the window system's: without a screen the
  // program answers it unseen, so it opens only where there is one.
  bool screen_only = false;
};

const std::vector<WindowRow>& window_list();
// The row of `command`, or null.
const WindowRow* window_row(int command);
// The row of the side-menu button `text`, or null.
const WindowRow* side_window_row(std::string_view text);

}  // namespace tavix::shell
