#pragma once
// The Qt side of a Window: the widget that stands for it and the bridge that
// carries Qt's events to the Window's handlers. Only the window layer's .cpp
// files include this.

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/ui/qt_glue.h"
#include "platform/ui/window.h"

namespace tavix::ui {

// Reaches the protected handlers of Window for the Qt glue.
struct WindowAccess {
  static void paint(Window& w, Painter& p) { w.on_paint(p); }
  static void timer(Window& w, int id) { w.on_timer(id); }
  static void mouse(Window& w, const MouseEvent& e) { w.on_mouse(e); }
  static void wheel(Window& w, const WheelEvent& e) { w.on_wheel(e); }
  static void key(Window& w, const KeyEvent& e) { w.on_key(e); }
  static void focus(Window& w, bool gained) { w.on_focus(gained); }
  static bool close(Window& w) { return w.on_close(); }
  static void size(Window& w, int cx, int cy) { w.on_size(cx, cy); }
  static void moved(Window& w, int x, int y) { w.on_move(x, y); }
  static std::intptr_t message(Window& w, int m, std::intptr_t a, std::intptr_t b) { return w.on_message(m, a, b); }
  static void command(Window& w, int id) { w.on_command(id); }
  static void destroyed(Window& w) { w.on_destroy(); }
  static void dropped(Window& w, const std::vector<std::string>& f) { w.on_files_dropped(f); }
  static std::map<int, std::pair<int, int>>& timers(Window& w) { return w.timers_; }
};

class Bridge;

struct Window::Impl {
  QPointer<QWidget> widget;
  QPointer<QWidget> container;  // where children go, when not the widget itself
  QPointer<QWidget> menu_bar;   // a frame's menu bar: the client area is below it
  Bridge* bridge = nullptr;  // lives as a child of the widget
  bool alive = false;
  bool has_background = false;
  Colour background = 0;
  Font font;
  bool invalidated = false;  // asked to repaint since its last paint
};

// A posted message.
class MessageEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 401);
  MessageEvent(int m, std::intptr_t a, std::intptr_t b) : QEvent(kType), msg(m), wparam(a), lparam(b) {}
  int msg;
  std::intptr_t wparam;
  std::intptr_t lparam;
};

class Bridge : public QObject {
 public:
  Bridge(Window* owner, QWidget* widget);
  ~Bridge() override;
  Window* owner = nullptr;
  std::unique_ptr<Window> self;  // set for windows that own themselves

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
};

// The widget of a plain window: paints its background, then the owner.
class HostWidget : public QWidget {
 public:
  HostWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), owner_(owner) {}
  void detach() { owner_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Window* owner_;
};

// The widget that children of `w` are made in.
inline QWidget* container_of(const Window* w) {
  if (w == nullptr) return nullptr;
  return w->impl()->container ? w->impl()->container.data() : w->impl()->widget.data();
}

// Qt's input events in the window layer's terms.
KeyEvent key_event_from_qt(const QKeyEvent& k);
MouseEvent mouse_event_from_qt(const QMouseEvent& m);
unsigned modifiers_from_qt(Qt::KeyboardModifiers m);

// The widget property of a window of ours that takes typed text
// (Window::set_text_entry), and whether `o` is a text-entry control: Qt's
// edit fields, spin boxes and editable combo boxes, or one so marked.
inline constexpr const char* kTextEntryProperty = "tavixTextEntry";
bool takes_text(const QObject* o);

// The Window that a widget stands for, or nullptr.
Window* window_of(const QObject* widget);
// Ties a freshly made widget to its Window (property, bridge, font).
void attach(Window* owner, QWidget* widget);

}  // namespace tavix::ui
