#include "operator/widgets/push_button.h"

#include "operator/widgets/colours.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

void CPushButton::make(const ui::Rect& rect, ui::Window* parent, int id, bool move_only, bool tab_stop) {
  if (move_only || created_) {
    move(rect);
    invalidate();
    return;
  }
  if (!create(parent, rect, id)) return;
  set_focusable(tab_stop);
  show();
  created_ = true;
}

void CPushButton::Create(const std::string& label, const ui::Rect& rect, ui::Window* parent, int id, bool move_only) {
  text_colour_ = 0;
  make(rect, parent, id, move_only, true);
  set_font(window_metrics().dialog_font);
  SetLabel(label);
}

void CPushButton::CreateInDialog(const std::string& label, const ui::Rect& rect, CDialogWindow& dialog,
                                 bool move_only) {
  Create(label, rect, &dialog, 0, move_only);
}

void CPushButton::CreateBitmap(const ui::Rect& rect, const ui::Image& bitmap, ui::Window* parent, int id,
                               bool move_only) {
  if (bitmap_.empty()) bitmap_ = bitmap;  // loaded once
  make(rect, parent, id, move_only, false);
}

void CPushButton::CreateBitmapToggle(const ui::Rect& rect, const ui::Image& bitmap, ui::Window* parent, int& flag,
                                     bool move_only) {
  CreateBitmap(rect, bitmap, parent, 0, move_only);
  toggles_ = true;
  bound_flag_ = &flag;
}

void CPushButton::SetHelp(const std::string& text, CDialogWindow& dialog) {
  dialog.tool_tip().AddControlTip(*this, text);
}

void CPushButton::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  ui::Rect r{0, 0, s.width, s.height};
  ui::Colour face = face_ != 0 ? face_ : ui::button_face_colour();
  if (disabled_ || flat_) p.fill_rect(r, face);
  else draw_3d_face(p, r, face, pressed_, 2);
  if (!bitmap_.empty()) {
    p.draw_image(ui::Point{(s.width - bitmap_.width()) / 2, (s.height - bitmap_.height()) / 2}, bitmap_);
    return;
  }
  p.set_font(window_metrics().dialog_font);
  p.set_text_colour(disabled_ ? DarkerColour(face) : inactive_ ? ui::rgb(128, 128, 128) : text_colour_);
  ui::Rect t = pressed_ && !disabled_ ? ui::Rect{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1} : r;
  p.text(t, label_, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  if (has_focus()) {
    p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1, ui::PenStyle::Dot});
    p.set_brush(ui::Brush{face, true});
    p.rectangle(ui::Rect{3, 3, s.width - 3, s.height - 3});
  }
}

void CPushButton::on_mouse(const ui::MouseEvent& e) {
  ui::Size s = client_size();
  bool inside = e.pos.x >= 0 && e.pos.x <= s.width && e.pos.y >= 0 && e.pos.y <= s.height;
  switch (e.action) {
    case ui::MouseAction::Press:
      if (e.button == ui::MouseButton::Left) {
        if (!disabled_) {
          if (left_press_ != nullptr) left_press_(this, left_press_value_);
          pressed_ = true;
        }
      } else if (e.button == ui::MouseButton::Right) {
        if (right_press_ != nullptr) right_press_(this, right_press_value_);
      } else if (e.button == ui::MouseButton::Middle) {
        if (middle_press_ != nullptr) middle_press_(this, middle_press_value_);
      }
      invalidate();
      break;
    case ui::MouseAction::Release:
      // A click may take its button away (a display switch rebuilds the bar
      // that holds it): the button is redrawn first, and after its callback
      // nothing of it is touched.
      invalidate();
      if (e.button == ui::MouseButton::Left) {
        pressed_ = false;
        int* const flag = toggles_ ? bound_flag_ : nullptr;
        if (!disabled_ && inside) {
          if ((e.modifiers & ui::kModShift) != 0 && shift_click_ != nullptr) shift_click_(this, click_value_);
          else if (click_ != nullptr) click_(this, click_value_);
        }
        if (flag != nullptr) *flag = *flag == 0 ? 1 : 0;
      } else if (e.button == ui::MouseButton::Right) {
        if (right_release_ != nullptr) right_release_(this, right_release_value_);
      }
      break;
    case ui::MouseAction::DoubleClick:
      e.consumed = true;  // a double click does nothing
      break;
    case ui::MouseAction::Leave:
      if (mouse_leave_ != nullptr) mouse_leave_(this, mouse_leave_value_);
      break;
    default:
      break;
  }
}

void CPushButton::Press() {
  ui::MouseEvent release;
  release.action = ui::MouseAction::Release;
  release.button = ui::MouseButton::Left;
  release.pos = ui::Point{0, 0};
  on_mouse(release);
}

void CPushButton::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  e.consumed = true;
  navigate_by_char(*this, TranslateKey(e));
}

void CPushButton::on_focus(bool) { invalidate(); }

std::intptr_t CPushButton::on_message(int, std::intptr_t, std::intptr_t) { return 0; }  // refresh is swallowed

void CPushButton::on_destroy() { created_ = false; }

}  // namespace tavix::widgets
