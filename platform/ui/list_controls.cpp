/*
 * Backs the list box, check button and progress bar with Qt widgets. Each make_widget creates its
 * widget under the parent's container and attaches it to the Window object; the other methods
 * fetch it again through that link with a checked cast. Without a widget of the expected type,
 * setters do nothing and getters return 0, -1, false or an empty string.
 */
#include "platform/ui/list_controls.h"

#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {
QListWidget* list_of(const Window* w) { return qobject_cast<QListWidget*>(w->impl()->widget.data()); }
QPushButton* button_of(const Window* w) { return qobject_cast<QPushButton*>(w->impl()->widget.data()); }
}  // namespace

bool ListBox::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* l = new QListWidget(pw);  // owned by its parent widget
  l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  l->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  attach(this, l);
  return true;
}

void ListBox::add_item(std::string_view text) {
  if (QListWidget* l = list_of(this)) l->addItem(to_qt(text));
}
void ListBox::delete_item(int index) {
  // takeItem only detaches the item and hands over its ownership, so it has to be deleted here.
  if (QListWidget* l = list_of(this); l != nullptr && index >= 0 && index < l->count()) delete l->takeItem(index);
}
void ListBox::clear() {
  if (QListWidget* l = list_of(this)) l->clear();
}
int ListBox::count() const {
  QListWidget* l = list_of(this);
  return l != nullptr ? l->count() : 0;
}
std::string ListBox::item(int index) const {
  QListWidget* l = list_of(this);
  if (l == nullptr || index < 0 || index >= l->count()) return {};
  return from_qt(l->item(index)->text());
}
void ListBox::select(int index) {
  QListWidget* l = list_of(this);
  if (l == nullptr) return;
  // An index outside the list, such as -1, leaves no current row; only an existing row can be
  // scrolled to.
  l->setCurrentRow(index);
  if (index >= 0 && index < l->count()) l->scrollToItem(l->item(index));
}
int ListBox::selected() const {
  QListWidget* l = list_of(this);
  return l != nullptr ? l->currentRow() : -1;
}

bool CheckButton::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* b = new QPushButton(pw);  // owned by its parent widget
  b->setCheckable(true);
  attach(this, b);
  // Qt emits clicked for user clicks but not for setChecked, so set_checked sends no command. The
  // button has already toggled by then, and the parent's handler can read the new state with
  // checked().
  QObject::connect(b, &QPushButton::clicked, b, [this]() {
    if (Window* p = this->parent(); p != nullptr && created()) p->send_command(id());
  });
  return true;
}
void CheckButton::set_checked(bool on) {
  if (QPushButton* b = button_of(this)) b->setChecked(on);
}
bool CheckButton::checked() const {
  QPushButton* b = button_of(this);
  return b != nullptr && b->isChecked();
}

bool ProgressBar::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* b = new QProgressBar(pw);  // owned by its parent widget
  b->setRange(0, 100);
  b->setTextVisible(false);
  attach(this, b);
  return true;
}
void ProgressBar::set_range(int minimum, int maximum) {
  if (auto* b = qobject_cast<QProgressBar*>(impl()->widget.data())) b->setRange(minimum, maximum);
}
void ProgressBar::set_position(int position) {
  // Qt drops a value outside a normal range, so the range comes first: 150 on a bar from 0 to 100
  // leaves the old position.
  if (auto* b = qobject_cast<QProgressBar*>(impl()->widget.data())) b->setValue(position);
}
int ProgressBar::position() const {
  auto* b = qobject_cast<QProgressBar*>(impl()->widget.data());
  return b != nullptr ? b->value() : 0;
}
int ProgressBar::maximum() const {
  auto* b = qobject_cast<QProgressBar*>(impl()->widget.data());
  return b != nullptr ? b->maximum() : 0;
}

}  // namespace tavix::ui
