#include "platform/ui/tab_bar.h"

#include <QTabBar>

#include "platform/ui/qt_glue.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {
QTabBar* bar_of(const Window* w) { return qobject_cast<QTabBar*>(w->impl()->widget.data()); }
}  // namespace

bool TabBar::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* bar = new QTabBar(pw);  // owned by its parent widget
  bar->setDrawBase(true);
  bar->setExpanding(false);
  attach(this, bar);
  QObject::connect(bar, &QTabBar::currentChanged, bar, [this](int index) {
    if (!from_code_ && created()) on_tab_changed(index);
  });
  return true;
}

int TabBar::insert_tab(int index, std::string_view title) {
  QTabBar* bar = bar_of(this);
  if (bar == nullptr) return -1;
  from_code_ = true;
  const int at = bar->insertTab(index < 0 || index > bar->count() ? bar->count() : index, to_qt(title));
  from_code_ = false;
  return at;
}

int TabBar::tab_count() const {
  QTabBar* bar = bar_of(this);
  return bar != nullptr ? bar->count() : 0;
}

Rect TabBar::tab_rect(int index) const {
  QTabBar* bar = bar_of(this);
  if (bar == nullptr || index < 0 || index >= bar->count()) return Rect{};
  return from_qt(bar->tabRect(index));
}

int TabBar::current() const {
  QTabBar* bar = bar_of(this);
  return bar != nullptr ? bar->currentIndex() : -1;
}

void TabBar::set_current(int index) {
  QTabBar* bar = bar_of(this);
  if (bar == nullptr) return;
  from_code_ = true;
  bar->setCurrentIndex(index);
  from_code_ = false;
}

}  // namespace tavix::ui
