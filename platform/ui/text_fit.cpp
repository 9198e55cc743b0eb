#include "platform/ui/text_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

// A button's text without its mnemonic marks ("&&" shows one "&").
QString shown_button_text(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

struct Measured {
  QString text;
  QSize room;
  bool wrap = false;
};

bool measure(QWidget* w, Measured& m) {
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->textFormat() == Qt::RichText) return false;
    m.text = l->text();
    m.room = l->contentsRect().size();
    m.wrap = l->wordWrap();
    return true;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    m.text = shown_button_text(b->text());
    QStyle* s = b->style();
    int across = b->width();
    if (qobject_cast<QPushButton*>(b) != nullptr) {
      across -= 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    } else if (qobject_cast<QCheckBox*>(b) != nullptr) {
      across -= s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
    } else if (qobject_cast<QRadioButton*>(b) != nullptr) {
      across -= s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b) +
                s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
    }
    m.room = QSize(across, b->height());
    return true;
  }
  if (dynamic_cast<HostWidget*>(w) != nullptr) {
    // A control that draws its own text: the text it was given, in its font.
    // A window with windows inside is a panel, whose text is only its name.
    if (!w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) return false;
    const Window* owner = window_of(w);
    if (owner == nullptr) return false;
    m.text = QString::fromStdString(owner->text());
    m.room = w->rect().size();
    return true;
  }
  return false;
}

}  // namespace

std::vector<ClippedText> clipped_texts(const Window& window) {
  std::vector<ClippedText> out;
  QWidget* top = window.impl() != nullptr ? window.impl()->widget.data() : nullptr;
  if (top == nullptr) return out;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top)) continue;
    Measured m;
    if (!measure(w, m) || m.text.trimmed().isEmpty()) continue;
    const QFontMetrics fm(w->font());
    const int flags = Qt::TextExpandTabs | (m.wrap ? Qt::TextWordWrap : 0);
    const QRect need = fm.boundingRect(QRect(0, 0, m.wrap ? m.room.width() : 1 << 20, 1 << 20), flags, m.text);
    // A wrapped line can still be wider than the room: a single long word.
    if (need.width() <= m.room.width() && need.height() <= m.room.height()) continue;
    const QRect g = w->geometry();
    out.push_back(ClippedText{m.text.toStdString(), Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                              Size{m.room.width(), m.room.height()}, Size{need.width(), need.height()}});
  }
  return out;
}

std::vector<Window*> shown_top_windows() {
  std::vector<Window*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (Window* owner = window_of(w)) out.push_back(owner);
  }
  return out;
}

std::string describe(const std::vector<ClippedText>& clipped) {
  std::string s;
  for (const ClippedText& c : clipped) {
    s += "\"" + c.text + "\": room " + std::to_string(c.room.width) + "x" + std::to_string(c.room.height) +
         ", needs " + std::to_string(c.needed.width) + "x" + std::to_string(c.needed.height) + "\n";
  }
  return s;
}

}  // namespace tavix::ui
