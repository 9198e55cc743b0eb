/*
 * Tracks one handle drag: begin fixes the knot and ratio, move redraws the band from them, and
 * turns_past measures from the press position, which move leaves unchanged.
 */
#include "operator/editing/graphs/handle_band.h"

#include <cmath>
#include <cstdlib>

namespace tavix::graphs {

void HandleBand::begin(ui::Point knot_at, ui::Point handle_at, ui::Point opposite_at) {
  knot = knot_at;
  handle = handle_at;
  // One axis is enough with the handles in line through the knot; y serves when x would divide by
  // zero. Knot x 50, handle 70, opposite 40 give 10 / 20 = 0.5.
  opposite_ratio = handle.x != knot.x ? static_cast<double>(knot.x - opposite_at.x) / (handle.x - knot.x)
                   : handle.y != knot.y ? static_cast<double>(knot.y - opposite_at.y) / (handle.y - knot.y)
                                        : 0.0;
}

void HandleBand::move(ui::Painter& p, ui::Point to, bool erase_only) {
  const ui::Point k = knot;
  const auto draw = [&](ui::Point n) {
    const ui::Point o{k.x + static_cast<int>((k.x - n.x) * opposite_ratio),
                      k.y + static_cast<int>((k.y - n.y) * opposite_ratio)};
    p.line(k, n);
    p.ellipse(ui::Rect{n.x - 2, n.y - 2, n.x + 2, n.y + 2});
    if (opposite_ratio != 0) {
      p.line(k, o);
      p.ellipse(ui::Rect{o.x - 2, o.y - 2, o.x + 2, o.y + 2});
    }
  };
  // On an inverting painter a second identical draw erases the first, so knot and ratio must not
  // change while the band is shown.
  if (shown) draw(at);
  if (!erase_only) draw(to);
  at = to;
  shown = !erase_only;
}

bool HandleBand::turns_past(ui::Point now, double least_cosine) const {
  // The law of cosines over the triangle knot, press handle, mouse.
  const double nk = std::hypot(now.x - knot.x, now.y - knot.y);
  const double ok = std::hypot(handle.x - knot.x, handle.y - knot.y);
  const double no = std::hypot(now.x - handle.x, now.y - handle.y);
  // A smaller cosine is a wider turn: from (10, 0) about the origin, (10, 10) gives 0.71, past a
  // limit of 0.8. A point on the knot has no angle and yields false.
  return nk > 0 && ok > 0 && (nk * nk + ok * ok - no * no) / (2 * nk * ok) < least_cosine;
}

bool dragged_from(ui::Point press, int x, int y) { return std::abs(x - press.x) > 2 || std::abs(y - press.y) > 2; }

}  // namespace tavix::graphs
