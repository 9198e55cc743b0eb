// The multi-line text field and the date field of controls.h.
#include <QCalendarWidget>
#include <QDateEdit>
#include <QPlainTextEdit>

#include "platform/ui/controls.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

namespace {
QPlainTextEdit* text_area(const Window* w) { return qobject_cast<QPlainTextEdit*>(w->impl()->widget.data()); }
QDateEdit* date_edit(const Window* w) { return qobject_cast<QDateEdit*>(w->impl()->widget.data()); }
}  // namespace

bool TextArea::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* e = new QPlainTextEdit(pw);  // owned by its parent widget
  e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  e->setTabChangesFocus(true);
  e->setFocusPolicy(Qt::StrongFocus);
  attach(this, e);
  return true;
}

void TextArea::set_read_only(bool on) {
  if (auto* e = text_area(this)) e->setReadOnly(on);
}

bool DatePicker::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* d = new QDateEdit(pw);  // owned by its parent widget
  d->setCalendarPopup(true);
  d->setDisplayFormat("dd/MM/yyyy");
  d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  d->setFocusPolicy(Qt::StrongFocus);
  attach(this, d);
  return true;
}

void DatePicker::set_date(const CalendarDate& date) {
  if (auto* d = date_edit(this)) d->setDate(QDate(date.year, date.month, date.day));
}

CalendarDate DatePicker::date() const {
  const QDateEdit* d = date_edit(this);
  if (d == nullptr) return {};
  const QDate q = d->date();
  return CalendarDate{q.year(), q.month(), q.day()};
}

}  // namespace tavix::ui
