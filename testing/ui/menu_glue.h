#pragma once
// Real key and mouse use of a frame's menu bar in window tests: the bar's
// pull-downs open by Alt with their mnemonic or by a click on the bar, and
// items are chosen in the menu that is open, by mnemonic or by a click.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/menus.h"
#include "platform/ui/window.h"

namespace tavix::testing {

// Alt + the mnemonic letter on `frame` (its window active); true when a
// menu is open afterwards.
bool open_menu_by_key(ui::Window& frame, char mnemonic);
// Clicks the bar entry whose text is `text` ("&" included); true when a
// menu is open afterwards (false also for a command on the bar itself,
// which is chosen by the click).
bool click_bar_entry(ui::MenuBar& bar, std::string_view text);
// The menu open now (the innermost one) takes a key; letters choose items
// by their mnemonic.
void key_to_open_menu(char letter);
// Clicks the item with this text in the innermost open menu (a plain item
// or a column button); false when it has none.
bool click_open_menu_item(std::string_view text);
// The texts of the innermost open menu's items, by column (a menu without
// column breaks is one column); empty when no menu is open.
std::vector<std::vector<std::string>> open_menu_columns();
// Closes every open menu.
void close_menus();

}  // namespace tavix::testing
