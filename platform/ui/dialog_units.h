#pragma once
// Dialog units: the measure of window templates that are laid out in the
// font they show, so their texts fit whatever font the desktop gives. One
// unit across is a quarter of the font's average character width, one unit
// down an eighth of its height.

#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"

namespace tavix::ui {

// The font controls show their texts in when none is set on them.
Font control_font();
// A font's base units: its average character width and its height, in pixels.
Size dialog_base_units(const Font& font);
// A template rectangle (x, y, width, height in dialog units of `font`) in pixels.
Rect dialog_units(const Font& font, int x, int y, int width, int height);

}  // namespace tavix::ui
