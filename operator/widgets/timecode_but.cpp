#include "operator/widgets/timecode_but.h"

#include <climits>
#include <cstdio>

#include "common/log.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/number_entry.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/menus.h"

namespace tavix::widgets {

void CTimecodeBut::make(const ui::Rect& rect, ui::Window* parent, NumericDesc* d, int* frames, int id) {
  if (d == nullptr) return;
  const WindowMetrics& m = window_metrics();
  ui::Rect field = rect;
  // The field keeps its place whatever width the label takes; one made
  // with a label share takes the rest of the row.
  if (const int edge = place_field_label(label_, parent, *d, rect, !keep_own_font_); edge >= 0) {
    field.left = keep_own_font_ ? edge + 1 : rect.right - 4 * m.row_height + 1;
  }
  if (created_ && created()) {
    move(field);
    return;
  }
  editing_ = 0;
  change_ = nullptr;
  store_action_ = nullptr;
  focused_ = false;
  frames_ = frames;
  read_only_ = d->read_only;
  control_id_ = id == -1 ? 0 : id;
  if (!create(parent, field, control_id_, "")) return;
  set_text(shown_text());
  set_focusable(true);
  set_text_entry(true);
  if (!keep_own_font_) set_font(m.dialog_font);
  show();
  created_ = true;
}

void CTimecodeBut::Create(const ui::Rect& rect, ui::Window* parent, NumericDesc* d, int* frames) {
  make(rect, parent, d, frames, 0);
}

void CTimecodeBut::CreateInDialog(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* d, int* frames) {
  make(rect, &dialog, d, frames, created_ ? control_id_ : dialog.NextControlId());
}

void CTimecodeBut::CreateWithFraction(const ui::Rect& rect, ui::Window* parent, NumericDesc* d, int* frames,
                                      float fraction) {
  if (d == nullptr) return;
  d->label_alignment = 1;
  d->text_alignment = 2;
  d->label_fraction = fraction;
  keep_own_font_ = true;
  make(rect, parent, d, frames, 0);
}

void CTimecodeBut::SetViewFormat(int form) {
  view_form_ = form;
  if (created()) set_text(shown_text());
  invalidate();
}

void CTimecodeBut::Show(bool on) {
  show(on);
  if (label_.created()) label_.show(on);
}

void CTimecodeBut::SetStoreAction(TimecodeAction cb, int value, const std::string& text) {
  store_action_ = cb;
  store_value_ = value;
  store_text_ = text;
}

void CTimecodeBut::SetMiddleAction(TimecodeAction cb, int value, const std::string& text) {
  middle_action_ = cb;
  middle_value_ = value;
  middle_text_ = text;
}

float CTimecodeBut::rate() const { return widget_state().timecode_base_fps; }

std::string CTimecodeBut::shown_text() const {
  if (editing_ != 0) return text_;
  return frames_ != nullptr ? duration_text(static_cast<float>(*frames_), rate(), view_form_) : std::string();
}

void CTimecodeBut::complete(int key) {
  chars_typed_ = 0;
  editing_ = 0;
  if (text_.size() > 25) text_.resize(25);
  TimecodeEntry entry = read_timecode_entry(text_, rate(), view_form_);
  if (!entry.ok) {
    // A field past its unit's range is refused, never wrapped.
    show_input_error(this, entry.error);
    invalidate();
    return;
  }
  int n = entry.frames;
  if (frames_ == nullptr) {
    log_level(0, "Null m_pvalue in NumBut On Char\n");
    invalidate();
    return;
  }
  long long u = *frames_;
  long long r = n;
  switch (key) {
    case '*': r = n * u; break;
    case '+': r = n + u; break;
    case '-': r = u - n; break;
    case '/':
      if (n == 0) {
        // Dividing by a typed 0 is refused; the count keeps its value.
        show_input_error(this, out_of_range_text(true, 0));
        invalidate();
        return;
      }
      r = u / n;
      break;
    default: break;
  }
  if (r > INT_MAX || r < INT_MIN) {
    show_input_error(this, "Number " + std::to_string(r) + " is out of range and has been ignored");
    invalidate();
    return;
  }
  *frames_ = static_cast<int>(r);
  text_ = duration_text(static_cast<float>(*frames_), rate(), view_form_);
  invalidate();
  if (change_ != nullptr) change_(*frames_);
}

void CTimecodeBut::type(int c) {
  if (read_only_ != 0) return;
  if (editing_ == 0 && c != 0 && c != 13 && c != 27) {
    editing_ = 1;
    chars_typed_ = 0;
    text_.clear();
    max_chars_ = view_form_entry_limit(view_form_);
  }
  if (editing_ == 0) return;
  if (c == 13) {
    complete(c);
    return;
  }
  if (chars_typed_ > 0 && is_operator_key(c)) {
    complete(c);
    return;
  }
  if (c == 27 && chars_typed_ > 0) {
    editing_ = 0;
    chars_typed_ = 0;
    invalidate();
    return;
  }
  if (c >= '0' && c <= '9' && chars_typed_ < max_chars_) {
    log_info("TC input %d count %d max %d\n", c, 0, max_chars_);
    text_ += static_cast<char>(c);
    ++chars_typed_;
    if ((chars_typed_ + 1) % 3 == 0 && chars_typed_ < 10) {
      text_ += ':';
      ++chars_typed_;
    }
  } else if (c == ':' && chars_typed_ > 0 && text_.back() != ':') {
    text_ += ':';
    ++chars_typed_;
  } else if ((c == 8 || c == 127) && chars_typed_ > 0) {
    text_.pop_back();
    if (!text_.empty() && text_.back() == ':') text_.pop_back();
    chars_typed_ = static_cast<int>(text_.size());
  }
  invalidate();
}

void CTimecodeBut::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  ui::Rect r{0, 0, s.width, s.height};
  if (focused_) {
    p.fill_rect(r, ui::rgb(0, 0, 0));
    r = ui::Rect{2, 2, s.width - 2, s.height - 2};
  }
  p.fill_rect(r, read_only_ != 0 ? ui::button_face_colour() : ui::rgb(255, 255, 255));
  if (!keep_own_font_) p.set_font(window_metrics().dialog_font);
  p.set_text_colour(ui::rgb(0, 0, 0));
  const std::string shown = shown_text();
  // The window's text is what it shows, so whatever reads it (a reader of
  // the screen, a check of the texts' fit) sees the same.
  if (text() != shown) set_text(shown);
  p.text(r, shown, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

void CTimecodeBut::on_key(const ui::KeyEvent& e) {
  e.consumed = true;
  if (!e.down) return;
  int c = TranslateKey(e);
  log_level(8, "CNumBut key press val: %d  Char:%c  - sendcharval :%d sendchar:%c nFlags %4x\n", e.key,
            static_cast<char>(e.key), c, static_cast<char>(c), e.scan_flags);
  // The typed character: digits, ':' and the edit keys.
  int ch = 0;
  if (e.key == ui::kKeyReturn) ch = 13;
  else if (e.key == ui::kKeyEscape) ch = 27;
  else if (e.key == ui::kKeyBack) ch = 8;
  else if (e.key == ui::kKeyDelete) ch = 127;
  else if (e.text.size() == 1 && static_cast<unsigned char>(e.text[0]) >= 0x20) ch = e.text[0];
  if (ch != 0) type(ch);
  if (ch == 0 || ch == 9) navigate_by_char(*this, c);
}

void CTimecodeBut::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press) return;
  if (e.button == ui::MouseButton::Left) {
    set_focus();
  } else if (e.button == ui::MouseButton::Middle) {
    on_command(kTcMiddle);
  } else if (e.button == ui::MouseButton::Right) {
    if ((e.modifiers & ui::kModShift) != 0 && store_action_ != nullptr) {
      on_command(kTcStore);
    } else if (menu_enabled_ != 0) {
      std::vector<ui::MenuItem> items;
      if (store_action_ != nullptr) items.push_back({kTcStore, store_text_.empty() ? " Right Click" : store_text_});
      if (middle_action_ != nullptr) items.push_back({kTcMiddle, middle_text_.empty() ? "Middle Click" : middle_text_});
      items.push_back({0, "", false, true, true});
      for (int f = 0; f < kViewFormCount; ++f) items.push_back({kTcFirstForm + f, view_form_name(f), f == view_form_});
      int cmd = ui::track_popup_menu(this, to_screen(e.pos), "", items, menu_mouse_watch());
      if (cmd != 0) on_command(cmd);
    } else if (store_action_ != nullptr) {
      on_command(kTcStore);
    }
  }
}

void CTimecodeBut::on_command(int cmd) {
  if (cmd == kTcStore && store_action_ != nullptr) store_action_(this, store_value_);
  else if (cmd == kTcMiddle && middle_action_ != nullptr) middle_action_(this, middle_value_);
  else if (cmd >= kTcFirstForm && cmd < kTcFirstForm + kViewFormCount) view_form_ = cmd - kTcFirstForm;
  invalidate();
}

void CTimecodeBut::on_focus(bool gained) {
  if (!gained && editing_ != 0) complete(13);
  focused_ = gained;
  invalidate();
}

void CTimecodeBut::on_destroy() { created_ = false; }

}  // namespace tavix::widgets
