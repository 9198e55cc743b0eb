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

namespace {
QLineEdit* line_edit(const Window* w) { return qobject_cast<QLineEdit*>(w->impl()->widget.data()); }
}  // namespace

void Edit::set_read_only(bool on) {
  if (auto* e = line_edit(this)) e->setReadOnly(on);
}
bool Edit::read_only() const {
  auto* e = line_edit(this);
  return e != nullptr && e->isReadOnly();
}
void Edit::set_max_length(int chars) {
  if (auto* e = line_edit(this)) e->setMaxLength(chars > 0 ? chars : 32767);
}
void Edit::select_all() {
  if (auto* e = line_edit(this)) e->selectAll();
}
void Edit::deselect() {
  if (auto* e = line_edit(this)) e->deselect();
}
bool Edit::has_selection() const {
  auto* e = line_edit(this);
  return e != nullptr && e->hasSelectedText();
}
bool Edit::all_selected() const {
  auto* e = line_edit(this);
  return e != nullptr && !e->text().isEmpty() && e->selectedText() == e->text();
}
bool Edit::can_undo() const {
  auto* e = line_edit(this);
  return e != nullptr && e->isUndoAvailable();
}
void Edit::undo() {
  if (auto* e = line_edit(this)) e->undo();
}
void Edit::cut() {
  if (auto* e = line_edit(this)) e->cut();
}
void Edit::copy() {
  if (auto* e = line_edit(this)) e->copy();
}
void Edit::paste() {
  if (auto* e = line_edit(this)) e->paste();
}
void Edit::set_default_menu(bool on) {
  if (auto* e = line_edit(this)) e->setContextMenuPolicy(on ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}
void Edit::insert(std::string_view text) {
  if (auto* e = line_edit(this)) e->insert(to_qt(text));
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
