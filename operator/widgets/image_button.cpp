#include "operator/widgets/image_button.h"

#include "operator/widgets/panel_images.h"

namespace tavix::widgets {

ui::Font panel_caption_font(const std::string& text, int width, int height, int weight) {
  ui::Font f;
  f.face = "Arial";
  f.weight = weight;
  // The caption keeps to one line inside the button: a long name is drawn
  // smaller rather than cut.
  constexpr int kSmallest = 8;
  ui::Image scratch(1, 1, 0);
  ui::Painter p(scratch);
  for (f.pixel_height = height; f.pixel_height > kSmallest; --f.pixel_height) {
    p.set_font(f);
    if (p.text_extent(text).width <= width - 4) break;
  }
  return f;
}

void paint_panel_face(ui::Painter& p, ui::Size size, int id, const std::string& text, ui::Colour colour,
                      const ui::Font& font) {
  const ui::Image& bitmap = panel_bitmap(id);
  // A bitmap may be smaller than its control: the panel's ground shows
  // around it; a missing one leaves a grey face.
  p.fill_rect(ui::Rect{0, 0, size.width, size.height}, bitmap.empty() ? ui::rgb(128, 128, 128) : ui::rgb(90, 90, 90));
  if (!bitmap.empty()) p.draw_image(ui::Point{0, 0}, bitmap);
  if (text.empty()) return;
  p.set_font(font);
  p.set_text_colour(colour);
  p.text(ui::Rect{0, 0, size.width, size.height}, text, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

CTavixImageButton::~CTavixImageButton() { let_go(false); }

bool CTavixImageButton::Create(ui::Window* parent, const ui::Rect& rect, int id) {
  if (!create(parent, rect, id)) return false;
  set_focusable(true);
  set_opaque_paint(true);
  fit_caption();
  show();
  return true;
}

void CTavixImageButton::fit_caption() {
  if (!created()) return;
  set_font(panel_caption_font(text_, client_size().width, font_height_, font_weight_));
}

void CTavixImageButton::SetImages(int image, int pressed_image) {
  image_ = image;
  pressed_image_ = pressed_image;
  if (pressed_image_ == -1) pressed_ = false;
  invalidate();
}

void CTavixImageButton::SetTextColour(ui::Colour c) {
  text_colour_ = c;
  invalidate();
}

void CTavixImageButton::SetText(const std::string& text) {
  text_ = text;
  set_text(text);  // what measures texts sees the caption drawn, in its font
  fit_caption();
  invalidate();
}

void CTavixImageButton::SetFont(int height, int weight) {
  font_height_ = height;
  font_weight_ = weight;
  fit_caption();
  invalidate();
}

void CTavixImageButton::Place(const ui::Rect& rect, ui::Window* parent, int image, const std::string& text,
                              ui::Colour colour) {
  if (placed_) {
    move(rect);
    invalidate();
    return;
  }
  if (!Create(parent, rect, 0)) return;
  SetImages(image, -1);
  SetTextColour(colour);
  SetText(text);
  placed_ = true;
}

void CTavixImageButton::on_paint(ui::Painter& p) {
  const int id = pressed_ && pressed_image_ != -1 ? pressed_image_ : image_;
  paint_panel_face(p, client_size(), id, text_, text_colour_, font());
}

void CTavixImageButton::let_go(bool click) {
  if (held_ == ui::MouseButton::None) return;
  const ui::MouseButton b = held_;
  held_ = ui::MouseButton::None;
  // A release ends the hold's wait, whichever button held.
  if (created()) kill_timer(kHoldTimerId);
  if (pressed_image_ != -1) pressed_ = false;
  if (b == ui::MouseButton::Left) {
    if (on_release_) on_release_();
  } else if (on_right_release_) {
    on_right_release_();
  }
  if (!created()) return;
  invalidate();
  if (click && b == ui::MouseButton::Left) {
    if (ui::Window* owner = parent(); owner != nullptr) owner->send_command(id());
  }
}

void CTavixImageButton::Release() { let_go(false); }

void CTavixImageButton::on_mouse(const ui::MouseEvent& e) {
  const ui::Size s = client_size();
  const bool inside = e.pos.x >= 0 && e.pos.y >= 0 && e.pos.x < s.width && e.pos.y < s.height;
  switch (e.action) {
    case ui::MouseAction::Press:
    case ui::MouseAction::DoubleClick: {
      if (e.button != ui::MouseButton::Left && e.button != ui::MouseButton::Right) return;
      let_go(false);  // one hold at a time
      set_focus();
      held_ = e.button;
      set_timer(kHoldTimerId, kHoldMs);
      if (pressed_image_ != -1) pressed_ = true;
      if (e.button == ui::MouseButton::Left) {
        if (on_press_) on_press_();
      } else if (on_right_press_) {
        on_right_press_();
      }
      invalidate();
      e.consumed = true;
      return;
    }
    case ui::MouseAction::Release:
      if (e.button == held_) let_go(inside);
      e.consumed = true;
      return;
    case ui::MouseAction::Move:
      // The pointer stays with the button while it is held: leaving shows
      // as a move outside it.
      if (held() && !inside) let_go(false);
      return;
    case ui::MouseAction::Leave:
      let_go(false);
      return;
  }
}

void CTavixImageButton::on_timer(int timer_id) {
  if (timer_id != kHoldTimerId) return;
  kill_timer(kHoldTimerId);
  if (on_hold_) on_hold_(id());
}

void CTavixImageButton::on_focus(bool gained) {
  if (!gained) let_go(false);
}

void CTavixImageButton::on_destroy() { let_go(false); }

}  // namespace tavix::widgets
