#include "operator/widgets/link_label.h"

#include "common/log.h"
#include "platform/ui/desktop.h"

namespace tavix::widgets {

int grad_fade_length(int x1, int x2) {
  constexpr int kFade = 20;
  return x2 < x1 + 2 * kFade ? (x2 - x1) / 2 : kFade;
}

CGradLine::CGradLine()
    : stops{ui::argb(255, 207, 206, 211), ui::argb(255, 131, 131, 131), ui::argb(255, 255, 255, 255)} {}

void CGradLine::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  const int x1 = 0;
  const int x2 = s.width;
  const int f = grad_fade_length(x1, x2);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const int y = static_cast<int>(i);
    const ui::Argb c = stops[i];
    const ui::Argb clear = ui::with_alpha(c, 0);
    // Fade in, solid middle, fade out; the middle is empty when the fades
    // meet (a line narrower than two fades).
    if (f > 0) p.gradient_hline(x1, x1 + f, y, clear, c);
    if (x2 - f > x1 + f) p.gradient_hline(x1 + f + 1, x2 - f - 1, y, c, c);
    if (f > 0) p.gradient_hline(x2 - f, x2, y, c, clear);
  }
}

void CLabelEx::SetTextColor(ui::Colour colour) {
  set_text_colour(colour);
  invalidate();
  update_now();
}

void CLabelEx::SetFontUnderline(bool underline) {
  ui::Font f = font();
  f.underline = underline;
  set_font(f);
  invalidate();
}

void CLabelEx::SetLink(bool link, bool email) {
  link_ = link;
  email_ = email;
  set_hand_cursor(link);
}

void CLabelEx::on_mouse(const ui::MouseEvent& e) {
  if (!link_ || e.action != ui::MouseAction::Press || e.button != ui::MouseButton::Left) return;
  const std::string address = email_ ? "mailto:" + text() : text();
  if (!ui::open_with_desktop(address)) log_info("Unable to open %s\n", address.c_str());
  e.consumed = true;
}

}  // namespace tavix::widgets
