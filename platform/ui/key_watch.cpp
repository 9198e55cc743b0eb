/*
 * Observes the application's key events through an event filter and reports those of one top-level
 * window to a callback, without consuming them. A single Watch object lives in a function-local
 * static, and setting a new watch destroys the old one, which takes its filter and signal
 * connections with it. A second callback reports that the keyboard has left, driven by focus
 * changes, deactivation and key presses elsewhere.
 */
#include "platform/ui/key_watch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/ui/window.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

// Letters are mapped before the keypad test. "=" and "+" share one code, so the key reads the same
// with or without Shift, while a keypad plus or minus gives kKeyNone.
int watched_key(int qt_key, Qt::KeyboardModifiers mods) {
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
  if (mods & Qt::KeypadModifier) return kKeyNone;
  if (qt_key == Qt::Key_Equal || qt_key == Qt::Key_Plus) return kKeyOemPlus;
  if (qt_key == Qt::Key_Minus) return kKeyOemMinus;
  return kKeyNone;
}

class Watch : public QObject {
 public:
  Watch(QWidget* top, KeyWatchFn on_key, KeyLeaveFn on_leave)
      : top_(top), on_key_(std::move(on_key)), on_leave_(std::move(on_leave)) {
    qApp->installEventFilter(this);
    focus_ = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { leave(); });
    state_ = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState s) {
                                if (s != Qt::ApplicationActive) leave();
                              });
  }
  ~Watch() override {
    QObject::disconnect(focus_);
    QObject::disconnect(state_);
    // The static holder can outlive the application object, hence the null test.
    if (qApp != nullptr) qApp->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // A key travels up the parents while nobody takes it: act on it where it
    // first arrives, the focus widget (or a window without one).
    QWidget* focus = QApplication::focusWidget();
    if (w == nullptr || (focus != nullptr ? w != focus : !w->isWindow())) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const int key = watched_key(k->key(), k->modifiers());
    const bool down = e->type() == QEvent::KeyPress;
    const bool inside = w != nullptr && top_ != nullptr && w->window() == top_.data();
    if (down && !inside) {
      // Typing in another window (a dialog): the keyboard has left.
      leave();
      return false;
    }
    if (key == kKeyNone) return false;
    // Only presses are dropped for text controls; a release still goes out, so the callback can
    // end what an earlier press began.
    if (down && takes_text(watched)) return false;
    KeyEvent out;
    out.down = down;
    out.auto_repeat = k->isAutoRepeat();
    out.key = key;
    if (on_key_) on_key_(out);
    return false;
  }

 private:
  void leave() {
    if (on_leave_) on_leave_();
  }

  // Turns null when the window is destroyed, after which no key counts as inside.
  QPointer<QWidget> top_;
  KeyWatchFn on_key_;
  KeyLeaveFn on_leave_;
  QMetaObject::Connection focus_, state_;
};

std::unique_ptr<Watch>& current() {
  static std::unique_ptr<Watch> w;
  return w;
}

}  // namespace

void set_key_watch(Window* window, KeyWatchFn on_key, KeyLeaveFn on_leave) {
  // The old watch goes first, even when the new window has no widget and nothing replaces it.
  current().reset();
  QWidget* widget = window != nullptr ? window->impl()->widget.data() : nullptr;
  if (widget == nullptr || qApp == nullptr) return;
  current() = std::make_unique<Watch>(widget->window(), std::move(on_key), std::move(on_leave));
}

void clear_key_watch() { current().reset(); }

}  // namespace tavix::ui
