#include "operator/widgets/num_but.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/blank.h"
#include "common/log.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/number_entry.h"
#include "operator/widgets/spin_ctrl.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

CNumBut::CNumBut() : back_colour_(widget_state().current_back_colour) {}
CNumBut::~CNumBut() = default;

void CNumBut::SetFormat(int digits, int decimals) {
  digits_ = digits;
  decimals_ = decimals;
  char buf[20];
  int dd = std::clamp(digits + decimals, 0, 99);
  if (number_type_ == kNumReal) std::snprintf(buf, sizeof buf, "%%%d.%df", dd, std::clamp(decimals, 0, 30));
  else if (number_type_ == kNumInteger) std::snprintf(buf, sizeof buf, "%%%dd", std::clamp(digits, 0, 99));
  else std::snprintf(buf, sizeof buf, "0x%%0%dx", std::clamp(digits, 0, 16));  // hexadecimal digits
  format_ = buf;
}

void CNumBut::CreateFromField(const ui::Rect& rect, ui::Window* parent, int id, NumericDesc* d, bool spin) {
  if (d == nullptr) return;
  const WindowMetrics& m = window_metrics();
  ui::Rect field = rect;
  if (int edge = place_field_label(label_, parent, *d, rect, true); edge >= 0) field.left = edge + 1;
  bool with_spin = spin && d->number_type != kNumReal;
  if (with_spin) field.right -= 2 * m.row_height;
  if (created()) {
    move(field);
    if (spin_ && spin_->created()) spin_->move(ui::Rect{field.right, rect.top, rect.right, rect.bottom});
    return;
  }
  desc_ = d;
  value_ = d->value;
  read_only_ = d->read_only;
  number_type_ = d->number_type;
  allow_negative_ = d->allow_negative;
  has_maximum_ = d->has_maximum;
  has_minimum_ = d->has_minimum;
  active_at_run_time_ = d->active_at_run_time;
  back_colour_ = widget_state().current_back_colour;
  SetFormat(d->digits, d->decimals);
  if (!create(parent, field, id, "NumBut")) return;
  set_focusable(true);
  set_text_entry(true);
  set_font(m.dialog_font);
  show();
  if (with_spin) {
    if (!spin_) spin_ = std::make_unique<CIntSpinCtrl>();
    if (spin_->create(parent, ui::Rect{field.right, rect.top, rect.right, rect.bottom}, 0)) spin_->show();
    spin_->BindNumBut(this);
  }
}

EntryRules CNumBut::rules() const {
  EntryRules r;
  r.digits = digits_;
  r.decimals = decimals_;
  r.allow_negative = allow_negative_ != 0;
  r.real = !integer();
  r.highest_digit = highest_digit_;
  return r;
}

float CNumBut::current() const {
  if (value_.real != nullptr) return *value_.real;
  if (value_.integer != nullptr) return static_cast<float>(*value_.integer);
  return 0;
}

void CNumBut::store(float v) {
  if (value_.real != nullptr) *value_.real = v;
  else if (value_.integer != nullptr) *value_.integer = static_cast<int>(std::trunc(v));
}

std::string CNumBut::value_text() const {
  if (value_.empty()) return {};
  float v = current();
  if (!integer() && is_blank_value(v)) return {};
  return format_value(format_, integer(), v);
}

std::string CNumBut::shown_text() const {
  if (buffer_.editing() || shows_refused_digit_) return buffer_.text();
  return value_text();
}

int CNumBut::CheckRange(float v) {
  static const NumericDesc kNoLimits{};
  auto refusal = range_refusal(desc_ != nullptr ? *desc_ : kNoLimits, integer(), v, format_);
  if (!refusal) return 1;
  show_input_error(this, *refusal);
  return 0;
}

void CNumBut::deliver(int c, float v) {
  bool accepted = true;
  if (is_operator_key(c)) {
    auto combined = apply_operator(c, integer(), current(), v);
    if (!combined) {
      // A division by zero is refused like an out-of-range number.
      show_input_error(this, out_of_range_text(integer(), v));
      accepted = false;
    } else {
      v = *combined;
    }
  }
  if (accepted && CheckRange(v) != 0) {
    if (value_.empty()) log_level(0, "Null m_pvalue in NumBut On Char\n");
    else store(v);
  } else {
    accepted = false;
  }
  set_text(value_text());
  invalidate();
  // A refused number reaches no callback.
  if (!accepted) return;
  if (change_ != nullptr) change_(current());
  if (indexed_change_ != nullptr) indexed_change_(value_index_, current());
  if (notify_ != nullptr) {
    notify_->send_message(kMsgRefresh, 0, 0);
    notify_->invalidate();
  }
}

void CNumBut::type(int c) {
  log_level(8, "NumBut get char press %d - %c \n", c, static_cast<char>(c));
  if ((widget_state().run_active != 0 && active_at_run_time_ != 1) || read_only_ != 0) return;
  float v = 0;
  shows_refused_digit_ = false;
  KeyBuffer::Result r = buffer_.feed(c, rules(), current(), &v);
  if (r == KeyBuffer::kRefused) shows_refused_digit_ = true;
  if (r != KeyBuffer::kValue) {
    if (r != KeyBuffer::kNothing) invalidate();
    return;
  }
  deliver(c, v);
}

void CNumBut::Step(std::int16_t step) {
  if (!integer() || value_.empty()) return;
  float next = current() + step;
  if (step > 0 && has_maximum_ != 0 && desc_ != nullptr && next > desc_->maximum) next = std::trunc(desc_->maximum);
  if (step <= 0 && has_minimum_ != 0 && desc_ != nullptr && next < desc_->minimum) next = std::trunc(desc_->minimum);
  store(next);
  invalidate();
  if (change_ != nullptr) change_(current());
  if (notify_ != nullptr) notify_->invalidate();
}

void CNumBut::on_paint(ui::Painter& p) {
  if (!integer() && value_source_ != nullptr && !value_.empty()) store(value_source_(value_index_));
  if (!buffer_.editing()) set_text(value_text());
  ui::Size s = client_size();
  ui::Rect r{0, 0, s.width, s.height};
  ui::Colour back = widget_state().tavix_colour ? back_colour_
                    : read_only_ != 0           ? ui::button_face_colour()
                                                : ui::rgb(255, 255, 255);
  if (focused_) {
    p.fill_rect(r, ui::rgb(0, 0, 0));
    r = ui::Rect{2, 2, s.width - 2, s.height - 2};
  }
  p.fill_rect(r, back);
  p.set_font(window_metrics().dialog_font);
  p.set_text_colour(text_colour_);
  std::string t = shown_text();
  p.text(r, t, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  if (focused_ && read_only_ == 0) {
    // The caret after the text.
    int x = (s.width + p.text_extent(t).width) / 2;
    p.fill_rect(ui::Rect{x, 4, x + 2, std::min(16, s.height)}, ui::rgb(0, 0, 0));
  }
}

void CNumBut::on_key(const ui::KeyEvent& e) {
  e.consumed = true;
  if (!e.down) {
    if (key_up_ != nullptr) key_up_(e.key, 1, static_cast<int>(e.scan_flags), key_up_value_);
    return;
  }
  int c = TranslateKey(e);
  log_level(10, "CNumBut key press: %d - sendchar %d  nFlags %04x\n", e.key, c, e.scan_flags);
  if (c != 0) type(c);
  navigate_by_char(*this, c);
}

void CNumBut::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press) return;
  if (e.button == ui::MouseButton::Left) {
    set_focus();
  } else if (e.button == ui::MouseButton::Right) {
    if (right_press_ != nullptr) right_press_(this, right_value_);
    invalidate();
  } else if (e.button == ui::MouseButton::Middle) {
    if (middle_press_ != nullptr) middle_press_(this, middle_value_);
    invalidate();
  }
}

void CNumBut::on_focus(bool gained) {
  if (!gained && buffer_.editing()) {
    float v = 0;
    if (buffer_.complete(rules(), &v) == KeyBuffer::kValue) deliver(13, v);
  }
  focused_ = gained;
  invalidate();
}

std::intptr_t CNumBut::on_message(int, std::intptr_t, std::intptr_t) { return 0; }  // refresh is swallowed

void CNumBut::on_destroy() {
  buffer_.reset();
  focused_ = false;
}

}  // namespace tavix::widgets
