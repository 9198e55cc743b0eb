/*
 * Draws and runs a static text and a push button whose colours come from the dialog they sit on.
 * Each Create copies the dialog's back colour before the window is made, and each on_paint reads
 * the shared tavix_colour flag afresh, so a scheme change shows at the next repaint. A reset click
 * on the text clears arrays owned by the caller; a click on the button ends as a command sent to
 * its parent.
 */
#include "operator/widgets/coloured_controls.h"

#include "common/blank.h"
#include "operator/widgets/colours.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

namespace {
constexpr unsigned kTextFlagsMask = ui::kAlignCentre | ui::kAlignRight | ui::kAlignVCentre | ui::kAlignBottom |
                                    ui::kSingleLine;
}

void CFStatic::make(const std::string& text, unsigned style, const ui::Rect& rect, ui::Window* parent, int id) {
  text_ = text;
  style_ = style;
  text_colour_ = 0;
  // A failed creation leaves created_ false, so a later CreateOrMove tries again.
  if (!create(parent, rect, id, text)) return;
  set_font(window_metrics().dialog_font);
  show();
  created_ = true;
}

void CFStatic::Create(const std::string& text, unsigned style, const ui::Rect& rect, CDialogWindow& dialog, int id) {
  back_ = dialog.back_colour();
  make(text, style, rect, &dialog, id);
}

void CFStatic::CreatePlain(const std::string& text, unsigned style, const ui::Rect& rect, ui::Window* parent, int id) {
  back_ = widget_state().tavix_colour ? ui::rgb(196, 0, 0) : ui::button_face_colour();
  make(text, style, rect, parent, id);
}

void CFStatic::CreateOrMove(const std::string& text, unsigned style, const ui::Rect& rect, ui::Window* parent) {
  // on_destroy clears created_, so a text whose window has gone is made anew, not moved.
  if (created_ && created()) {
    move(rect);
    return;
  }
  back_ = ui::button_face_colour();
  make(text, style, rect, parent, 0xFFFF);
}

void CFStatic::SetText(const std::string& text) {
  text_ = text;
  // In the coloured scheme only text_ changes, which on_paint draws; the window's own text keeps
  // its old value.
  if (!widget_state().tavix_colour) set_text(text);
  invalidate();
}

// The arrays are borrowed: each non-null one needs `count` entries and must stay alive as long as
// reset clicks can arrive.
void CFStatic::SetResetValues(int count, float* floats, int* ints1, int* ints2) {
  reset_count_ = count;
  reset_floats_ = floats;
  reset_ints1_ = ints1;
  reset_ints2_ = ints2;
}

void CFStatic::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  ui::Rect r{0, 0, s.width, s.height};
  p.set_font(window_metrics().dialog_font);
  bool colours = widget_state().tavix_colour || (back_ != kNoColour && text_colour_ != kNoColour);
  if (colours) {
    p.set_text_colour(text_colour_);
    p.fill_rect(r, back_);
  }
  p.text(r, text_, style_ & kTextFlagsMask);
}

void CFStatic::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Release) return;
  bool reset = e.button == ui::MouseButton::Middle ||
               (e.button == ui::MouseButton::Left && (e.modifiers & ui::kModControl) != 0);
  if (!reset || reset_count_ <= 0) return;
  for (int i = 0; i < reset_count_; ++i) {
    if (reset_ints1_ != nullptr) reset_ints1_[i] = 0;
    if (reset_ints2_ != nullptr) reset_ints2_[i] = 0;
    if (reset_floats_ != nullptr) reset_floats_[i] = blank_float();
  }
  if (ui::Window* p = parent()) p->invalidate();
}

void CFButton::Create(const std::string& label, const ui::Rect& rect, CDialogWindow& dialog, int command) {
  face_ = dialog.back_colour();
  label_ = label;
  if (!create(&dialog, rect, command, label)) return;
  set_focusable(true);
  set_font(window_metrics().dialog_font);
  show();
}

void CFButton::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  ui::Rect r{0, 0, s.width, s.height};
  ui::Colour face = widget_state().tavix_colour ? face_ : ui::button_face_colour();
  ui::Colour light = LighterColour(face), dark = DarkerColour(face);
  // Three overlapping fills leave one-pixel edges, so their order matters: on a 60 x 20 button the
  // first shows only at column 59 and row 19, the second only at column 0 and row 0.
  p.fill_rect(r, pressed_ ? light : dark);
  p.fill_rect(ui::Rect{0, 0, s.width - 1, s.height - 1}, pressed_ ? dark : light);
  p.fill_rect(ui::Rect{1, 1, s.width - 1, s.height - 1}, face);
  p.set_font(window_metrics().dialog_font);
  p.set_text_colour(widget_state().tavix_colour ? text_colour_ : ui::rgb(0, 0, 0));
  // Moving the whole rectangle by 2 shifts the centred label down and right while pressed.
  ui::Rect t = pressed_ ? ui::Rect{2, 2, s.width + 2, s.height + 2} : r;
  p.text(t, label_, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

void CFButton::on_mouse(const ui::MouseEvent& e) {
  if (e.button != ui::MouseButton::Left) return;
  if (e.action == ui::MouseAction::Press) {
    pressed_ = true;
    invalidate();
  } else if (e.action == ui::MouseAction::Release) {
    bool was = pressed_;
    pressed_ = false;
    invalidate();
    ui::Size s = client_size();
    bool inside = e.pos.x >= 0 && e.pos.x < s.width && e.pos.y >= 0 && e.pos.y < s.height;
    // The press must have begun on this button, and letting go outside cancels it; the right and
    // bottom limits are exclusive.
    if (was && inside && enabled()) {
      if (ui::Window* p = parent()) p->send_command(id());
    }
  }
}

}  // namespace tavix::widgets
