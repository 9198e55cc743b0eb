#include "platform/ui/text_fit.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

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
  if (auto* t = qobject_cast<QToolButton*>(w); t != nullptr && t->toolButtonStyle() == Qt::ToolButtonIconOnly) {
    return false;  // its text is only its name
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

ClippedText clipped(const QWidget* w, const QString& text, QSize room, QSize needed) {
  const QRect g = w->geometry();
  return ClippedText{text.toStdString(), Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                     Size{room.width(), room.height()}, Size{needed.width(), needed.height()}};
}

// The columns of a list with headings: each heading and the cells of the
// rows shown against its column's width (a cell's need as the view draws
// it: icon, text and margins), and each column inside the list's edge.
void check_columns(const QTreeView* view, std::vector<ClippedText>& out) {
  const QHeaderView* header = view->header();
  const QAbstractItemModel* model = view->model();
  if (header == nullptr || model == nullptr) return;
  const int across = view->viewport()->width();
  for (int c = 0; c < header->count(); ++c) {
    if (header->isSectionHidden(c)) continue;
    const int room = header->sectionSize(c);
    const QString heading = model->headerData(c, Qt::Horizontal).toString();
    if (header->isVisible() && header->sectionSizeHint(c) > room) {
      out.push_back(clipped(view, heading, QSize(room, header->height()), QSize(header->sectionSizeHint(c), 0)));
    }
    const int need = static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c);
    if (need > room) out.push_back(clipped(view, "the cells of " + heading, QSize(room, 0), QSize(need, 0)));
    const int right = header->sectionViewportPosition(c) + room;
    if (right > across) {
      out.push_back(clipped(view, "the column " + heading + " at the list's edge", QSize(across, 0), QSize(right, 0)));
    }
  }
}

void check_children(QWidget* top, std::vector<ClippedText>& out) {
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top)) continue;
    if (auto* view = qobject_cast<QTreeView*>(w)) {
      check_columns(view, out);
      continue;
    }
    Measured m;
    if (!measure(w, m) || m.text.trimmed().isEmpty()) continue;
    const QFontMetrics fm(w->font());
    const int flags = Qt::TextExpandTabs | (m.wrap ? Qt::TextWordWrap : 0);
    const QRect need = fm.boundingRect(QRect(0, 0, m.wrap ? m.room.width() : 1 << 20, 1 << 20), flags, m.text);
    // A wrapped line can still be wider than the room: a single long word.
    if (need.width() <= m.room.width() && need.height() <= m.room.height()) continue;
    out.push_back(clipped(w, m.text, m.room, need.size()));
  }
}

}  // namespace

std::vector<ClippedText> clipped_texts(const Window& window) {
  std::vector<ClippedText> out;
  QWidget* top = window.impl() != nullptr ? window.impl()->widget.data() : nullptr;
  if (top != nullptr) check_children(top, out);
  return out;
}

std::vector<ClippedText> clipped_texts_of_modal() {
  std::vector<ClippedText> out;
  if (QWidget* top = QApplication::activeModalWidget()) check_children(top, out);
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

namespace {

std::string control_name(const QWidget* w) {
  QString text;
  if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = shown_button_text(b->text());
  else if (const Window* owner = window_of(w)) text = QString::fromStdString(owner->text());
  if (text.trimmed().isEmpty()) return std::string("a ") + w->metaObject()->className();
  return "\"" + text.toStdString() + "\"";
}

std::string rect_text(const QRect& r) {
  return "(" + std::to_string(r.left()) + "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height()) + ")";
}

}  // namespace

std::vector<std::string> layout_faults(const Window& window) {
  std::vector<std::string> out;
  QWidget* top = window.impl() != nullptr ? window.impl()->widget.data() : nullptr;
  if (top == nullptr) return out;
  // The program's own controls, shown, by parent.
  std::vector<QWidget*> controls;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(top) || window_of(w) == nullptr || w->size().isEmpty()) continue;
    controls.push_back(w);
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* a = controls[i];
      QWidget* b = controls[j];
      if (a->parentWidget() != b->parentWidget()) continue;
      const QRect ra = a->geometry(), rb = b->geometry();
      if (!ra.intersects(rb) || ra.contains(rb) || rb.contains(ra)) continue;
      out.push_back(control_name(a) + " " + rect_text(ra) + " overlaps " + control_name(b) + " " + rect_text(rb));
    }
  }
  for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(top) || b->size().isEmpty()) continue;
    // A window whose client area scrolls, or a scrolling part of it, holds
    // a button that its scrolled area holds: scrolling brings it into view.
    QWidget* client = top;
    for (QWidget* p = b->parentWidget(); p != nullptr && p != top; p = p->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(p); area != nullptr && area->widget() != nullptr &&
                                                      area->widget()->isAncestorOf(b)) {
        client = area->widget();
        break;
      }
    }
    const QRect at(b->mapTo(client, QPoint(0, 0)), b->size());
    if (!client->rect().contains(at)) {
      out.push_back("the button " + control_name(b) + " " + rect_text(at) + " is not inside the window " +
                    rect_text(client->rect()));
    }
  }
  if (const QScreen* screen = top->screen()) {
    const QRect frame = top->frameGeometry();
    if (!screen->geometry().contains(frame)) {
      out.push_back("the window " + rect_text(frame) + " is not inside the screen " + rect_text(screen->geometry()));
    }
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
