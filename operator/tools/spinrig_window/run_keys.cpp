/*
 * Draws each run key from plain shapes and turns mouse releases into the two callbacks. Everything
 * scales from the key's size through `r`, a fifth of its shorter side. The enabled state, read on
 * each paint and each click, decides both the colours and whether a release acts.
 */
#include "operator/tools/spinrig_window/run_keys.h"

#include <algorithm>
#include <array>

#include "platform/ui/painter.h"

namespace tavix::tools {

void RunKey::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  const bool on = enabled();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, on ? ui::rgb(228, 228, 228) : ui::rgb(196, 196, 196));
  p.set_pen(ui::Pen{ui::rgb(120, 120, 120), 1});
  p.set_brush(ui::Brush{0, true});
  p.rectangle(ui::Rect{0, 0, s.width, s.height});
  const ui::Colour ink = on ? ui::rgb(30, 30, 30) : ui::rgb(130, 130, 130);
  p.set_pen(ui::Pen{ink, 2});
  p.set_brush(ui::Brush{ink, false});
  // The symbol in the middle third of the key.
  const int cx = s.width / 2, cy = s.height / 2, r = std::min(s.width, s.height) / 5;
  // The tip's side gives the direction. On a 72 pixel key the centre is 36 and `r` is 14, so Start
  // runs from a base at 22 to a tip at 50.
  auto tri = [&](int tip_x, int base_x) {
    const std::array<ui::Point, 3> pts{ui::Point{base_x, cy - r}, ui::Point{tip_x, cy}, ui::Point{base_x, cy + r}};
    p.polygon(pts);
  };
  switch (symbol) {
    case RunKeySymbol::Pause:
      // On a 72 pixel key the bars run from 22 to 32 and from 40 to 50.
      p.fill_rect(ui::Rect{cx - r, cy - r, cx - r / 3, cy + r}, ink);
      p.fill_rect(ui::Rect{cx + r / 3, cy - r, cx + r, cy + r}, ink);
      break;
    case RunKeySymbol::Start: tri(cx + r, cx - r); break;
    case RunKeySymbol::Stop: p.fill_rect(ui::Rect{cx - r, cy - r, cx + r, cy + r}, ink); break;
    case RunKeySymbol::StepBack:
      // The bar at 22 to 26 touches the tip of a triangle whose base is at 50; step forward is the
      // mirror image.
      p.fill_rect(ui::Rect{cx - r, cy - r, cx - r + r / 3, cy + r}, ink);
      tri(cx - r + r / 3, cx + r);
      break;
    case RunKeySymbol::StepForward:
      tri(cx + r - r / 3, cx - r);
      p.fill_rect(ui::Rect{cx + r - r / 3, cy - r, cx + r, cy + r}, ink);
      break;
    case RunKeySymbol::Camera:
      p.fill_rect(ui::Rect{cx - r - r / 2, cy - r + r / 3, cx + r + r / 2, cy + r}, ink);
      p.fill_rect(ui::Rect{cx - r / 2, cy - r, cx + r / 2, cy - r + r / 3}, ink);
      // The lens is painted in the enabled key's face shade, so it has to come after the body.
      p.set_brush(ui::Brush{ui::rgb(228, 228, 228), false});
      p.ellipse(ui::Rect{cx - r / 2, cy - r / 3, cx + r / 2, cy + 2 * r / 3});
      break;
    case RunKeySymbol::Robot: {
      const std::array<ui::Point, 4> arm{ui::Point{cx - r, cy + r}, ui::Point{cx - r / 2, cy - r / 3},
                                         ui::Point{cx + r / 2, cy - r}, ui::Point{cx + r, cy - r / 3}};
      // The arm needs a thicker pen than the 2 pixels set for the other symbols; the plate below
      // it is its foot.
      p.set_pen(ui::Pen{ink, 4});
      p.polyline(arm);
      p.fill_rect(ui::Rect{cx - r - r / 2, cy + r - 2, cx - r / 2, cy + r + 3}, ink);
      break;
    }
  }
}

// Presses and moves do nothing, and a disabled key ignores releases. An unset callback is skipped,
// since calling an empty `std::function` throws.
void RunKey::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Release || !enabled()) return;
  if (e.button == ui::MouseButton::Left && on_release) on_release();
  if (e.button == ui::MouseButton::Right && on_right_release) on_right_release();
}

}  // namespace tavix::tools
