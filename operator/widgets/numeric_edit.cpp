/*
 * Turns typed characters, clicks, menu commands and spin steps into changes of one bound int or
 * float. Key presses pass through typed_char and type_char, which decide whether the edit control
 * sees them. An entry ends in Commit, which parses the text, applies an operator key, checks the
 * range, stores, tells the callbacks and redraws through Refresh. The flag edited_ ties this
 * together: it marks an entry in progress, makes a loss of focus commit, and holds off posted
 * refreshes. A Create call comes first, as it binds the variable and the descriptor, which is kept
 * by pointer and must outlive the field.
 */
#include "operator/widgets/numeric_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/blank.h"
#include "common/log.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/number_entry.h"
#include "operator/widgets/spin_ctrl.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/menus.h"

namespace tavix::widgets {

namespace {

// Posted to itself after a left click, so the selection is settled once the
// edit control has placed the caret.
constexpr int kMsgAfterClick = 0x7101;
// The letter's place in the alphabet, the same code typed_char yields: 'V' gives 22 and 'X' gives
// 24.
constexpr int kCtrl(char letter) { return letter - 'A' + 1; }

// The character a key press types, as the field reads it: the control keys
// by their key, Ctrl+letter as its control code, else the typed text.
int typed_char(const ui::KeyEvent& e) {
  switch (e.key) {
    case ui::kKeyReturn: return 13;
    case ui::kKeyEscape: return 27;
    case ui::kKeyBack: return 8;
    case ui::kKeyTab: return 9;
    default: break;
  }
  // Ctrl+H therefore gives 8 and Ctrl+M gives 13, which type_char treats just like Backspace and
  // Enter.
  if ((e.modifiers & ui::kModControl) != 0 && e.key >= 'A' && e.key <= 'Z') return e.key - 'A' + 1;
  if (e.text.size() == 1 && static_cast<unsigned char>(e.text[0]) >= 0x20 &&
      static_cast<unsigned char>(e.text[0]) < 0x7F) {
    return e.text[0];
  }
  return 0;
}

}  // namespace

// Constructor and destructor are defined here because the header only declares CIntSpinCtrl, and
// the unique_ptr to it needs the complete type to delete it.
CNumericEdit::CNumericEdit() = default;
CNumericEdit::~CNumericEdit() = default;

// Copies the descriptor's settings into the field; a later change to the descriptor reaches these
// copies only through another call. SetFormat comes last because it reads number_type_. A step of
// 0 keeps the step already set, 1 at first.
void CNumericEdit::ApplyDesc(const NumericDesc& d) {
  allow_negative_ = d.allow_negative;
  number_type_ = d.number_type;
  has_maximum_ = d.has_maximum;
  maximum_ = d.maximum;
  has_minimum_ = d.has_minimum;
  minimum_ = d.minimum;
  active_at_run_time_ = d.active_at_run_time != 0;
  read_only_ = d.read_only != 0;
  if (d.step != 0) step_ = d.step;
  SetFormat(d.digits, d.decimals);
}

void CNumericEdit::SetFormat(int digits, int decimals) {
  digits_ = digits;
  decimals_ = decimals;
  digits_plus_decimals_ = digits + decimals;
  char buf[32];
  int d = std::clamp(decimals, 0, 30);
  int dig = std::clamp(digits, 0, 30);
  // A real with 2 decimals gets "%4.2f" and with none "%1.0f"; an integer gets "%d"; any other
  // type with 4 digits gets "0x%04x". The clamps above keep the result well inside the buffer.
  if (number_type_ == kNumReal) std::snprintf(buf, sizeof buf, "%%%d.%df", d == 0 ? 1 : d + 2, d);
  else if (number_type_ == kNumInteger) std::snprintf(buf, sizeof buf, "%%d");
  else std::snprintf(buf, sizeof buf, "0x%%0%dx", dig);
  format_ = buf;
}

void CNumericEdit::make_window(const ui::Rect& r, ui::Window* parent, int id, bool bound) {
  const WindowMetrics& m = window_metrics();
  if (!create(parent, r, id, "NumericEdit")) return;
  set_focusable(true);
  set_default_menu(false);
  // Only an unbound field follows the descriptor's alignment, may keep its own font and has a
  // length limit, such as 4 + 2 + 1 = 7 characters for 4 digits and 2 decimals. Here bound means
  // made by CreateBound.
  bool right = !bound && desc_ != nullptr && desc_->text_alignment == 2;
  set_alignment((right ? ui::kAlignRight : ui::kAlignCentre) | ui::kAlignVCentre);
  set_read_only(read_only_);
  if (bound || !keep_own_font_) set_font(m.dialog_font);
  if (!bound) set_max_length(digits_plus_decimals_ + 1);
  show();
  Refresh();
}

void CNumericEdit::Create(const ui::Rect& rect, ui::Window* parent, int id, NumericDesc* d, bool move_only) {
  if (d == nullptr) return;
  const WindowMetrics& m = window_metrics();
  index_ = -1;
  ui::Rect field = rect;
  // A result of 0 or more is the label's right edge, and the field then starts one pixel after it;
  // a negative one leaves the field the whole rectangle.
  int edge = place_field_label(label_, parent, *d, rect, !keep_own_font_);
  if (edge >= 0) {
    field.left = edge + 1;
    has_label_ = true;
  }
  // The arrows take two row heights off the right end of the field. Real fields get none, since
  // Step works on integers only.
  if (spin_requested_ && d->number_type != kNumReal) {
    field.right -= 2 * m.row_height;
    ui::Rect sr{rect.right - 2 * m.row_height, rect.top, rect.right, rect.bottom};
    if ((move_only || created_) && spin_ && spin_->created()) {
      spin_->move(sr);
    } else {
      if (!spin_) spin_ = std::make_unique<CIntSpinCtrl>();
      if (spin_->create(parent, sr, 0)) spin_->show();
      spin_->BindNumericEdit(this);
    }
  }
  // A live window is only moved: it keeps its variable, descriptor and any entry in progress,
  // whatever d now says. With move_only set but no window yet, the code below still creates one.
  if (created_ && created()) {
    move(field);
    return;
  }
  value_ = d->value;
  edited_ = false;
  desc_ = d;
  ApplyDesc(*d);
  make_window(field, parent, id, false);
  created_ = created();
}

void CNumericEdit::CreateInDialog(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* d, bool move_only) {
  // A live field keeps its id, so laying a dialog out again uses up no new ones.
  int id = created_ ? this->id() : dialog.NextControlId();
  Create(rect, &dialog, id, d, move_only);
}

void CNumericEdit::CreateWithSpin(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* d, bool move_only) {
  // Has to be set before the call below, and stays set, so later moves through Create leave room
  // for the arrows too.
  spin_requested_ = true;
  CreateInDialog(rect, dialog, d, move_only);
}

void CNumericEdit::CreateBound(const ui::Rect& rect, ui::Window* parent, int id, NumericDesc* d, int index,
                               BoundNumber value, bool move_only) {
  // Tested before the descriptor, so a live field can be moved with a null one.
  if (move_only && created()) {
    move(rect);
    return;
  }
  if (d == nullptr) return;
  index_ = index;
  value_ = value;
  desc_ = d;
  ApplyDesc(*d);
  make_window(rect, parent, id == -1 ? 0 : id, true);
}

void CNumericEdit::CreateBoundInDialog(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* d, int index,
                                       BoundNumber value, bool move_only) {
  // Asks the window itself, because CreateBound does not set created_.
  int id = created() ? this->id() : dialog.NextControlId();
  CreateBound(rect, &dialog, id, d, index, value, move_only);
}

// An unbound field reads as 0, so callers that must tell it from a stored zero test value_.empty()
// first.
float CNumericEdit::current_value() const {
  if (value_.real != nullptr) return *value_.real;
  if (value_.integer != nullptr) return static_cast<float>(*value_.integer);
  return 0;
}

void CNumericEdit::store(float v) {
  // Truncates towards zero, so -2.7 becomes -2 in an int; without a variable the number is
  // dropped.
  if (value_.real != nullptr) *value_.real = v;
  else if (value_.integer != nullptr) *value_.integer = static_cast<int>(std::trunc(v));
}

void CNumericEdit::SetValue(float v) {
  if (integer()) v = std::trunc(v);
  store(v);
}

// Brings the variable up to date from its source, works out read-only, then shows the value. It
// replaces the text, so an entry not yet committed is lost; on_message checks edited_ for that
// reason. Everything ends up selected, so the next digit typed replaces the number.
void CNumericEdit::Refresh() {
  if (value_source_ != nullptr && !value_.empty()) {
    float v = value_source_(index_);
    store(integer() && std::isfinite(v) ? std::trunc(v) : v);
  }
  // With polarity true a source of 1 makes the field read-only; with polarity false a source of 0
  // does.
  if (enable_source_ != nullptr) read_only_ = enable_polarity_ ? (*enable_source_ != 0) : (*enable_source_ == 0);
  set_read_only(read_only_);
  std::string text;
  if (value_.empty()) {
    text.clear();
  } else if (integer()) {
    text = format_value(format_, true, current_value());
  } else {
    float v = current_value();
    if (is_blank_value(v)) {
      text.clear();
    } else if (std::fabs(v) < 1e-20f) {
      // Writes a clean zero back to the variable, so 1e-30 or a negative zero does not linger
      // there or show a minus sign.
      store(0.0f);
      text = format_value(format_, false, 0.0f);
    } else {
      text = format_value(format_, false, v);
    }
  }
  set_text(text);
  select_all();
  invalidate();
}

// Reads the limits from the descriptor at each call, not from the copies that Step uses. A field
// without a descriptor is checked against an empty one, which sets no limits.
int CNumericEdit::CheckRange(float v) {
  static const NumericDesc kNoLimits{};
  const NumericDesc& d = desc_ != nullptr ? *desc_ : kNoLimits;
  auto refusal = range_refusal(d, integer(), v, format_);
  if (!refusal) return 1;
  show_input_error(this, *refusal);
  return 0;
}

void CNumericEdit::Commit(int key) {
  float result = parse_entry(text(), integer());
  bool accepted = true;
  // The entry is taken now: an error box that takes the focus away must not
  // commit it a second time.
  edited_ = false;
  // Escape drops the entry: Refresh puts the stored value back and no callback runs.
  if (key == 27) {
    edited_ = false;
    Refresh();
    return;
  }
  if (is_operator_key(key)) {
    float entered = result;
    if (value_.empty()) {
      // No variable to combine with: nothing is stored.
      log_level(0, "Null m_pvalue in NumBut On Char\n");
      edited_ = false;
      Refresh();
      return;
    }
    auto combined = apply_operator(key, integer(), current_value(), entered);
    if (!combined) {
      // A division by zero (or a result no field can hold) is refused like
      // an out-of-range number; the variable keeps its value.
      show_input_error(this, out_of_range_text(integer(), entered));
      edited_ = false;
      Refresh();
      return;
    }
    result = *combined;
    // Runs before the range check and gets the number as typed, not the combined result; a field
    // without an index skips it.
    if (operator_cb_ != nullptr && index_ != -1) operator_cb_(entered, index_, key);
  }
  if (CheckRange(result) != 0) {
    // Without a variable nothing is stored, yet the callbacks below still receive the number.
    if (value_.empty()) log_level(0, "Null m_pvalue in NumBut On Char\n");
    else store(result);
  } else {
    accepted = false;
  }
  edited_ = false;
  // A refused number reaches no callback: pages act on the stored value only.
  if (accepted) {
    if (change_ != nullptr) change_(result);
    if (indexed_change_ != nullptr) {
      if (index_ == -1) log_info("Called a function but with no valid m_index arg\n");
      else indexed_change_(index_, result);
    }
    if (notify_ != nullptr) {
      notify_->post_message(kMsgRefresh, 0, 0);
      notify_->invalidate();
    }
  }
  edited_ = false;
  // Shows what the variable now holds, so after a refusal the old value replaces the rejected
  // text.
  Refresh();
}

void CNumericEdit::Step(int delta) {
  if (!integer() || value_.empty()) return;
  float v = current_value();
  float next = v + static_cast<float>(delta);
  // Only the limit in the direction of travel is applied: at 9 with a maximum of 10, a step of 5
  // stops at 10, while stepping up from below the minimum does not jump to it.
  if (delta > 0) v = (has_maximum_ != 0 && next > maximum_) ? std::trunc(maximum_) : next;
  else v = (has_minimum_ != 0 && next < minimum_) ? std::trunc(minimum_) : next;
  store(v);
  // Read back so that the callbacks get what the variable really holds after truncation.
  v = current_value();
  if (change_ != nullptr) change_(v);
  if (indexed_change_ != nullptr) {
    // A field without an index passes 0 here, whereas Commit skips the call.
    indexed_change_(index_ == -1 ? 0 : index_, v);
    if (index_ == -1) log_info("Called a NumericEdit function with an invalid index -1\n");
  }
  if (notify_ != nullptr) notify_->invalidate();
  Refresh();
}

void CNumericEdit::Show(int show_it) {
  show(show_it != 0);
  if (has_label_) label_.show(show_it != 0);
}

// An enable source wins over this: Refresh works read_only_ out again from it, so the flag set
// here lasts only in a field without one.
void CNumericEdit::SetReadOnly(bool on) {
  read_only_ = on;
  set_read_only(on);
  Refresh();
}

// Only the pointer is kept, so the int must stay alive while it is set. Passing null ends the link
// and leaves read_only_ as last worked out.
void CNumericEdit::SetEnableSource(const int* source, bool polarity) {
  enable_source_ = source;
  enable_polarity_ = polarity;
}

void CNumericEdit::SetStoreAction(NumericAction cb, int value, const std::string& text) {
  store_action_ = cb;
  store_value_ = value;
  // An empty text keeps the present menu caption, "Store" at first.
  if (!text.empty()) store_text_ = text;
}

void CNumericEdit::SetMiddleAction(NumericAction cb, int value, const std::string& text) {
  middle_action_ = cb;
  middle_value_ = value;
  if (!text.empty()) middle_text_ = text;
}

void CNumericEdit::SetOnKeyUp(NumericKeyUp cb, int value) {
  key_up_ = cb;
  key_up_value_ = value;
}

void CNumericEdit::SelectAllAndRedraw() {
  select_all();
  invalidate();
}

void CNumericEdit::SelectAllAndFocus() {
  select_all();
  set_focus();
}

// One typed character; true when the edit control must not see it.
bool CNumericEdit::type_char(int c, bool ctrl) {
  if ((widget_state().run_active != 0 && !active_at_run_time_) || read_only_) return true;
  if ((c >= '0' && c <= '9') || c == '.' || c == 8) {
    edited_ = true;
    return false;
  }
  // In an untouched field a minus begins a negative number; once something has been typed it is
  // the subtract operator. In "-5-" the first is a sign and the second commits.
  if (c == '-' && !edited_ && allow_negative_ != 0) {
    edited_ = true;
    return false;
  }
  if (c == '-') {
    Commit('-');
    return true;
  }
  if (c == '+' || c == '*' || c == '/' || c == 13) {
    // An untouched field ignores these keys; otherwise '+' on a displayed 10 would take that 10 as
    // the entry and add it to itself.
    if (edited_) Commit(c);
    return true;
  }
  if (c == 27) {
    Commit(27);
    return true;
  }
  if (ctrl) {
    // Paste and cut change the text, so leaving the field must commit it. Ctrl+C changes nothing
    // and sets no flag.
    if (c == kCtrl('V') || c == kCtrl('X')) edited_ = true;
    return false;
  }
  return true;
}

void CNumericEdit::on_key(const ui::KeyEvent& e) {
  if (!e.down) {
    if (key_up_ != nullptr) key_up_(e.key, 1, static_cast<int>(e.scan_flags), key_up_value_);
    return;
  }
  if (e.key == ui::kKeyDelete) {
    // Not consumed, so the edit control still does the deleting; the flag makes the shortened
    // number count as an entry.
    edited_ = true;
    return;
  }
  if (e.key == ui::kKeyUp || e.key == ui::kKeyDown || e.key == ui::kKeyTab) {
    bool back = e.key == ui::kKeyUp || (e.key == ui::kKeyTab && (e.modifiers & ui::kModShift) != 0);
    e.consumed = true;
    // Moving the focus away is what commits: on_focus sees edited_ and acts as for Enter.
    focus_sibling(*this, back ? -1 : +1);
    return;
  }
  int c = typed_char(e);
  if (c == 0) return;  // caret keys and the like: the edit control's own
  if (type_char(c, (e.modifiers & ui::kModControl) != 0)) e.consumed = true;
}

void CNumericEdit::on_mouse(const ui::MouseEvent& e) {
  switch (e.action) {
    case ui::MouseAction::Press:
      if (e.button == ui::MouseButton::Left) {
        post_message(kMsgAfterClick, 0, 0);
      } else if (e.button == ui::MouseButton::Middle) {
        if (middle_action_ != nullptr) {
          middle_action_(this, middle_value_);
          Refresh();
        }
      } else if (e.button == ui::MouseButton::Right) {
        e.consumed = true;
        if ((e.modifiers & ui::kModShift) != 0 && store_action_ != nullptr) {
          store_action_(this, store_value_);
          Refresh();
        } else {
          show_menu();
        }
      }
      break;
    case ui::MouseAction::Move:
      // While a click has everything selected, dragging is kept from the edit control so that it
      // cannot shrink the selection.
      if (click_selected_) e.consumed = true;
      break;
    default:
      break;
  }
}

std::intptr_t CNumericEdit::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg == kMsgAfterClick) {
    // Clicks alternate: the first selects the whole number, the next leaves the caret where it was
    // placed, for changing single digits. Losing the focus starts the cycle again.
    if (click_selected_) {
      deselect();
      click_selected_ = false;
    } else {
      select_all();
      click_selected_ = true;
    }
    invalidate();
  } else if (msg == kMsgRefresh) {
    // The refresh every repaint of the parent sends (and a child's repaint
    // repaints the parent beneath it) never throws away a number being
    // typed: the field takes the stored value again once the entry ends.
    if (!edited_) Refresh();
  }
  return 0;
}

void CNumericEdit::on_focus(bool gained) {
  if (gained) return;
  if (edited_) Commit(13);
  click_selected_ = false;
  select_all();
}

void CNumericEdit::show_menu() {
  std::vector<ui::MenuItem> items;
  bool selected = has_selection();
  items.push_back({kNumUndo, "Undo", false, can_undo()});
  items.push_back({0, "", false, true, true});
  if (widget_state().ombel) {
    items.push_back({120, "User Profiles", false, true});
    items.push_back({121, "Add to profile", false, true});
    items.push_back({122, "Set in profile", false, true});
    items.push_back({123, "Remove from Profile", false, true});
    items.push_back({0, "", false, true, true});
  }
  if (store_action_ != nullptr) items.push_back({kNumStore, store_text_, false, true});
  if (middle_action_ != nullptr) items.push_back({kNumMiddle, middle_text_, false, true});
  items.push_back({kNumCut, "Cut", false, selected});
  items.push_back({kNumCopy, "Copy", false, selected});
  items.push_back({kNumPaste, "Paste", false, ui::clipboard_text().has_value()});
  items.push_back({kNumDelete, "Delete", false, selected});
  items.push_back({0, "", false, true, true});
  items.push_back({kNumSelectAll, "Select All", false, !all_selected()});
  ui::Size s = client_size();
  // Opens at the field's top right corner; a result of 0 means nothing was chosen.
  int cmd = ui::track_popup_menu(this, to_screen(ui::Point{s.width, 0}), "", items, menu_mouse_watch());
  if (cmd != 0) on_command(cmd);
}

void CNumericEdit::on_command(int cmd) {
  switch (cmd) {
    case kNumUndo:
      edited_ = true;
      undo();
      break;
    case kNumStore:
      edited_ = true;
      if (store_action_ != nullptr) store_action_(this, store_value_);
      Refresh();
      break;
    case kNumMiddle:
      edited_ = true;
      if (middle_action_ != nullptr) middle_action_(this, middle_value_);
      Refresh();
      break;
    case kNumCut:
      edited_ = true;
      cut();
      break;
    case kNumCopy: copy(); break;
    case kNumPaste:
      edited_ = true;
      paste();
      break;
    case kNumDelete:
      edited_ = true;
      // Clears the whole field, not just the selected part, and the empty text then counts as an
      // entry.
      select_all();
      insert("");
      break;
    case kNumSelectAll: select_all(); break;
    default: break;  // the profile entries do nothing
  }
}

// Lets a later Create build a new window instead of trying to move one that is gone.
void CNumericEdit::on_destroy() { created_ = false; }

}  // namespace tavix::widgets
