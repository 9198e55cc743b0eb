#include "operator/widgets/tab_ctrl.h"

namespace tavix::widgets {

ui::Window* CTavixTabCtrl::page(int index) const {
  return index >= 0 && index < page_count() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int CTavixTabCtrl::index_of(const ui::Window* page) const {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] == page) return static_cast<int>(i);
  }
  return -1;
}

int CTavixTabCtrl::add_tab(std::string_view title, ui::Window* page) {
  pages_.push_back(page);
  const int index = page_count() - 1;
  insert_tab(index, title);
  return index;
}

void CTavixTabCtrl::show_new_page(int index) {
  ui::Window* p = page(index);
  if (p == nullptr) return;
  // The first page shows whatever tab the strip has current.
  p->show(index == 0);
  p->update_now();
}

void CTavixTabCtrl::on_tab_changed(int index) {
  if (index < 0 || index >= page_count()) return;
  for (int i = 0; i < page_count(); ++i) {
    if (ui::Window* p = pages_[static_cast<std::size_t>(i)]; p != nullptr && p->created()) p->show(i == index);
  }
}

void CTavixTabCtrl::on_destroy() {
  // The pages go with the parent window; a window made again adds its pages
  // from the first.
  pages_.clear();
}

}  // namespace tavix::widgets
