#pragma once

// A graph plot draws into a bitmap of its own and puts that on the screen;
// rubber bands and markers are inverted onto the bitmap between two full
// drawings, so that a mark drawn twice is gone again.

#include <algorithm>

#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"

namespace tavix::graphs {

// Runs `mark` with a painter on `image` that inverts what it draws: black
// one-pixel pen, no fill.
template <typename F>
void invert_onto(ui::Image& image, F&& mark) {
  ui::Painter p(image);
  p.set_invert(true);
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
  p.set_brush(ui::Brush{0, true});
  mark(p);
}

// A plot's paint: the bitmap drawn again by `draw` (into a new white bitmap
// when the plot's size changed) unless only inverted marks changed since
// the last paint, then put on `p`. True when it was drawn again, so that
// the plot forgets the marks it had shown.
template <typename F>
bool paint_bitmap(ui::Painter& p, ui::Size client, ui::Image& image, bool& overlay_only, F&& draw) {
  const int w = std::max(client.width, 1), h = std::max(client.height, 1);
  const bool again = !overlay_only || image.width() != w || image.height() != h;
  if (again) {
    if (image.width() != w || image.height() != h) image = ui::Image(w, h, ui::rgb(255, 255, 255));
    ui::Painter bp(image);
    draw(bp);
  }
  overlay_only = false;
  p.draw_image(ui::Point{0, 0}, image);
  return again;
}

}  // namespace tavix::graphs
