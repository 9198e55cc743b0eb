/*
 * Shows a pop-up menu and turns the choice into a command number. An installed hook answers in
 * place of the screen; otherwise a QMenu is built from the items and run, and the call blocks
 * until it closes. While it is open, an application-wide event filter passes mouse presses to the
 * caller's watch.
 */
#include "platform/ui/menus.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include "platform/ui/dialogs.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

// A static inside a function is created on first use, so the hook does not depend on the order of
// static initialisation.
PopupMenuHook& popup_hook() {
  static PopupMenuHook hook;
  return hook;
}

// Sees mouse presses program-wide while a menu is tracked.
class PressWatcher : public QObject {
 public:
  explicit PressWatcher(MenuMouseWatch w) : watch_(std::move(w)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress && watch_) {
      auto* m = static_cast<QMouseEvent*>(e);
      MouseEvent out;
      out.action = MouseAction::Press;
      out.button = m->button() == Qt::LeftButton    ? MouseButton::Left
                   : m->button() == Qt::RightButton ? MouseButton::Right
                   : m->button() == Qt::MiddleButton ? MouseButton::Middle
                                                     : MouseButton::None;
      // Screen coordinates, since the press may land in any widget of the program.
      out.pos = Point{static_cast<int>(m->globalPosition().x()), static_cast<int>(m->globalPosition().y())};
      if (m->modifiers() & Qt::ShiftModifier) out.modifiers |= kModShift;
      if (m->modifiers() & Qt::ControlModifier) out.modifiers |= kModControl;
      if (m->modifiers() & Qt::AltModifier) out.modifiers |= kModAlt;
      watch_(out);
    }
    // The press still goes on to its target, so watching does not stop the menu from reacting.
    return false;
  }

 private:
  MenuMouseWatch watch_;
};

}  // namespace

PopupMenuHook set_popup_menu_hook(PopupMenuHook hook) {
  PopupMenuHook old = std::move(popup_hook());
  popup_hook() = std::move(hook);
  return old;
}

int track_popup_menu(Window* owner, Point screen, std::string_view title, const std::vector<MenuItem>& items,
                     MenuMouseWatch watch) {
  // The request carries the watch too, so a hook can report presses through it.
  if (popup_hook()) return popup_hook()(PopupRequest{screen, std::string(title), items, std::move(watch)});
  if (no_screen()) return 0;
  QMenu menu(to_qt(title), owner != nullptr ? owner->impl()->widget.data() : nullptr);
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(to_qt(item.text));
    a->setData(item.command);
    a->setEnabled(item.enabled);
    if (item.checked) {
      a->setCheckable(true);
      a->setChecked(true);
    }
  }
  PressWatcher watcher(std::move(watch));
  qApp->installEventFilter(&watcher);
  QAction* chosen = menu.exec(QPoint(screen.x, screen.y));
  qApp->removeEventFilter(&watcher);
  // An item whose command is 0 gives the same result as a dismissed menu, so real choices need
  // other numbers.
  return chosen != nullptr ? chosen->data().toInt() : 0;
}

}  // namespace tavix::ui
