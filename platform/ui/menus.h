#pragma once
// Menus with command ids: pop-up menus tracked at a point, and the menu bar
// of a frame window, built from a tree of items.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
  bool column_break = false;  // starts a new column, with a dividing bar
};

// A menu's items, and for each item the submenu it opens (null for a plain
// command or a separator). `submenus` is as long as `items`, or empty.
struct MenuTree {
  std::vector<MenuItem> items;
  std::vector<std::unique_ptr<MenuTree>> submenus;

  MenuTree* submenu(size_t i) const { return i < submenus.size() ? submenus[i].get() : nullptr; }
  MenuItem& add(int command, std::string text);
  void add_separator();
  // Appends a pull-down item and returns its (empty) submenu.
  MenuTree& add_popup(std::string text);
  // The first item with this command anywhere below, or null.
  MenuItem* find(int command);
  const MenuItem* find(int command) const;
  // Calls `f` on every item below, depth first.
  void for_each(const std::function<void(MenuItem&, MenuTree* submenu)>& f);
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

// The menu bar of a frame window. Once attached, the window's children sit
// below the bar and its client area is the part under the bar. A chosen
// item sends its command to the window (on_command). Top-level items with a
// submenu are pull-downs, the others commands on the bar itself. Each
// pull-down and submenu is filled again from the tree each time it opens,
// after the show hook has had its say; a menu with column breaks shows its
// items in columns side by side.
class MenuBar {
 public:
  explicit MenuBar(Window& owner);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  void set_menus(MenuTree tree);
  MenuTree& menus() { return tree_; }
  const MenuTree& menus() const { return tree_; }

  // Runs before a menu opens: (its tree, its index in its parent menu or
  // the bar). It may change the items; the menu then shows them.
  using ShowHook = std::function<void(MenuTree& menu, int index)>;
  void set_show_hook(ShowHook hook) { show_hook_ = std::move(hook); }

  // In-place changes, by command id (the first item with that id).
  void set_checked(int command, bool on);
  bool checked(int command) const;
  void set_enabled(int command, bool on);
  bool enabled(int command) const;
  void set_item_text(int command, std::string_view text);
  // True when some item carries this command.
  bool has(int command) const { return tree_.find(command) != nullptr; }

  // Height of the bar in pixels.
  int height() const;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  friend struct MenuBarAccess;
  MenuTree tree_;
  ShowHook show_hook_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavix::ui
