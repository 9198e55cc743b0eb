#pragma once
// A row of tabs, one current. A tab the user picks (click or keys) reaches
// on_tab_changed; tabs added or chosen from code do not.

#include <string_view>

#include "platform/ui/window.h"

namespace tavix::ui {

class TabBar : public Window {
 public:
  // Inserts a tab at `index` (at the end when out of range); its index.
  int insert_tab(int index, std::string_view title);
  int tab_count() const;
  // The tab's rectangle in the bar's client coordinates; empty when none.
  Rect tab_rect(int index) const;
  int current() const;  // -1 when there are no tabs
  void set_current(int index);

 protected:
  virtual void on_tab_changed(int /*index*/) {}
  bool make_widget(Window* parent, WindowKind kind) override;

 private:
  bool from_code_ = false;
};

}  // namespace tavix::ui
