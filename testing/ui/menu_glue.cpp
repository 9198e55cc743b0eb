#include "testing/ui/menu_glue.h"

#include <cctype>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include "platform/ui/app.h"
#include "platform/ui/menu_host.h"
#include "platform/ui/window_host.h"
#include "testing/ui/input_glue.h"

namespace tavix::testing {

namespace {

QMenu* open_menu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

bool wait_open() {
  return ui::run_until([] { return open_menu() != nullptr && open_menu()->isVisible(); }, 2000);
}

QString qt_text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The column buttons of a menu shown in columns, column by column.
std::vector<std::vector<QToolButton*>> column_buttons(QMenu* m) {
  std::vector<std::vector<QToolButton*>> out;
  for (QAction* a : m->actions()) {
    auto* wa = qobject_cast<QWidgetAction*>(a);
    if (wa == nullptr || wa->defaultWidget() == nullptr) continue;
    auto* row = qobject_cast<QHBoxLayout*>(wa->defaultWidget()->layout());
    if (row == nullptr) continue;
    for (int i = 0; i < row->count(); ++i) {
      QLayout* col = row->itemAt(i)->layout();
      if (col == nullptr) continue;
      out.emplace_back();
      for (int j = 0; j < col->count(); ++j) {
        if (auto* b = qobject_cast<QToolButton*>(col->itemAt(j)->widget())) out.back().push_back(b);
      }
    }
  }
  return out;
}

}  // namespace

bool open_menu_by_key(ui::Window& frame, char mnemonic) {
  if (!give_focus(frame)) {
    QWidget* top = frame.impl()->widget->window();
    top->activateWindow();
  }
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : frame.impl()->widget.data();
  QTest::keyClick(target, static_cast<char>(std::tolower(static_cast<unsigned char>(mnemonic))), Qt::AltModifier);
  return wait_open();
}

bool click_bar_entry(ui::MenuBar& bar, std::string_view text) {
  QMenuBar* qbar = bar.impl()->bar;
  if (qbar == nullptr) return false;
  qbar->window()->show();
  ui::process_events();
  for (QAction* a : qbar->actions()) {
    if (a->text() != qt_text(text)) continue;
    QRect r = qbar->actionGeometry(a);
    QTest::mouseClick(qbar, Qt::LeftButton, Qt::NoModifier, r.center());
    if (a->menu() == nullptr) return false;
    return wait_open();
  }
  return false;
}

void key_to_open_menu(char letter) {
  if (QMenu* m = open_menu()) {
    QTest::keyClick(m, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    ui::process_events();
  }
}

bool click_open_menu_item(std::string_view text) {
  QMenu* m = open_menu();
  if (m == nullptr) return false;
  for (auto& col : column_buttons(m)) {
    for (QToolButton* b : col) {
      if (b->text() != qt_text(text)) continue;
      QTest::mouseClick(b, Qt::LeftButton);
      ui::process_events();
      return true;
    }
  }
  for (QAction* a : m->actions()) {
    if (a->text() != qt_text(text)) continue;
    QRect r = m->actionGeometry(a);
    QTest::mouseClick(m, Qt::LeftButton, Qt::NoModifier, r.center());
    if (a->menu() != nullptr) (void)ui::run_until([a] { return a->menu()->isVisible(); }, 2000);
    ui::process_events();
    return true;
  }
  return false;
}

std::vector<std::vector<std::string>> open_menu_columns() {
  std::vector<std::vector<std::string>> out;
  QMenu* m = open_menu();
  if (m == nullptr) return out;
  auto cols = column_buttons(m);
  if (!cols.empty()) {
    for (auto& col : cols) {
      out.emplace_back();
      for (QToolButton* b : col) out.back().push_back(b->text().toStdString());
    }
    return out;
  }
  out.emplace_back();
  for (QAction* a : m->actions()) {
    if (!a->isSeparator()) out.back().push_back(a->text().toStdString());
  }
  return out;
}

void close_menus() {
  while (QWidget* p = QApplication::activePopupWidget()) {
    p->close();
    ui::process_events();
  }
}

}  // namespace tavix::testing
