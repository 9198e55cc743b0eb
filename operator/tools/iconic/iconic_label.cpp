/*
 * Paints a single text and lets typed keys change it through a callback. The setters and the key
 * handler only store values; on_paint turns them into pixels when the window is next drawn. A left
 * click asks for the focus, and on_focus then switches the background.
 */
#include "operator/tools/iconic/iconic_label.h"

namespace tavix::iconic {

namespace {

std::string cut(const std::string& s) { return s.size() > kLabelMaxText ? s.substr(0, kLabelMaxText) : s; }

}  // namespace

bool CIconicGdiLabel::Create(ui::Window* parent, const ui::Rect& rect, int id) {
  if (!create(parent, rect, id)) return false;
  set_focusable(true);
  show();
  return true;
}

void CIconicGdiLabel::SetText(const std::string& text) {
  text_ = cut(text);
  invalidate();
}

void CIconicGdiLabel::SetFont(const std::string& face, int points, int style) {
  face_ = face;
  points_ = points;
  style_ = style;
}

void CIconicGdiLabel::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  const ui::Rect r{0, 0, s.width, s.height - bottom_inset_};
  // An inset as tall as the window leaves nothing to paint: height 20 with inset 20 gives bottom
  // 0.
  if (r.bottom <= 0) return;
  p.fill_rect(r, focused_ ? focus_back_ : back_);
  p.set_font(ui::font_from_points(face_, points_, (style_ & 1) != 0 ? 700 : 400));
  p.set_text_colour(text_colour_);
  unsigned flags = align_ == 0 ? ui::kAlignLeft : align_ == 2 ? ui::kAlignRight : ui::kAlignCentre;
  flags |= line_align_ == 0 ? ui::kAlignTop : line_align_ == 2 ? ui::kAlignBottom : ui::kAlignVCentre;
  p.text(r, text_, flags);
}

void CIconicGdiLabel::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::Press && e.button == ui::MouseButton::Left) set_focus();
}

void CIconicGdiLabel::on_focus(bool gained) {
  focused_ = gained;
  invalidate();
}

void CIconicGdiLabel::on_key(const ui::KeyEvent& e) {
  if (!e.down || !edit_) return;
  // The callback gets a copy, so a refused text leaves text_ as it was.
  std::string candidate = text_;
  if (e.key >= 'A' && e.key <= 'Z') {
    candidate += static_cast<char>(e.key);
  } else if (e.key >= '0' && e.key <= '9' && (e.modifiers & ui::kModKeypad) == 0) {
    candidate += static_cast<char>(e.key);
  } else if (e.key == ui::kKeyBack) {
    if (!candidate.empty()) candidate.pop_back();
  } else if (e.key == ui::kKeyDelete) {
    candidate.clear();
  } else {
    return;
  }
  // Set before asking, so a refused key still counts as handled, while keys outside the branches
  // above pass on untouched.
  e.consumed = true;
  if (edit_(candidate)) {
    text_ = cut(candidate);
    invalidate();
  }
}

}  // namespace tavix::iconic
