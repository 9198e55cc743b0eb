#pragma once
// A tree of text items with lines and expand buttons, each item carrying a
// number of its caller's. A selection the user makes reaches on_select, a
// double click on_activate, with the item's number.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace tavix::ui {

class TreeView : public Window {
 public:
  // Adds an item at the root (parent -1) or under the item added as
  // `parent`; the answer names the new item for later children (-1 when
  // the tree is not made or the parent is unknown).
  int add_item(int parent, std::string_view text, std::int64_t data);
  void clear();
  int count() const;  // every item, children included
  // The number of the selected item; false when nothing is selected.
  bool selected(std::int64_t& data) const;
  // Selects the first item carrying `data`; false when none does.
  bool select(std::int64_t data);
  std::string text_of(std::int64_t data) const;

 protected:
  virtual void on_select(std::int64_t /*data*/) {}
  virtual void on_activate(std::int64_t /*data*/) {}
  bool make_widget(Window* parent, WindowKind kind) override;

 private:
  int next_ = 0;
};

}  // namespace tavix::ui
