/*
 * Fills a list from a ToggleDesc's names and keeps its selected item in step with a bound int,
 * which holds the item index plus the descriptor's base value. A choice passes the run check and
 * the veto callback before it is stored, and then reaches the change callback and the window to
 * notify. current_ holds the last accepted index, to which a refused choice returns. The refresh
 * message runs the other way, from variable to list. Controls sharing a descriptor are registered
 * in it, so one can update the others.
 */
#include "operator/widgets/choice_list.h"

#include <algorithm>

#include "common/log.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/painter.h"

namespace tavix::widgets {

namespace {
// Gives the log lines a printable name even when the descriptor has no names.
const char* first_name(const ToggleDesc& d) { return d.names != nullptr && d.count > 0 ? d.names[0] : ""; }
}  // namespace

// Cuts the label's share off the left of the row and moves list.left to match; a null label leaves
// the list the whole row. Once the label exists it is only moved and keeps its first text.
void CMultiSelect::place_label(ui::Window* parent_window, const char* label, const ui::Rect& rect, ui::Rect& list,
                               bool standard) {
  if (label == nullptr) return;
  float f = (!standard && alt_label_fraction_ != 0) ? alt_label_fraction_ : label_fraction_;
  int w = static_cast<int>(static_cast<float>(rect.width()) * f);
  // A label longer than its share takes the room its text needs in the
  // dialog font, leaving the list at least a third of the row.
  if (!(plain_ && !standard)) {
    const int needed = ui::measure_text(window_metrics().dialog_font, label).width + 2;
    // In a row 300 wide with a share of 100, a text needing 150 gets 150, while one needing 260 is
    // held to 200.
    w = std::max(w, std::min(needed, rect.width() * 2 / 3));
  }
  ui::Rect lr{rect.left, rect.top, rect.left + w, rect.bottom};
  list.left = lr.right;
  if (label_.created()) {
    label_.move(lr);
    return;
  }
  bool plain = plain_ && !standard;
  if (!label_.create(parent_window, lr, 0xFFFF, label)) return;
  label_.set_alignment((plain ? ui::kAlignLeft : ui::kAlignRight) | ui::kAlignVCentre | ui::kSingleLine);
  if (!plain) label_.set_font(window_metrics().dialog_font);
  label_.show();
}

// The descriptor is kept by pointer and must outlive the control, but its callback and argument
// are copied, so changing those later has no effect here. A bound variable given by the caller
// takes precedence over the descriptor's own. The base is written into the descriptor and so
// applies to every control sharing it.
void CMultiSelect::first_create(ui::Window* parent_window, const ui::Rect& list, ToggleDesc* d, int id, int base,
                                int* bound) {
  desc_ = d;
  veto_ = d->callback;
  argument_ = d->argument;
  value_ = bound != nullptr ? bound : d->value;
  d->base_value = base;
  if (!create(parent_window, list, id == -1 ? 0 : id)) return;
  if (!plain_) set_font(window_metrics().dialog_font);
  // A missing name still adds an empty item, because an item's index is its state.
  for (int i = 0; i < d->count; ++i) add_item(d->names != nullptr && d->names[i] != nullptr ? d->names[i] : "");
  // With base 1 a value of 3 selects item 2.
  current_ = last_ = value() - base;
  set_current(current_);
  register_bound_control(*d, this);
  show();
}

// The unnamed last flag is ignored: an existing window is moved, otherwise one is created. Even a
// move needs a descriptor.
void CMultiSelect::Create(const char* label, const ui::Rect& rect, ui::Window* parent_window, ToggleDesc* d, int id,
                          int base, int* value, bool) {
  if (d == nullptr) return;
  ui::Rect list = rect;
  place_label(parent_window, label, rect, list, false);
  if (created_ && created()) {
    move(list);
    return;
  }
  first_create(parent_window, list, d, id, base, value);
  created_ = created();
}

void CMultiSelect::CreateInDialog(const char* label, const ui::Rect& rect, CDialogWindow& dialog, ToggleDesc* d,
                                  int id, int base, int* value, bool move_only) {
  // A repeated call keeps the id the window already has instead of drawing another from the
  // dialog.
  if (id == -1) id = created() ? this->id() : dialog.NextControlId();
  Create(label, rect, &dialog, d, id, base, value, move_only);
}

void CMultiSelect::CreatePlain(const char* label, const ui::Rect& rect, ui::Window* parent_window, ToggleDesc* d,
                               int id) {
  // Both fields are set before Create, since the label's width, alignment and font and the list's
  // font depend on them.
  plain_ = true;
  alt_label_fraction_ = 0.65f;
  Create(label, rect, parent_window, d, id, 0, d != nullptr ? d->value : nullptr, false);
}

// Unlike CMultiSelect::Create, this moves the window only when move_only is set and the window
// exists. The label is laid out in the standard way, so the plain settings don't affect it.
void CMultiCombo::Create(const char* label, const ui::Rect& rect, ui::Window* parent_window, ToggleDesc* d, int id,
                         int base, int* value, bool move_only) {
  if (d == nullptr) return;
  ui::Rect list = rect;
  place_label(parent_window, label, rect, list, true);
  if (move_only && created()) {
    move(list);
    return;
  }
  first_create(parent_window, list, d, id, base, value);
}

// Rebuilds the items after the descriptor's names or count have changed; the bound value stays as
// it was.
void CMultiSelect::Reload() {
  if (desc_ == nullptr) return;
  clear();
  for (int i = 0; i < desc_->count; ++i) add_item(desc_->names != nullptr && desc_->names[i] != nullptr ? desc_->names[i] : "");
  set_current(value() - desc_->base_value);
}

// Applies an index as if the operator had chosen it, with the same checks and callbacks. Choosing
// the current index again calls nothing.
void CMultiSelect::SelectAndApply(int index) {
  if (index == current_) return;
  set_current(index);
  on_choice(index);
}

void CMultiSelect::on_choice(int index) {
  if (desc_ == nullptr) return;
  int base = desc_->base_value;
  if (widget_state().run_active != 0 && desc_->active_at_run_time == 0) {
    ui::beep(kRefusalBeepHz, kRefusalBeepMs);
    log_info("Control not active at run time\n");
    // The list already shows the new item, so a refusal has to put the accepted one back.
    set_current(current_);
    return;
  }
  if (veto_ != nullptr) {
    // The veto sees the item index, without the base; any result but 0 refuses the choice, and the
    // variable is left alone.
    std::int16_t status = veto_(index, argument_);
    if (status != 0) {
      set_current(current_);
      invalidate();
      return;
    }
    last_ = current_ = index;
    if (value_ != nullptr) *value_ = index + base;
    for (ui::Window* w : desc_->bound_controls) {
      if (w == nullptr || !w->created()) continue;
      w->invalidate();
      if (auto* other = dynamic_cast<CMultiSelect*>(w)) {
        other->set_current(value() - base);
        // current_ moves along with the shown item, so that a later refusal in the other control
        // returns to this choice and not to an older one.
        other->current_ = value() - base;
      }
    }
  } else {
    last_ = current_ = index;
    if (value_ != nullptr) *value_ = index + base;
  }
  // Both the callback and the notified window come after the store, so they find the new value in
  // place.
  if (change_ != nullptr) change_(user_value_, value());
  if (notify_ != nullptr) {
    notify_->send_message(kMsgRefresh, 0, 0);
    notify_->invalidate();
  }
}

// Takes a fresh value from the source, if one is set, and then checks it. With base 1 and three
// states 1 to 3 are valid; a 4 is logged and the variable is set back to 1.
void CMultiSelect::refresh_value() {
  if (desc_ == nullptr || value_ == nullptr) return;
  if (source_ != nullptr) *value_ = source_(user_value_);
  int base = desc_->base_value;
  if (value() - base < 0 || value() - base >= desc_->count) {
    log_info("Toggle %s is out of range %d of %d\n", first_name(*desc_), value(), desc_->count);
    *value_ = base;
  }
}

std::intptr_t CMultiSelect::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg != kMsgRefresh || desc_ == nullptr) return 0;
  // Comes first, so that the index taken from the value below lies within the list.
  refresh_value();
  if (enable_flag_ != nullptr) enable(*enable_flag_ != 0);
  current_ = value() - desc_->base_value;
  set_current(current_);
  return 0;
}

// Acts on releases only. The right button calls its callback even during a run; the middle button
// puts the variable back to the first state, subject to the run check and the callbacks.
void CMultiSelect::on_mouse(const ui::MouseEvent& e) {
  if (desc_ == nullptr || e.action != ui::MouseAction::Release) return;
  if (e.button == ui::MouseButton::Right) {
    if (right_ != nullptr) right_(this, 0);
    invalidate();
    return;
  }
  if (e.button != ui::MouseButton::Middle) return;
  ui::Size s = client_size();
  // The release may come from outside the control, and then it resets nothing.
  bool inside = e.pos.x >= 0 && e.pos.x <= s.width && e.pos.y >= 0 && e.pos.y <= s.height;
  int base = desc_->base_value;
  if (!inside || (widget_state().run_active != 0 && desc_->active_at_run_time == 0)) {
    log_level(5, "Multi toggle not active at runtime.  Status is %d\n", widget_state().run_active.get());
  } else {
    int status = 0;
    if (veto_ != nullptr) {
      if (argument_ == kNoToggleArgument) {
        status = veto_(base, 0);
        log_level(5, "Called toggle with 1 arg %d result %d\n", base, status);
      } else {
        status = veto_(base, argument_);
        log_level(5, "Called toggle with args state %d and flag %d result %d\n", base, argument_, status);
      }
    }
    // Asked only once the veto has agreed; a nonzero result from either keeps the old value.
    if (status == 0 && change_ != nullptr) status = change_(user_value_, base);
    if (status != 0) {
      log_error("Toggling to state %d - %s did not work code %d\n", base, first_name(*desc_), status);
      ui::Window* first = desc_->bound_controls[0];
      if (first != nullptr && first->created()) log_info("Toggle window might be called %s\n", first->text().substr(0, 63).c_str());
    } else if (value_ != nullptr) {
      *value_ = base;
    }
  }
  // Reads the variable back whatever happened, so the list shows the first item after a reset and
  // the old one after a refusal.
  current_ = value() - base;
  set_current(current_);
}

void CMultiSelect::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  int c = TranslateKey(e);
  // Tab and the navigation characters walk between controls; other keys
  // reach the list.
  if (c == ui::kKeyTab || c == kNavLeft || c == kNavRight || c == kNavUp || c == kNavDown) {
    // The key counts as handled whether or not navigate_by_char finds a control to go to.
    e.consumed = true;
    navigate_by_char(*this, c);
  }
}

}  // namespace tavix::widgets
