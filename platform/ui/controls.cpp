#include "platform/ui/controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {

QWidget* parent_widget(Window* parent) { return container_of(parent); }

Qt::Alignment qt_alignment(unsigned align) {
  Qt::Alignment a = (align & kAlignCentre) ? Qt::AlignHCenter : (align & kAlignRight) ? Qt::AlignRight : Qt::AlignLeft;
  a |= (align & kAlignVCentre) ? Qt::AlignVCenter : (align & kAlignBottom) ? Qt::AlignBottom : Qt::AlignTop;
  return a;
}

}  // namespace

bool Button::make_widget(Window* parent_window, WindowKind) {
  QWidget* pw = parent_widget(parent_window);
  if (pw == nullptr) return false;
  auto* b = new QPushButton(pw);  // owned by its parent widget
  b->setFocusPolicy(Qt::StrongFocus);
  attach(this, b);
  QObject::connect(b, &QPushButton::clicked, b, [this]() {
    // Like a command from a button: the parent window handles it.
    if (Window* p = this->parent(); p != nullptr && created()) p->send_command(id());
  });
  return true;
}

bool Label::make_widget(Window* parent, WindowKind) {
  QWidget* pw = parent_widget(parent);
  if (pw == nullptr) return false;
  auto* l = new QLabel(pw);  // owned by its parent widget
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  attach(this, l);
  return true;
}

void Label::set_alignment(unsigned align) {
  if (auto* l = qobject_cast<QLabel*>(impl()->widget.data())) {
    l->setAlignment(qt_alignment(align));
    l->setWordWrap((align & kSingleLine) == 0);
  }
}

bool Edit::make_widget(Window* parent, WindowKind) {
  QWidget* pw = parent_widget(parent);
  if (pw == nullptr) return false;
  attach(this, new QLineEdit(pw));  // owned by its parent widget
  return true;
}

void Edit::set_alignment(unsigned align) {
  if (auto* e = qobject_cast<QLineEdit*>(impl()->widget.data())) e->setAlignment(qt_alignment(align));
}

void Edit::set_read_only(bool on) {
  if (auto* e = qobject_cast<QLineEdit*>(impl()->widget.data())) e->setReadOnly(on);
}

bool ScrollView::make_widget(Window* parent, WindowKind) {
  QWidget* pw = parent_widget(parent);
  if (pw == nullptr) return false;
  auto* area = new QScrollArea(pw);      // owned by its parent widget
  auto* content = new QWidget(area);     // owned by the area
  content->resize(0, 0);
  area->setWidget(content);
  area->setWidgetResizable(false);
  attach(this, area);
  impl()->container = content;
  return true;
}

void ScrollView::set_total_size(Size size) {
  if (QWidget* c = impl()->container) c->resize(size.width, size.height);
}

Size ScrollView::total_size() const {
  QWidget* c = impl()->container;
  return c != nullptr ? Size{c->width(), c->height()} : Size{};
}

}  // namespace tavix::ui
