/*
 * Derives edge shades from a face colour channel by channel and paints 3-D faces with them.
 */
#include "operator/widgets/colours.h"

namespace tavix::widgets {

ui::Colour LighterColour(ui::Colour c) {
  // Doubling fits 8 bits up to 127, which gives 254; black stays black.
  auto up = [](int v) { return v >= 128 ? 255 : v * 2; };
  return ui::rgb(up(ui::red_of(c)), up(ui::green_of(c)), up(ui::blue_of(c)));
}

ui::Colour DarkerColour(ui::Colour c) {
  return ui::rgb(ui::red_of(c) >> 1, ui::green_of(c) >> 1, ui::blue_of(c) >> 1);
}

void draw_3d_face(ui::Painter& p, const ui::Rect& r, ui::Colour face, bool pressed, int edge) {
  ui::Colour light = LighterColour(face), dark = DarkerColour(face);
  // Each later fill covers part of the one before, leaving only the edge strips visible.
  p.fill_rect(ui::Rect{r.left + edge, r.top + edge, r.right, r.bottom}, pressed ? light : dark);
  p.fill_rect(ui::Rect{r.left, r.top, r.right - edge, r.bottom - edge}, pressed ? dark : light);
  p.fill_rect(ui::Rect{r.left + edge, r.top + edge, r.right - edge, r.bottom - edge}, face);
}

}  // namespace tavix::widgets
