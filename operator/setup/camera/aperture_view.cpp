/*
 * Draws one camera format to scale from the row copy that show_format keeps; on_paint reads dims
 * as width and height pairs, the full sensor at 0, the aperture at 2 and the inner lines at 4.
 */
#include "operator/setup/camera/aperture_view.h"

#include <cmath>

#include "platform/ui/painter.h"

namespace tavix::setup {

void CAperture::show_format(const CameraFormat& row) {
  row_ = row;
  invalidate();
}

void CAperture::on_paint(ui::Painter& p) {
  const ui::Rect r = rect();
  // Only the size comes from rect(); drawing starts at 0,0 of the window itself.
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int cx = w / 2;
  const int cy = h / 2;
  p.fill_rect(ui::Rect{0, 0, w, h}, kApertureGrey);
  const ui::Pen black{ui::rgb(0, 0, 0), 1};
  const ui::Pen red{kSafeAreaRed, 1};
  const float full_w = row_.dims[0];
  const float full_h = row_.dims[1];
  auto box = [&](float half_w, float half_h) {
    const int dx = static_cast<int>(half_w);
    const int dy = static_cast<int>(half_h);
    return ui::Rect{cx - dx, cy - dy, cx + dx, cy + dy};
  };
  if (full_w != 0.0f) {
    // Scale to half sizes in pixels: w 200 and full_w 20 give 4.8, so the sensor is drawn 192
    // wide. The check above keeps a zero width from being divided by.
    const float s = 0.48f * static_cast<float>(w) / full_w;
    p.set_pen(black);
    p.set_brush(ui::Brush{ui::rgb(255, 255, 255), false});
    p.rectangle(box(s * full_w, s * full_h));
    p.set_brush(ui::Brush{ui::rgb(255, 255, 255), true});
    // Aperture, then inner lines: a positive width is a size, a negative
    // one a safe area of (100 + width) percent of the full sensor.
    for (std::size_t at : {std::size_t{2}, std::size_t{4}}) {
      const float width = row_.dims[at];
      if (width == 0.0f) continue;
      if (width > 0.0f) {
        p.set_pen(black);
        p.rectangle(box(s * width, s * row_.dims[at + 1]));
      } else {
        // A width of -10 gives a share of 0.9.
        const float share = (100.0f + width) / 100.0f;
        p.set_pen(red);
        p.rectangle(box(s * full_w * share, s * full_h * share));
      }
    }
  }
  p.set_pen(black);
  p.line(ui::Point{cx - 5, cy}, ui::Point{cx + 5, cy});
  p.line(ui::Point{cx, cy - 5}, ui::Point{cx, cy + 6});
}

}  // namespace tavix::setup
