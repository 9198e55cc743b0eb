#pragma once
// Highlight and shadow shades of a face colour, for 3-D edges.

#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"

namespace tavix::widgets {

// Each channel doubled, 128 and above becoming 255; top byte 0.
ui::Colour LighterColour(ui::Colour c);
// Each channel halved; top byte 0.
ui::Colour DarkerColour(ui::Colour c);

// Paints `r` as a raised face (sunken when `pressed`): edges `edge` pixels
// wide in the lighter and darker shades of `face`, the face inside.
void draw_3d_face(ui::Painter& p, const ui::Rect& r, ui::Colour face, bool pressed, int edge);

}  // namespace tavix::widgets
