#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QMoveEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QTextEdit>
#include <QTimerEvent>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

constexpr const char* kWindowProperty = "tavix_window";
// Set on a top-level window whose client area scrolls inside it.
constexpr const char* kScrolledProperty = "tavixScrolledClient";
// Set on a top-level window that the program's own code places (a dialog,
// never the main window, which takes the whole screen).
constexpr const char* kPlacedProperty = "tavixPlacedOnScreen";
// What a window manager adds around a top-level window's client area: its
// border on each side and its title bar above.
constexpr int kFrameAllowance = 4;
constexpr int kCaptionAllowance = 32;

bool scrolled(const QWidget* w) { return w != nullptr && w->property(kScrolledProperty).toBool(); }

unsigned modifiers_of(Qt::KeyboardModifiers m) {
  unsigned out = 0;
  if (m & Qt::ShiftModifier) out |= kModShift;
  if (m & Qt::ControlModifier) out |= kModControl;
  if (m & Qt::AltModifier) out |= kModAlt;
  if (m & Qt::KeypadModifier) out |= kModKeypad;
  return out;
}

MouseButton button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::None;
  }
}

// Qt key to the PC virtual-key numbering of input.h.
int key_of(int qt_key, bool keypad) {
  if (keypad && qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return kKeyNumpad0 + (qt_key - Qt::Key_0);
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return '0' + (qt_key - Qt::Key_0);
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) return kKeyF1 + (qt_key - Qt::Key_F1);
  switch (qt_key) {
    case Qt::Key_Backspace: return kKeyBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kKeyTab;  // Shift+Tab arrives as Backtab with Shift held
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
    case Qt::Key_Shift: return kKeyShift;
    case Qt::Key_Control: return kKeyControl;
    case Qt::Key_Alt: return kKeyAlt;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Space: return kKeySpace;
    case Qt::Key_PageUp: return kKeyPageUp;
    case Qt::Key_PageDown: return kKeyPageDown;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Insert: return kKeyInsert;
    case Qt::Key_Delete: return kKeyDelete;
    case Qt::Key_Clear: return kKeyClear;
    // The asterisk has its own key code on either keyboard, so that it never
    // reads as a digit whatever the layout puts it on.
    case Qt::Key_Asterisk: return kKeyMultiply;
    case Qt::Key_Plus: return keypad ? static_cast<int>(kKeyAdd) : static_cast<int>(kKeyOemPlus);
    case Qt::Key_Equal: return kKeyOemPlus;
    case Qt::Key_Minus: return keypad ? static_cast<int>(kKeySubtract) : static_cast<int>(kKeyOemMinus);
    case Qt::Key_Period: return keypad ? static_cast<int>(kKeyDecimal) : static_cast<int>(kKeyOemPeriod);
    case Qt::Key_Comma: return kKeyOemComma;
    case Qt::Key_Slash: return keypad ? static_cast<int>(kKeyDivide) : static_cast<int>(kKeyOemSlash);
    // Other printable keys have no code of their own here: their ASCII
    // values would read as cursor or function keys.
    default: return kKeyNone;
  }
}

// X11 key codes (evdev + 8) of the numeric keypad, used when Qt did not mark
// the key as a keypad key.
bool native_is_keypad(quint32 native) {
  return native == 63 || (native >= 79 && native <= 91) || native == 104 || native == 106;
}

bool is_cursor_key(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Left: case Qt::Key_Up: case Qt::Key_Right: case Qt::Key_Down:
    case Qt::Key_Insert: case Qt::Key_Delete: case Qt::Key_Home: case Qt::Key_End:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Clear:
      return true;
    default:
      return false;
  }
}

// The scan-code bits a PC keyboard gives the key: the keypad's digits, point,
// "+" and "-" (and its cursor keys with Num Lock off) sit in the scan codes
// with bit 6 set; the separate cursor block has the same codes plus the
// extended bit; keypad "*" does not have bit 6, keypad "/" and Enter are
// extended; F6 to F12 have bit 6.
unsigned scan_flags_of(int qt_key, bool keypad, quint32 native) {
  if (!keypad && native_is_keypad(native)) keypad = true;
  if (keypad) {
    if (qt_key == Qt::Key_Asterisk) return 0;
    if (qt_key == Qt::Key_Slash || qt_key == Qt::Key_Enter) return kScanExtended;
    return kScanHigh;
  }
  if (is_cursor_key(qt_key)) return kScanHigh | kScanExtended;
  if (qt_key >= Qt::Key_F6 && qt_key <= Qt::Key_F12) return kScanHigh;
  return 0;
}

}  // namespace

namespace {

// The window system's time of each key's last release. A held key's
// repeats may come as a release and a press with one time stamp, which the
// toolkit does not always pair up (the press then looks fresh, and with Ctrl
// down a held letter would become a command): such a press is a repeat.
bool press_repeats_its_release(const QKeyEvent& k) {
  static std::unordered_map<quint32, quint64> released;
  if (k.timestamp() == 0 || k.nativeScanCode() == 0) return false;
  if (k.type() == QEvent::KeyRelease) {
    released[k.nativeScanCode()] = k.timestamp();
    return false;
  }
  const auto it = released.find(k.nativeScanCode());
  return it != released.end() && it->second == k.timestamp();
}

}  // namespace

KeyEvent key_event_from_qt(const QKeyEvent& k) {
  KeyEvent out;
  out.down = k.type() == QEvent::KeyPress;
  const bool paired = press_repeats_its_release(k);
  out.auto_repeat = k.isAutoRepeat() || paired;
  out.modifiers = modifiers_of(k.modifiers());
  bool keypad = (out.modifiers & kModKeypad) != 0 || native_is_keypad(k.nativeScanCode());
  out.key = key_of(k.key(), keypad);
  out.scan_flags = scan_flags_of(k.key(), keypad, k.nativeScanCode());
  out.text = k.text().toStdString();
  return out;
}

unsigned modifiers_from_qt(Qt::KeyboardModifiers m) { return modifiers_of(m); }

MouseEvent mouse_event_from_qt(const QMouseEvent& m) {
  MouseEvent out;
  out.action = m.type() == QEvent::MouseButtonPress     ? MouseAction::Press
               : m.type() == QEvent::MouseButtonRelease ? MouseAction::Release
               : m.type() == QEvent::MouseButtonDblClick ? MouseAction::DoubleClick
                                                          : MouseAction::Move;
  out.button = button_of(m.button());
  out.pos = Point{static_cast<int>(m.position().x()), static_cast<int>(m.position().y())};
  out.modifiers = modifiers_of(m.modifiers());
  return out;
}

Window* window_of(const QObject* widget) {
  if (widget == nullptr) return nullptr;
  QVariant v = widget->property(kWindowProperty);
  return v.isValid() ? static_cast<Window*>(v.value<void*>()) : nullptr;
}

bool takes_text(const QObject* o) {
  if (o == nullptr) return false;
  if (o->property(kTextEntryProperty).toBool()) {
    const Window* w = window_of(o);
    return w == nullptr || w->takes_text_now();
  }
  return qobject_cast<const QLineEdit*>(o) != nullptr || qobject_cast<const QTextEdit*>(o) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(o) != nullptr || qobject_cast<const QAbstractSpinBox*>(o) != nullptr ||
         (qobject_cast<const QComboBox*>(o) != nullptr && static_cast<const QComboBox*>(o)->isEditable());
}

void attach(Window* owner, QWidget* widget) {
  widget->setProperty(kWindowProperty, QVariant::fromValue(static_cast<void*>(owner)));
  owner->impl()->widget = widget;
  owner->impl()->bridge = new Bridge(owner, widget);  // owned by the widget
  widget->installEventFilter(owner->impl()->bridge);
}

// ---- Bridge

Bridge::Bridge(Window* o, QWidget* widget) : QObject(widget), owner(o) {}

Bridge::~Bridge() {
  // The widget is going (its parent went, or the window was destroyed): the
  // Window must not touch it again.
  if (owner != nullptr) {
    owner->impl()->widget = nullptr;
    owner->impl()->bridge = nullptr;
    owner->impl()->alive = false;
    WindowAccess::timers(*owner).clear();
  }
  Window* w = owner;
  owner = nullptr;
  (void)w;
  self.reset();
}

bool Bridge::event(QEvent* e) {
  if (owner == nullptr) return QObject::event(e);
  if (e->type() == QEvent::Timer) {
    int qt_id = static_cast<QTimerEvent*>(e)->timerId();
    for (auto& [id, t] : WindowAccess::timers(*owner)) {
      if (t.first == qt_id) {
        int our_id = id;
        WindowAccess::timer(*owner, our_id);
        return true;
      }
    }
    killTimer(qt_id);  // a stale timer of a killed id
    return true;
  }
  if (e->type() == MessageEvent::kType) {
    auto* m = static_cast<MessageEvent*>(e);
    if (owner->created()) WindowAccess::message(*owner, m->msg, m->wparam, m->lparam);
    return true;
  }
  return QObject::event(e);
}

bool Bridge::eventFilter(QObject* watched, QEvent* e) {
  if (owner == nullptr || watched != owner->impl()->widget || !owner->created()) return false;
  Window& w = *owner;
  switch (e->type()) {
    case QEvent::Resize: {
      auto* r = static_cast<QResizeEvent*>(e);
      WindowAccess::size(w, r->size().width(), r->size().height());
      return false;
    }
    case QEvent::Move: {
      auto* m = static_cast<QMoveEvent*>(e);
      WindowAccess::moved(w, m->pos().x(), m->pos().y());
      return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      MouseEvent out = mouse_event_from_qt(*static_cast<QMouseEvent*>(e));
      WindowAccess::mouse(w, out);
      return out.consumed;
    }
    case QEvent::Leave: {
      MouseEvent out;
      out.action = MouseAction::Leave;
      WindowAccess::mouse(w, out);
      return false;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      WindowAccess::focus(w, e->type() == QEvent::FocusIn);
      return false;
    case QEvent::Wheel: {
      auto* m = static_cast<QWheelEvent*>(e);
      WheelEvent out;
      out.delta = m->angleDelta().y();
      out.pos = Point{static_cast<int>(m->position().x()), static_cast<int>(m->position().y())};
      out.modifiers = modifiers_of(m->modifiers());
      WindowAccess::wheel(w, out);
      return out.consumed;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      KeyEvent out = key_event_from_qt(*static_cast<QKeyEvent*>(e));
      WindowAccess::key(w, out);
      return out.consumed;
    }
    case QEvent::Close: {
      e->ignore();  // the window decides, and destroys itself when it agrees
      if (WindowAccess::close(w)) w.destroy();
      return true;
    }
    case QEvent::DragEnter: {
      auto* d = static_cast<QDragEnterEvent*>(e);
      if (d->mimeData()->hasUrls()) d->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      std::vector<std::string> files;
      for (const QUrl& u : d->mimeData()->urls()) {
        if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
      }
      d->acceptProposedAction();
      WindowAccess::dropped(w, files);
      return true;
    }
    default:
      return false;
  }
}

// A child that is not opaque makes Qt repaint its parent beneath it. Such a
// paint is not the parent's own: a window invalidated by nobody must not
// take it for one (it would refresh its children, which repaint, which
// repaints it again, for ever).
static bool only_beneath_children(const QWidget& parent, const QRegion& painted) {
  QRegion own = painted;
  for (QObject* o : parent.children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child != nullptr && !child->isWindow() && child->isVisible()) own -= child->geometry();
  }
  return own.isEmpty() && !painted.isEmpty();
}

void HostWidget::paintEvent(QPaintEvent* e) {
  if (owner_ == nullptr) return;
  auto impl = std::make_unique<Painter::Impl>();
  // A window that asked to repaint itself paints as its own, however much of
  // it its children cover.
  impl->beneath_children = !owner_->impl()->invalidated && only_beneath_children(*this, e->region());
  owner_->impl()->invalidated = false;
  impl->painter.begin(this);
  if (owner_->impl()->has_background) impl->painter.fillRect(rect(), to_qt(owner_->impl()->background));
  impl->painter.setFont(font());
  Painter p(std::move(impl));
  WindowAccess::paint(*owner_, p);
}

// ---- Window

Window::Window() : impl_(std::make_unique<Impl>()) {}

Window::~Window() {
  if (impl_->bridge != nullptr) {
    impl_->bridge->owner = nullptr;
    impl_->bridge->self.release();  // we are that object, already going
  }
  if (auto* host = dynamic_cast<HostWidget*>(impl_->widget.data())) host->detach();
  if (auto* host = dynamic_cast<HostWidget*>(impl_->container.data())) host->detach();
  if (impl_->widget) {
    impl_->widget->setProperty(kWindowProperty, QVariant());
    std::unique_ptr<QWidget> gone(impl_->widget.data());
  }
}

namespace {

// Gives a top-level window the client area it asks for, on its screen: one
// larger than the screen's free area (less a window manager's frame) is
// shown at the largest size that fits and its client area scrolls inside
// it, the controls keeping their places in it, and it is moved onto the
// screen. A window that fits keeps the place its builder gave it.
void place_on_screen(Window& owner, const QRect& want) {
  Window::Impl& impl = *owner.impl();
  QWidget* w = impl.widget;
  const QScreen* screen = w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr || (impl.menu_bar == nullptr && impl.container != nullptr && !scrolled(w))) {
    w->setGeometry(want);
    return;
  }
  const QRect room = screen->availableGeometry().adjusted(kFrameAllowance, kFrameAllowance + kCaptionAllowance,
                                                          -kFrameAllowance, -kFrameAllowance);
  // A window that keeps its size keeps its place, unless that is partly off
  // the screen: then it moves onto it.
  const auto keep_size = [&] {
    QRect r = want;
    if (!screen->geometry().contains(want)) {
      r.moveLeft(std::clamp(want.x(), room.left(), std::max(room.left(), room.right() + 1 - want.width())));
      r.moveTop(std::clamp(want.y(), room.top(), std::max(room.top(), room.bottom() + 1 - want.height())));
    }
    w->setGeometry(r);
  };
  // A window with a menu bar keeps its size (its client area does not
  // scroll).
  if (impl.menu_bar != nullptr) {
    keep_size();
    return;
  }
  if (!scrolled(w) && (want.width() > room.width() || want.height() > room.height())) {
    auto* area = new QScrollArea(w);  // owned by the window
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new HostWidget(&owner, nullptr, Qt::Widget);  // owned by the area
    // The controls made so far move over, in their places (from a copy of
    // the list, which each move changes).
    const QObjectList made = w->children();
    for (QObject* o : made) {
      auto* child = qobject_cast<QWidget*>(o);
      if (child == nullptr || child == area || window_of(child) == nullptr || child->isWindow()) continue;
      const QRect g = child->geometry();
      const bool shown = !child->isHidden();
      child->setParent(content);
      child->setGeometry(g);
      if (shown) child->show();
    }
    area->setWidget(content);
    area->setWidgetResizable(false);
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(area);
    impl.container = content;
    w->setProperty(kScrolledProperty, true);
  }
  QSize size = want.size();
  if (scrolled(w)) {
    impl.container->resize(want.size());
    // A scroll bar takes its breadth beside the client area, where the
    // screen has it to spare.
    const int bar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
    if (size.height() > room.height()) size.rwidth() += bar;
    if (size.width() > room.width()) size.rheight() += bar;
    size = size.boundedTo(room.size());
  }
  if (!scrolled(w)) {
    w->setGeometry(want);
    return;
  }
  const int x = std::clamp(want.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width()));
  const int y = std::clamp(want.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
  w->setGeometry(QRect(QPoint(x, y), size));
}

}  // namespace

bool Window::make_widget(Window* parent, WindowKind kind) {
  QWidget* parent_widget = container_of(parent);
  Qt::WindowFlags flags;
  switch (kind) {
    case WindowKind::Child: flags = Qt::Widget; break;
    case WindowKind::TopLevel: flags = Qt::Window; break;
    case WindowKind::TopMost: flags = Qt::Window | Qt::WindowStaysOnTopHint; break;
    case WindowKind::Main: flags = Qt::Window; parent_widget = nullptr; break;
    case WindowKind::CaptionOnly:
      flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      break;
  }
  if (kind == WindowKind::Child && parent_widget == nullptr) return false;
  attach(this, new HostWidget(this, parent_widget, flags));  // owned by its parent or by this Window
  return true;
}

bool Window::create(Window* parent, const Rect& r, int id, std::string_view title, WindowKind kind) {
  if (created()) {
    move(r);
    return true;
  }
  if (QApplication::instance() == nullptr) return false;
  if (impl_->widget) std::unique_ptr<QWidget> stale(impl_->widget.data());  // destroyed, not yet deleted
  id_ = id;
  if (!make_widget(parent, kind) || !impl_->widget) return false;
  QWidget* w = impl_->widget;
  w->hide();
  if (kind == WindowKind::TopLevel || kind == WindowKind::TopMost || kind == WindowKind::CaptionOnly) {
    w->setProperty(kPlacedProperty, true);
    place_on_screen(*this, to_qt(r));
  } else {
    w->setGeometry(to_qt(r));
  }
  if (kind != WindowKind::Child) w->setWindowTitle(to_qt(title));
  else if (!title.empty()) set_text(title);
  impl_->alive = true;
  return true;
}

bool Window::created() const { return impl_->alive && impl_->widget; }

void Window::destroy_tree() {
  if (!impl_->alive) return;
  for (Window* c : children()) c->destroy_tree();
  for (auto& [id, t] : timers_) {
    if (impl_->bridge) impl_->bridge->killTimer(t.first);
  }
  timers_.clear();
  impl_->alive = false;
  WindowAccess::destroyed(*this);
}

void Window::destroy() {
  if (!created()) return;
  destroy_tree();
  if (impl_->widget) {
    impl_->widget->hide();
    // Deleted from the event loop: a button handler may be destroying its
    // own window, and the stack above it still runs in that window's code.
    impl_->widget->deleteLater();
  }
}

void Window::close() {
  if (created()) impl_->widget->close();
}

Window* Window::adopt_self(std::unique_ptr<Window> w) {
  if (!w || w->impl_->bridge == nullptr) return nullptr;
  Window* raw = w.get();
  raw->impl_->bridge->self = std::move(w);
  return raw;
}

Window* Window::parent() const {
  if (!impl_->widget) return nullptr;
  QWidget* p = impl_->widget->parentWidget();
  // A scroll view's content and viewport stand between it and its children.
  for (int hops = 0; p != nullptr && window_of(p) == nullptr && hops < 3; ++hops) p = p->parentWidget();
  return window_of(p);
}

std::vector<Window*> Window::children() const {
  std::vector<Window*> out;
  QWidget* box = container_of(this);
  if (box == nullptr) return out;
  for (QObject* o : box->children()) {
    if (Window* w = window_of(o); w != nullptr && w->created()) out.push_back(w);
  }
  return out;
}

Window* Window::child(int child_id) const {
  for (Window* w : children()) {
    if (w->id() == child_id) return w;
  }
  return nullptr;
}

Window* Window::descendant(int child_id) const {
  std::deque<const Window*> queue{this};
  while (!queue.empty()) {
    const Window* w = queue.front();
    queue.pop_front();
    for (Window* c : w->children()) {
      if (c->id() == child_id) return c;
      queue.push_back(c);
    }
  }
  return nullptr;
}

void Window::set_text(std::string_view text) {
  QWidget* w = impl_->widget;
  if (w == nullptr) return;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(to_qt(text));
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(to_qt(text));
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(to_qt(text));
  else if (auto* a = qobject_cast<QPlainTextEdit*>(w)) a->setPlainText(to_qt(text));
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(to_qt(text));
  else w->setWindowTitle(to_qt(text));
}

std::string Window::text() const {
  QWidget* w = impl_->widget;
  if (w == nullptr) return {};
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return from_qt(b->text());
  if (auto* l = qobject_cast<QLabel*>(w)) return from_qt(l->text());
  if (auto* e = qobject_cast<QLineEdit*>(w)) return from_qt(e->text());
  if (auto* a = qobject_cast<QPlainTextEdit*>(w)) return from_qt(a->toPlainText());
  if (auto* g = qobject_cast<QGroupBox*>(w)) return from_qt(g->title());
  return from_qt(w->windowTitle());
}

void Window::track_mouse(bool on) {
  if (impl_->widget) impl_->widget->setMouseTracking(on);
}

void Window::set_opaque_paint(bool on) {
  if (impl_->widget) impl_->widget->setAttribute(Qt::WA_OpaquePaintEvent, on);
}

void Window::enable(bool on) {
  if (impl_->widget) impl_->widget->setEnabled(on);
}
bool Window::enabled() const { return impl_->widget && impl_->widget->isEnabled(); }
void Window::show(bool on) {
  if (!created()) return;
  impl_->widget->setVisible(on);
}
bool Window::shown() const { return created() && !impl_->widget->isHidden(); }
void Window::minimise() {
  if (created()) impl_->widget->showMinimized();
}
void Window::show_maximised() {
  if (created()) impl_->widget->showMaximized();
}
int Window::frame_side() const {
  if (!impl_->widget) return 0;
  return (impl_->widget->frameGeometry().width() - impl_->widget->width()) / 2;
}
int Window::frame_top() const {
  if (!impl_->widget) return 0;
  return impl_->widget->geometry().top() - impl_->widget->frameGeometry().top();
}
void Window::raise() {
  if (created()) {
    impl_->widget->raise();
    impl_->widget->activateWindow();
  }
}
void Window::set_top_most(bool on) {
  QWidget* w = impl_->widget;
  if (w == nullptr || !w->isWindow()) return;
  const bool shown = !w->isHidden();
  const QRect g = w->geometry();
  w->setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window
  w->setGeometry(g);
  if (shown) w->show();
}
void Window::set_focus() {
  if (created()) impl_->widget->setFocus(Qt::OtherFocusReason);
}
bool Window::has_focus() const { return created() && impl_->widget->hasFocus(); }
void Window::set_focusable(bool on) {
  if (impl_->widget) impl_->widget->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}
void Window::set_text_entry(bool on) {
  if (impl_->widget) impl_->widget->setProperty(kTextEntryProperty, on);
}
Window* Window::focused_window() { return window_of(QApplication::focusWidget()); }
Window* Window::active_window() { return window_of(QApplication::activeWindow()); }

void Window::move(const Rect& r) {
  if (!impl_->widget) return;
  if (impl_->widget->property(kPlacedProperty).toBool()) {
    place_on_screen(*this, to_qt(r));
  } else {
    impl_->widget->setGeometry(to_qt(r));
  }
}
// A window whose client area scrolls gives the size of that whole area.
Rect Window::rect() const {
  if (!impl_->widget) return Rect{};
  QRect g = impl_->widget->geometry();
  if (scrolled(impl_->widget) && impl_->container) g.setSize(impl_->container->size());
  return from_qt(g);
}
Size Window::client_size() const {
  if (!impl_->widget) return Size{};
  if (scrolled(impl_->widget) && impl_->container) {
    return Size{impl_->container->width(), impl_->container->height()};
  }
  int bar = 0;
  if (QWidget* b = impl_->menu_bar) {
    bar = b->heightForWidth(impl_->widget->width());
    if (bar <= 0) bar = b->sizeHint().height();
  }
  return Size{impl_->widget->width(), std::max(impl_->widget->height() - bar, 0)};
}
Point Window::to_screen(Point p) const {
  if (!impl_->widget) return p;
  QWidget* from = impl_->menu_bar ? container_of(this) : impl_->widget.data();
  QPoint q = from->mapToGlobal(QPoint(p.x, p.y));
  return Point{q.x(), q.y()};
}

void Window::reparent(Window* new_parent, const Rect& r) {
  QWidget* w = impl_->widget;
  if (w == nullptr) return;
  bool was_shown = !w->isHidden();
  if (new_parent != nullptr && new_parent->impl()->widget) {
    w->setParent(new_parent->impl()->widget, Qt::Widget);
  } else {
    w->setParent(nullptr, Qt::Window);
  }
  w->setGeometry(to_qt(r));
  if (was_shown) w->show();
}

void Window::set_tool_tip(std::string_view text) {
  if (impl_->widget) impl_->widget->setToolTip(to_qt(text));
}
std::string Window::tool_tip() const { return impl_->widget ? from_qt(impl_->widget->toolTip()) : std::string(); }

void Window::set_font(const Font& f) {
  impl_->font = f;
  if (impl_->widget) impl_->widget->setFont(to_qt(f));
}
Font Window::font() const { return impl_->font; }

Size Window::text_extent(std::string_view text, int wrap_width) const {
  const QFont f = impl_->widget != nullptr ? impl_->widget->font() : to_qt(impl_->font);
  const QFontMetrics m(f);
  const int flags = Qt::TextExpandTabs | (wrap_width > 0 ? Qt::TextWordWrap : 0);
  const QRect r = m.boundingRect(QRect(0, 0, wrap_width > 0 ? wrap_width : 1 << 20, 1 << 20), flags, to_qt(text));
  return Size{r.width(), r.height()};
}

void Window::set_hand_cursor(bool on) {
  if (!impl_->widget) return;
  if (on) {
    impl_->widget->setCursor(Qt::PointingHandCursor);
  } else {
    impl_->widget->unsetCursor();
  }
}
bool Window::hand_cursor() const {
  return impl_->widget && impl_->widget->testAttribute(Qt::WA_SetCursor) &&
         impl_->widget->cursor().shape() == Qt::PointingHandCursor;
}

void Window::set_background(Colour c) {
  impl_->has_background = true;
  impl_->background = c;
  if (QWidget* w = impl_->widget; w != nullptr && dynamic_cast<HostWidget*>(w) == nullptr) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, to_qt(c));
    p.setColor(QPalette::Button, to_qt(c));
    w->setPalette(p);
    w->setAutoFillBackground(true);
  }
  invalidate();
}

void Window::set_text_colour(Colour c) {
  if (QWidget* w = impl_->widget) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, to_qt(c));
    p.setColor(QPalette::ButtonText, to_qt(c));
    p.setColor(QPalette::Text, to_qt(c));
    w->setPalette(p);
  }
}

void Window::invalidate() {
  if (!impl_->widget) return;
  impl_->invalidated = true;
  impl_->widget->update();
  if (scrolled(impl_->widget) && impl_->container) impl_->container->update();
}
void Window::update_now() {
  if (!impl_->widget || impl_->widget->isHidden()) return;
  impl_->invalidated = true;
  impl_->widget->repaint();
}

void Window::set_timer(int timer_id, int period_ms) {
  if (!created() || impl_->bridge == nullptr) return;
  kill_timer(timer_id);
  int qt_id = impl_->bridge->startTimer(std::max(period_ms, 1), Qt::PreciseTimer);
  if (qt_id != 0) timers_[timer_id] = {qt_id, period_ms};
}

void Window::kill_timer(int timer_id) {
  auto it = timers_.find(timer_id);
  if (it == timers_.end()) return;
  if (impl_->bridge != nullptr) impl_->bridge->killTimer(it->second.first);
  timers_.erase(it);
}

bool Window::timer_active(int timer_id) const { return timers_.count(timer_id) != 0; }
int Window::timer_period(int timer_id) const {
  auto it = timers_.find(timer_id);
  return it == timers_.end() ? -1 : it->second.second;
}

void Window::post_message(int msg, std::intptr_t wparam, std::intptr_t lparam) {
  if (impl_->bridge == nullptr) return;
  QCoreApplication::postEvent(impl_->bridge, new MessageEvent(msg, wparam, lparam));  // Qt takes ownership
}

std::intptr_t Window::send_message(int msg, std::intptr_t wparam, std::intptr_t lparam) {
  if (!created()) return 0;
  return on_message(msg, wparam, lparam);
}

void Window::send_command(int command_id) {
  if (created()) on_command(command_id);
}

void Window::accept_dropped_files(bool on) {
  if (impl_->widget) impl_->widget->setAcceptDrops(on);
}

Image Window::grab() const {
  Image img;
  if (impl_->widget) img.impl()->image = impl_->widget->grab().toImage();
  return img;
}

bool Window::grab_png(const std::string& path) const {
  Image img = grab();
  return !img.empty() && img.save_png(path);
}

}  // namespace tavix::ui
