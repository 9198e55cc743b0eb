#pragma once

// What the speed-profile and the targets plots share while the mouse drags
// a bezier tangent handle: the rubber band of the handle (and of the
// opposite handle that follows it), the turn check and the click-or-drag
// test of the release.

#include "operator/editing/graphs/plot_bitmap.h"
#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"

namespace tavix::graphs {

// The handle drag's band, in plot pixels.
struct HandleBand {
  ui::Point knot{0, 0};
  ui::Point handle{0, 0};  // the dragged handle where the press found it
  // The opposite handle sits at knot + (knot - handle) * ratio; 0 when the
  // handle lies on its knot.
  double opposite_ratio = 0;
  ui::Point at{0, 0};  // where the band was drawn last
  bool shown = false;

  // A new drag: the knot and both handles where they stand.
  void begin(ui::Point knot_at, ui::Point handle_at, ui::Point opposite_at);
  // Erases the band drawn last (when shown) and, unless `erase_only`,
  // draws it to `to`.
  void move(ui::Painter& p, ui::Point to, bool erase_only);
  // True when the handle at `now` turns further about the knot than the
  // angle whose cosine is `least_cosine`, from where the press found it.
  bool turns_past(ui::Point now, double least_cosine) const;
};

// True when a release at (x, y) lies more than two pixels from the press
// across or down: a drag, not a click.
bool dragged_from(ui::Point press, int x, int y);

}  // namespace tavix::graphs
