#pragma once
// The tab strip of the tabbed setup windows: each tab owns one page window,
// created below the tab row as a child of the tab strip's parent; the page
// of the tab picked is shown and the others hidden. Runs on the window thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/tab_bar.h"

namespace tavix::widgets {

class CTavixTabCtrl : public ui::TabBar {
 public:
  // Adds a tab and creates its page at `rect` (lowered below the tab row),
  // shown when it is the first page. With `move_only` the page, already
  // made, only moves to `rect`, lowered below the tab row as at its
  // creation (a re-layout must not lift it over the tabs). `Page` is a page
  // window with its own control-id counter (`ResetControlIds`) and
  // `Create(title, parent, rect, id)`.
  template <class Page>
  bool AddPage(std::string_view title, ui::Rect rect, Page* page, int id, bool move_only) {
    if (page == nullptr) return false;
    if (move_only) {
      if (const int index = index_of(page); index >= 0) rect.top += tab_rect(index).bottom + 2;
      page->move(rect);
      page->invalidate();
      return true;
    }
    const int index = add_tab(title, page);
    rect.top += tab_rect(index).bottom + 2;
    page->ResetControlIds();
    if (!page->Create(title, parent(), rect, id)) return false;
    show_new_page(index);
    return true;
  }

  int page_count() const { return static_cast<int>(pages_.size()); }
  ui::Window* page(int index) const;

  // The selection moved to tab `index`: its page is shown, the others hidden.
  void on_tab_changed(int index) override;

 protected:
  void on_destroy() override;

 private:
  int add_tab(std::string_view title, ui::Window* page);
  int index_of(const ui::Window* page) const;  // -1 when not one of the pages
  void show_new_page(int index);

  std::vector<ui::Window*> pages_;  // in tab order; the page builder owns them
};

}  // namespace tavix::widgets
