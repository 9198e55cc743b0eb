/*
 * Builds the sheet's window and button row, then steps through a list of borrowed pages, with
 * active_ as the current index (-1 for none) and buttons_ as the moves now allowed. A button's id
 * reaches on_command, which picks next, back, finish or cancel; the first three ask the active
 * page before going on. Next and Back end in set_active_page, which makes and shows pages, while
 * Finish and Cancel destroy the window. create_sheet must succeed before set_active_page can.
 */
#include "platform/ui/wizard_sheet.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "platform/ui/app.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/window_host.h"

namespace tavix::ui {

// Enter pressed in a widget of the sheet arrives as Tab: the focus moves to
// the next field and no button of the sheet is pressed by it.
struct WizardSheet::EnterAsTab : QObject {
  explicit EnterAsTab(QWidget* sheet) : sheet_(sheet) {}

  bool eventFilter(QObject* target, QEvent* e) override {
    // The release is swallowed along with the press, so no widget sees half of an Enter stroke.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
    auto* w = qobject_cast<QWidget*>(target);
    // The filter sits on the application and sees the keys of every window, so anything outside
    // this sheet must pass through untouched.
    if (w == nullptr || sheet_.isNull() || (w != sheet_ && !sheet_->isAncestorOf(w))) return false;
    if (e->type() == QEvent::KeyPress) {
      // Keypad Enter carries KeypadModifier, which a Tab key would not have. Shift is kept, so
      // Shift+Enter moves the focus backwards.
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, k->modifiers() & ~Qt::KeypadModifier);
      // This event passes through the filter again, but its key is Tab, so it is let through and
      // there is no recursion.
      QCoreApplication::sendEvent(w, &tab);
    }
    return true;
  }

 private:
  QPointer<QWidget> sheet_;
};

bool CheckBox::make_widget(Window* parent_window, WindowKind) {
  QWidget* pw = container_of(parent_window);
  if (pw == nullptr) return false;
  auto* b = new QCheckBox(pw);  // owned by its parent widget
  b->setFocusPolicy(Qt::StrongFocus);
  attach(this, b);
  // clicked fires for the user's clicks but not for setChecked, so set_checked sends no command.
  // With b as the context, the connection ends with the widget and cannot outlive it.
  QObject::connect(b, &QCheckBox::clicked, b, [this]() {
    if (Window* p = this->parent(); p != nullptr && created()) p->send_command(id());
  });
  return true;
}

void CheckBox::set_checked(bool on) {
  if (auto* b = qobject_cast<QCheckBox*>(impl()->widget.data())) b->setChecked(on);
}

// Reads the live widget and keeps no copy of the state: without a widget the answer is false, and
// set_checked has no effect.
bool CheckBox::checked() const {
  auto* b = qobject_cast<QCheckBox*>(impl()->widget.data());
  return b != nullptr && b->isChecked();
}

// Defined here, where EnterAsTab is complete, because the unique_ptr member cannot delete an
// incomplete type.
WizardSheet::WizardSheet() = default;
WizardSheet::~WizardSheet() = default;

bool WizardSheet::create_sheet(std::string_view title, Size page_size, bool modal) {
  const Font font = control_font();
  const Rect unit = dialog_units(font, 0, 0, 50, 14);  // a button
  const int gap = std::max(unit.height() / 2, 6);
  const int width = page_size.width;
  const int height = page_size.height + gap + unit.height() + gap;
  const Size screen = screen_size();
  // A sheet larger than the screen starts at 0, so its top left corner stays visible.
  const int left = std::max((screen.width - width) / 2, 0);
  const int top = std::max((screen.height - height) / 2, 0);
  if (!create(nullptr, Rect{left, top, left + width, top + height}, 0, title, WindowKind::TopLevel)) return false;
  page_rect_ = Rect{0, 0, page_size.width, page_size.height};
  // Must be set before the sheet is shown, as Qt does not apply a modality change to a visible
  // window.
  if (modal) impl()->widget->setWindowModality(Qt::ApplicationModal);

  struct Spec {
    Button* b;
    int id;
    const char* text;
  };
  const Spec specs[] = {{&back_, kWizardBackId, "< Back"},
                        {&next_, kWizardNextId, "Next >"},
                        {&finish_, kWizardFinishId, "Finish"},
                        {&cancel_, kWizardCancelId, "Cancel"}};
  const int bw = unit.width();
  const int top_row = page_size.height + gap;
  // Back and Next side by side, Finish in Next's place, Cancel at the right.
  const int cancel_left = width - gap - bw;
  // Laid out from the right edge. With a width of 300, a gap of 11 and buttons 75 wide, Cancel is
  // at 214, Next and Finish at 128, and Back at 53, touching Next.
  const int next_left = cancel_left - gap - bw;
  const int back_left = next_left - bw;
  const int lefts[] = {back_left, next_left, next_left, cancel_left};
  for (std::size_t i = 0; i < std::size(specs); ++i) {
    const Spec& s = specs[i];
    if (!s.b->create(this, Rect{lefts[i], top_row, lefts[i] + bw, top_row + unit.height()}, s.id)) return false;
    s.b->set_text(s.text);
    s.b->show();
  }
  finish_.hide();
  // Back and Next start disabled until a page or the caller offers them.
  set_wizard_buttons(0);
  enter_as_tab_ = std::make_unique<EnterAsTab>(impl()->widget.data());
  QCoreApplication::instance()->installEventFilter(enter_as_tab_.get());
  return true;
}

void WizardSheet::add_page(WizardPage& page) {
  if (std::find(pages_.begin(), pages_.end(), &page) != pages_.end()) return;
  page.sheet_ = this;
  pages_.push_back(&page);
}

void WizardSheet::remove_page(WizardPage& page) {
  const auto it = std::find(pages_.begin(), pages_.end(), &page);
  if (it == pages_.end()) return;
  const int index = static_cast<int>(it - pages_.begin());
  if (index == active_) {
    page.on_kill_active();
    page.hide();
    active_ = -1;
  } else if (index < active_) {
    // The same page stays active under its new index: with three pages and the last active at 2,
    // removing the first makes it 1.
    --active_;
  }
  pages_.erase(it);
}

int WizardSheet::page_index(const WizardPage& page) const {
  const auto it = std::find(pages_.begin(), pages_.end(), &page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

// The range check also covers -1, which is how active_page() gives null when no page is active.
WizardPage* WizardSheet::page(int index) const {
  return index >= 0 && index < page_count() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

bool WizardSheet::set_active_page(int index) {
  WizardPage* p = page(index);
  if (p == nullptr || !created()) return false;
  // Activating the page that is already active skips the farewell, yet on_set_active still runs
  // again.
  if (WizardPage* old = active_page(); old != nullptr && old != p) {
    old->on_kill_active();
    old->hide();
  }
  active_ = index;
  if (!p->created()) {
    if (!p->create(this, page_rect_, 0)) return false;
  }
  if (!p->initialised_) {
    // Set before the call, so a page that activates itself from on_init_page is not initialised
    // twice.
    p->initialised_ = true;
    p->on_init_page();
  }
  show_caption();
  p->show();
  // Comes last, so the page is already visible and its choice of buttons is the one that stands.
  p->on_set_active();
  return true;
}

void WizardSheet::set_wizard_buttons(unsigned flags) {
  // Finish wins over Next: flags of 5 (Back and Finish) enable Back, show Finish and hide Next.
  buttons_ = flags;
  if (!created()) return;
  back_.enable((flags & kWizardBack) != 0);
  const bool finish = (flags & kWizardFinish) != 0;
  finish_.show(finish);
  next_.show(!finish);
  next_.enable((flags & kWizardNext) != 0);
}

Button* WizardSheet::button(int id) {
  switch (id) {
    case kWizardBackId: return &back_;
    case kWizardNextId: return &next_;
    case kWizardFinishId: return &finish_;
    case kWizardCancelId: return &cancel_;
    default: return nullptr;
  }
}

void WizardSheet::show_caption() {
  // A page without a caption leaves the title as it was, which may be the previous page's.
  if (WizardPage* p = active_page(); p != nullptr && !p->caption().empty()) set_text(p->caption());
}

void WizardSheet::next() {
  WizardPage* p = active_page();
  if (p == nullptr || (buttons_ & kWizardNext) == 0 || (buttons_ & kWizardFinish) != 0) return;
  const int from = active_;
  // On the last page an accepted Next changes nothing, because set_active_page refuses an index
  // past the end.
  if (!p->on_wizard_next()) return;
  // Next may have rebuilt the page list or moved on itself.
  if (active_ == from && active_page() == p) (void)set_active_page(from + 1);
}

void WizardSheet::back() {
  WizardPage* p = active_page();
  if (p == nullptr || (buttons_ & kWizardBack) == 0 || active_ <= 0) return;
  if (!p->on_wizard_back()) return;
  (void)set_active_page(active_ - 1);
}

void WizardSheet::finish() {
  WizardPage* p = active_page();
  if (p == nullptr || (buttons_ & kWizardFinish) == 0) return;
  if (!p->on_wizard_finish()) return;
  p->on_kill_active();
  // Runs while the window still exists, so an override can still read the controls.
  on_finished();
  destroy();
}

void WizardSheet::cancel() {
  if (WizardPage* p = active_page()) p->on_kill_active();
  // Cleared first, so on_cancelled finds no active page. Unlike Finish, the page is not asked and
  // cannot refuse.
  active_ = -1;
  on_cancelled();
  destroy();
}

// An override that handles other ids must pass these four on, or the buttons stop working.
void WizardSheet::on_command(int id) {
  switch (id) {
    case kWizardBackId: back(); break;
    case kWizardNextId: next(); break;
    case kWizardFinishId: finish(); break;
    case kWizardCancelId: cancel(); break;
    default: break;
  }
}

bool WizardSheet::on_close() {
  cancel();
  return false;  // cancel destroyed it
}

void WizardSheet::on_destroy() {
  if (enter_as_tab_) QCoreApplication::instance()->removeEventFilter(enter_as_tab_.get());
}

}  // namespace tavix::ui
