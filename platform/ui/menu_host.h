#pragma once
// The Qt side of a MenuBar. Only the window layer's .cpp files and the test
// glue include this.

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <map>
#include <string>

#include "platform/ui/menus.h"

namespace tavix::ui {

struct MenuBar::Impl {
  Window* owner = nullptr;
  QPointer<QMenuBar> bar;
  QPointer<QWidget> box;  // the window's client area below the bar
  // The actions and column buttons shown now, by command.
  std::multimap<int, QPointer<QObject>> live;
};

struct MenuBarAccess {
  static void rebuild(MenuBar& mb);
  static void fill(MenuBar& mb, QMenu* menu, MenuTree* node);
  static QMenu* make_menu(MenuBar& mb, QWidget* parent, const std::string& text, MenuTree* node, int index);
  static QAction* make_action(MenuBar& mb, QObject* parent, const MenuItem& item);
  static void track(MenuBar& mb, int command, QObject* live);
  static void choose(MenuBar& mb, int command);
  static void close_chain(QMenu* menu);
};

}  // namespace tavix::ui
