#include "operator/widgets/bound_controls.h"

#include <algorithm>
#include <cstring>

#include "operator/widgets/dialog_window.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"

namespace tavix::widgets {

// ---- CCheckBox

void CCheckBox::Create(const char* label, const ui::Rect& rect, ui::Window* parent, int* value, int id, bool) {
  const WindowMetrics& m = window_metrics();
  value_ = value;
  ui::Rect box{rect.right - m.row_height + 1, rect.top, rect.right, rect.bottom};
  if (label != nullptr) {
    ui::Rect lr{rect.left, rect.top, rect.right - m.row_height, rect.bottom};
    if (created_ && label_.created()) {
      label_.move(lr);
    } else if (label_.create(parent, lr, 0xFFFF, label)) {
      label_.set_alignment((plain_ ? ui::kAlignLeft : ui::kAlignRight) | ui::kAlignVCentre | ui::kSingleLine);
      if (!plain_) label_.set_font(m.dialog_font);
      label_.show();
    }
  }
  if (created_ && created()) {
    move(box);
    return;
  }
  if (!create(parent, box, id)) return;
  set_focusable(true);
  show();
  created_ = true;
}

void CCheckBox::CreatePlain(const char* label, const ui::Rect& rect, ui::Window* parent, int* value, int id) {
  plain_ = true;
  Create(label, rect, parent, value, id, false);
}

void CCheckBox::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  int side = std::min(s.width, s.height) - 4;
  ui::Rect r{(s.width - side) / 2, (s.height - side) / 2, (s.width + side) / 2, (s.height + side) / 2};
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
  p.set_brush(ui::Brush{ui::rgb(255, 255, 255)});
  p.rectangle(r);
  if (checked()) {
    p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 2});
    p.line(ui::Point{r.left + 2, r.top + side / 2}, ui::Point{r.left + side / 2 - 1, r.bottom - 3});
    p.line(ui::Point{r.left + side / 2 - 1, r.bottom - 3}, ui::Point{r.right - 2, r.top + 2});
  }
}

void CCheckBox::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press || e.button != ui::MouseButton::Left) return;
  e.consumed = true;
  // The window layer hands mouse input to disabled windows too: a box that
  // is switched off keeps its value.
  if (!enabled()) return;
  set_focus();
  if (value_ == nullptr) return;
  *value_ = *value_ == 0 ? 1 : 0;
  if (change_ != nullptr) change_(*value_);
  if (toggle_) toggle_(*value_);
  invalidate();
}

void CCheckBox::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  e.consumed = true;
  navigate_by_char(*this, TranslateKey(e));
}

std::intptr_t CCheckBox::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg == kMsgRefresh) invalidate();
  return 0;
}

// ---- CTextEdit

void CTextEdit::Create(const char* label, const ui::Rect& rect, ui::Window* parent, char* buffer, int id, int limit) {
  const WindowMetrics& m = window_metrics();
  ui::Rect field = rect;
  if (label != nullptr) {
    // Four rows, or what the label's text needs in the dialog font.
    const int across = std::max(4 * m.row_height, ui::measure_text(m.dialog_font, label).width + 6);
    ui::Rect lr{rect.left, rect.top, std::min(rect.left + across, rect.right - 2 * m.row_height), rect.bottom};
    field.left = lr.right;
    label_.destroy();
    if (label_.create(parent, lr, 0xFFFF, label)) {
      label_.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
      label_.set_font(m.dialog_font);
      label_.show();
    }
  }
  destroy();
  if (!create(parent, field, id, "TextEdit")) return;
  set_focusable(true);
  buffer_ = buffer;
  limit_ = limit;
  set_text(buffer != nullptr ? buffer : "");
  set_font(m.dialog_font);
  set_max_length(limit > 1 ? limit - 1 : 0);
  modified_ = false;
  show();
}

void CTextEdit::CreateInDialog(const char* label, const ui::Rect& rect, CDialogWindow& dialog, char* buffer, int id,
                               int limit) {
  Create(label, rect, &dialog, buffer, id == 0 ? dialog.NextControlId() : id, limit);
}

void CTextEdit::commit() {
  if (buffer_ != nullptr && limit_ > 0) {
    std::string t = text();
    size_t n = std::min(t.size(), static_cast<size_t>(limit_ - 1));
    std::memcpy(buffer_, t.data(), n);
    buffer_[n] = '\0';
  }
  if (commit_ != nullptr) commit_();
  modified_ = false;
}

void CTextEdit::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  if (e.key == ui::kKeyReturn) {
    commit();
  } else if (e.key == ui::kKeyEscape) {
    set_text(buffer_ != nullptr ? buffer_ : "");
    modified_ = false;
  } else if (!e.text.empty() || e.key == ui::kKeyDelete) {
    modified_ = true;
  }
}

void CTextEdit::on_focus(bool gained) {
  if (!gained && modified_) commit();
}

std::intptr_t CTextEdit::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg == kMsgRefresh) set_text(buffer_ != nullptr ? buffer_ : "");
  return 0;
}

// ---- CLabel

CLabel::CLabel() : back_(ui::button_face_colour()) {}

void CLabel::CreateWithId(const ui::Rect& rect, ui::Window* parent, const char* const* bound_text, int id) {
  if (id == -1) id = widget_state().label_counter++;
  bound_text_ = bound_text;
  if (!create(parent, rect, id, shown_text())) return;
  SetFont(window_metrics().dialog_font);
  show();
}

void CLabel::CreateWithString(const ui::Rect& rect, ui::Window* parent, const std::string* bound, int id) {
  bound_string_ = bound;
  CreateWithId(rect, parent, nullptr, id);
}

void CLabel::CreateFixed(const ui::Rect& rect, ui::Window* parent, const char* text) {
  own_ = std::string(text != nullptr ? text : "").substr(0, 64);
  CreateWithId(rect, parent, nullptr, 0);
}

void CLabel::SetFont(const ui::Font& f) {
  font_ = f;
  set_font(f);
}

std::string CLabel::shown_text() {
  if (bound_text_ != nullptr) return *bound_text_ != nullptr ? *bound_text_ : "";
  if (bound_string_ != nullptr) own_ = bound_string_->substr(0, 127);
  return own_;
}

void CLabel::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  p.set_font(font_);
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, back_);
  p.set_text_colour(text_colour_);
  p.text(ui::Rect{0, 0, s.width, s.height}, shown_text(), ui::kAlignCentre | ui::kSingleLine);
}

void CLabel::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Release) return;
  ui::MouseButton b = e.button;
  if (b == ui::MouseButton::Left && (e.modifiers & ui::kModControl) != 0) b = ui::MouseButton::Middle;
  if (b == ui::MouseButton::Left && left_ != nullptr) left_(this, left_value_);
  else if (b == ui::MouseButton::Middle && middle_ != nullptr) middle_(this, middle_value_);
  else if (b == ui::MouseButton::Right && right_ != nullptr) right_(this, right_value_);
  invalidate();
}

}  // namespace tavix::widgets
