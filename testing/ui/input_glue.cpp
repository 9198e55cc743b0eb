#include "testing/ui/input_glue.h"

#include <QApplication>
#include <QTest>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "platform/ui/app.h"
#include "platform/ui/window_host.h"

namespace tavix::testing {

namespace {

QWidget* widget_of(ui::Window& w) { return w.impl()->widget.data(); }

Qt::KeyboardModifiers qt_mods(unsigned mods) {
  Qt::KeyboardModifiers m;
  if (mods & ui::kModShift) m |= Qt::ShiftModifier;
  if (mods & ui::kModControl) m |= Qt::ControlModifier;
  if (mods & ui::kModAlt) m |= Qt::AltModifier;
  if (mods & ui::kModKeypad) m |= Qt::KeypadModifier;
  return m;
}

Qt::MouseButton qt_button(ui::MouseButton b) {
  switch (b) {
    case ui::MouseButton::Left: return Qt::LeftButton;
    case ui::MouseButton::Right: return Qt::RightButton;
    case ui::MouseButton::Middle: return Qt::MiddleButton;
    default: return Qt::NoButton;
  }
}

// The window layer's key code back to Qt's key and the text it types.
std::pair<Qt::Key, QString> qt_key(int key, unsigned mods) {
  bool shift = (mods & ui::kModShift) != 0;
  if (key >= 'A' && key <= 'Z') {
    QChar c = QChar(shift ? key : key - 'A' + 'a');
    if (mods & ui::kModControl) c = QChar(key - 'A' + 1);
    return {static_cast<Qt::Key>(Qt::Key_A + (key - 'A')), QString(c)};
  }
  if (key >= '0' && key <= '9') return {static_cast<Qt::Key>(Qt::Key_0 + (key - '0')), QString(QChar(key))};
  if (key >= ui::kKeyNumpad0 && key <= ui::kKeyNumpad0 + 9) {
    return {static_cast<Qt::Key>(Qt::Key_0 + (key - ui::kKeyNumpad0)), QString(QChar('0' + key - ui::kKeyNumpad0))};
  }
  if (key >= ui::kKeyF1 && key < ui::kKeyF1 + 12) return {static_cast<Qt::Key>(Qt::Key_F1 + (key - ui::kKeyF1)), {}};
  switch (key) {
    case ui::kKeyBack: return {Qt::Key_Backspace, QString(QChar(8))};
    case ui::kKeyTab: return {shift ? Qt::Key_Backtab : Qt::Key_Tab, QString(QChar(9))};
    case ui::kKeyReturn: return {(mods & ui::kModKeypad) ? Qt::Key_Enter : Qt::Key_Return, QString(QChar(13))};
    case ui::kKeyEscape: return {Qt::Key_Escape, QString(QChar(27))};
    case ui::kKeySpace: return {Qt::Key_Space, QStringLiteral(" ")};
    case ui::kKeyShift: return {Qt::Key_Shift, {}};
    case ui::kKeyControl: return {Qt::Key_Control, {}};
    case ui::kKeyPageUp: return {Qt::Key_PageUp, {}};
    case ui::kKeyPageDown: return {Qt::Key_PageDown, {}};
    case ui::kKeyEnd: return {Qt::Key_End, {}};
    case ui::kKeyHome: return {Qt::Key_Home, {}};
    case ui::kKeyLeft: return {Qt::Key_Left, {}};
    case ui::kKeyUp: return {Qt::Key_Up, {}};
    case ui::kKeyRight: return {Qt::Key_Right, {}};
    case ui::kKeyDown: return {Qt::Key_Down, {}};
    case ui::kKeyInsert: return {Qt::Key_Insert, {}};
    case ui::kKeyDelete: return {Qt::Key_Delete, QString(QChar(127))};
    case ui::kKeyClear: return {Qt::Key_Clear, {}};
    case ui::kKeyMultiply: return {Qt::Key_Asterisk, QStringLiteral("*")};
    case ui::kKeyAdd:
    case ui::kKeyOemPlus: return {Qt::Key_Plus, QStringLiteral("+")};
    case ui::kKeySubtract:
    case ui::kKeyOemMinus: return {Qt::Key_Minus, QStringLiteral("-")};
    case ui::kKeyDecimal:
    case ui::kKeyOemPeriod: return {Qt::Key_Period, QStringLiteral(".")};
    case ui::kKeyDivide:
    case ui::kKeyOemSlash: return {Qt::Key_Slash, QStringLiteral("/")};
    case ui::kKeyOemComma: return {Qt::Key_Comma, QStringLiteral(",")};
    default: return {Qt::Key_unknown, {}};
  }
}

void send_key(ui::Window& w, QEvent::Type type, int key, unsigned mods, bool repeat = false) {
  QWidget* q = widget_of(w);
  if (q == nullptr) return;
  auto [k, text] = qt_key(key, mods);
  QKeyEvent e(type, k, qt_mods(mods), text, repeat);
  QApplication::sendEvent(q, &e);
}

}  // namespace

void key_press(ui::Window& w, int key, unsigned mods) { send_key(w, QEvent::KeyPress, key, mods); }
void key_release(ui::Window& w, int key, unsigned mods) { send_key(w, QEvent::KeyRelease, key, mods); }
void key_click(ui::Window& w, int key, unsigned mods) {
  key_press(w, key, mods);
  key_release(w, key, mods);
}

void key_auto_repeat(ui::Window& w, int key, int times, unsigned mods) {
  for (int i = 0; i < times; ++i) {
    send_key(w, QEvent::KeyRelease, key, mods, true);
    send_key(w, QEvent::KeyPress, key, mods, true);
  }
}

void type_text(ui::Window& w, std::string_view text) {
  QWidget* q = widget_of(w);
  if (q == nullptr) return;
  for (char c : text) QTest::keyClick(q, c);
}

void mouse_leave(ui::Window& w) {
  if (QWidget* q = widget_of(w)) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(q, &e);
  }
}

void mouse_drag(ui::Window& w, ui::MouseButton held, ui::Point at, unsigned mods) {
  QWidget* q = widget_of(w);
  if (q == nullptr) return;
  const QPointF pos(at.x, at.y);
  QMouseEvent e(QEvent::MouseMove, pos, pos, q->mapToGlobal(pos), Qt::NoButton, qt_button(held), qt_mods(mods));
  QApplication::sendEvent(q, &e);
}

void mouse_press(ui::Window& w, ui::MouseButton b, ui::Point at, unsigned mods) {
  if (QWidget* q = widget_of(w)) QTest::mousePress(q, qt_button(b), qt_mods(mods), QPoint(at.x, at.y));
}
void mouse_release(ui::Window& w, ui::MouseButton b, ui::Point at, unsigned mods) {
  if (QWidget* q = widget_of(w)) QTest::mouseRelease(q, qt_button(b), qt_mods(mods), QPoint(at.x, at.y));
}
void mouse_click(ui::Window& w, ui::MouseButton b, ui::Point at, unsigned mods) {
  mouse_press(w, b, at, mods);
  mouse_release(w, b, at, mods);
}

void mouse_double_click(ui::Window& w, ui::MouseButton b, ui::Point at) {
  if (QWidget* q = widget_of(w)) QTest::mouseDClick(q, qt_button(b), Qt::NoModifier, QPoint(at.x, at.y));
}

void post_mouse_click(ui::Window& w, ui::MouseButton b, ui::Point at) {
  QWidget* q = widget_of(w);
  if (q == nullptr) return;
  const QPointF pos(at.x, at.y);
  const QPointF global = q->mapToGlobal(pos);
  const Qt::MouseButton button = qt_button(b);
  // Qt takes ownership of posted events.
  QCoreApplication::postEvent(q, new QMouseEvent(QEvent::MouseButtonPress, pos, pos, global, button, button,
                                                 Qt::NoModifier));
  QCoreApplication::postEvent(q, new QMouseEvent(QEvent::MouseButtonRelease, pos, pos, global, button,
                                                 Qt::NoButton, Qt::NoModifier));
}

ui::Point centre_of(const ui::Window& w) {
  ui::Size s = w.client_size();
  return ui::Point{s.width / 2, s.height / 2};
}

void wheel(ui::Window& w, int delta, ui::Point at) {
  QWidget* q = widget_of(w);
  if (q == nullptr) return;
  QPointF pos(at.x, at.y);
  QWheelEvent e(pos, q->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(q, &e);
}

bool give_focus(ui::Window& w) {
  QWidget* q = widget_of(w);
  if (q == nullptr) return false;
  QWidget* top = q->window();
  top->show();
  top->activateWindow();
  (void)QTest::qWaitForWindowActive(top, 2000);
  q->setFocus(Qt::MouseFocusReason);
  ui::process_events();
  return q->hasFocus();
}

}  // namespace tavix::testing
