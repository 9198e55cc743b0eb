#pragma once
// Every window the main menu opens, by its command: the list a window joins
// when it is added, beside the menu table (main_menu.cpp). The window fit
// check opens each in the real program and measures it; a menu item that
// opens a window ("...") without its row here is reported by that check.

#include <string_view>
#include <vector>

namespace tavix::shell {

struct WindowRow {
  int command;             // the main-window command that opens it
  std::string_view title;  // the title of the window it opens
};

const std::vector<WindowRow>& window_list();
// The row of `command`, or null.
const WindowRow* window_row(int command);

}  // namespace tavix::shell
