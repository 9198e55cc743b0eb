#include "platform/ui/controls.h"

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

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

void Button::set_default(bool on) {
  if (auto* b = qobject_cast<QPushButton*>(impl()->widget.data())) b->setAutoDefault(on);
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
void Edit::set_password(bool on) {
  if (auto* e = line_edit(this)) e->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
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
  if (see_through_) {
    area->setFrameShape(QFrame::NoFrame);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
  }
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

namespace tavix::ui {

bool ComboBox::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* c = new QComboBox(pw);  // owned by its parent widget
  c->setFocusPolicy(Qt::StrongFocus);
  attach(this, c);
  QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [this](int index) {
    if (created()) on_choice(index);
  });
  return true;
}

namespace {
QComboBox* combo(const Window* w) { return qobject_cast<QComboBox*>(w->impl()->widget.data()); }
QSlider* slider(const Window* w) { return qobject_cast<QSlider*>(w->impl()->widget.data()); }
}  // namespace

void ComboBox::clear() {
  if (auto* c = combo(this)) c->clear();
}
void ComboBox::add_item(std::string_view text) {
  if (auto* c = combo(this)) c->addItem(to_qt(text));
}
int ComboBox::count() const { return combo(this) != nullptr ? combo(this)->count() : 0; }
std::string ComboBox::item(int index) const {
  return combo(this) != nullptr ? from_qt(combo(this)->itemText(index)) : std::string();
}
void ComboBox::set_current(int index) {
  if (auto* c = combo(this)) c->setCurrentIndex(index);
}
int ComboBox::current() const { return combo(this) != nullptr ? combo(this)->currentIndex() : -1; }

bool Slider::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* s = new QSlider(Qt::Horizontal, pw);  // owned by its parent widget
  s->setFocusPolicy(Qt::StrongFocus);
  attach(this, s);
  // Only the user's moves: keys, clicks on the track and drags.
  QObject::connect(s, &QAbstractSlider::actionTriggered, s, [this, s](int) {
    if (created()) on_slide(s->sliderPosition());
  });
  QObject::connect(s, &QAbstractSlider::sliderReleased, s, [this, s] {
    if (created()) on_slide(s->sliderPosition());
  });
  return true;
}

bool Slider::dragging() const { return slider(this) != nullptr && slider(this)->isSliderDown(); }

void Slider::set_range(int minimum, int maximum) {
  if (auto* s = slider(this)) s->setRange(minimum, maximum);
}
int Slider::minimum() const { return slider(this) != nullptr ? slider(this)->minimum() : 0; }
int Slider::maximum() const { return slider(this) != nullptr ? slider(this)->maximum() : 0; }
void Slider::set_steps(int line, int page) {
  if (auto* s = slider(this)) {
    s->setSingleStep(line);
    s->setPageStep(page);
  }
}
int Slider::page_step() const { return slider(this) != nullptr ? slider(this)->pageStep() : 0; }
void Slider::set_position(int position) {
  if (auto* s = slider(this)) {
    QSignalBlocker quiet(s);
    s->setValue(position);
  }
}
int Slider::position() const { return slider(this) != nullptr ? slider(this)->value() : 0; }
void Slider::set_ticks(bool above) {
  if (auto* s = slider(this)) s->setTickPosition(above ? QSlider::TicksAbove : QSlider::NoTicks);
}

namespace {
QScrollBar* scroll_bar(const Window* w) { return qobject_cast<QScrollBar*>(w->impl()->widget.data()); }
}  // namespace

bool ScrollBar::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* b = new QScrollBar(vertical_ ? Qt::Vertical : Qt::Horizontal, pw);  // owned by its parent widget
  attach(this, b);
  // Only the user's moves: arrows, clicks on the track and drags.
  QObject::connect(b, &QAbstractSlider::actionTriggered, b, [this, b](int) {
    if (created()) on_scroll(b->sliderPosition());
  });
  return true;
}

void ScrollBar::set_info(int minimum, int maximum, int page, int position) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  page_ = std::max(0, page);
  if (auto* b = scroll_bar(this)) {
    QSignalBlocker quiet(b);
    // The last position is where the last page starts.
    b->setRange(minimum_, std::max(minimum_, maximum_ - std::max(page_, 1) + 1));
    b->setPageStep(std::max(page_, 1));
    b->setSingleStep(1);
    b->setValue(position);
  }
}

int ScrollBar::position() const { return scroll_bar(this) != nullptr ? scroll_bar(this)->value() : 0; }

}  // namespace tavix::ui
