#pragma once
// Pop-up menus with command ids.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/input.h"

namespace tavix::ui {

class Window;

struct MenuItem {
  int command = 0;
  std::string text;  // "&" marks the mnemonic
  bool checked = false;
  bool enabled = true;
  bool separator = false;
};

// Called with every mouse press anywhere in the program while a menu is open.
using MenuMouseWatch = std::function<void(const MouseEvent&)>;

// Shows a pop-up menu at a screen point and waits for the choice: its
// command, or 0 when the menu was dismissed.
int track_popup_menu(Window* owner, Point screen, std::string_view title, const std::vector<MenuItem>& items,
                     MenuMouseWatch watch = {});

// Tests answer pop-up menus through this hook instead of a screen.
struct PopupRequest {
  Point screen;
  std::string title;
  std::vector<MenuItem> items;
  MenuMouseWatch watch;
};
using PopupMenuHook = std::function<int(const PopupRequest&)>;
PopupMenuHook set_popup_menu_hook(PopupMenuHook hook);

}  // namespace tavix::ui
