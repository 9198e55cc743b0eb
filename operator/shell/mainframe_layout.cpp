#include "operator/shell/mainframe_layout.h"

#include <algorithm>

#include "operator/widgets/window_metrics.h"

namespace tavix::shell {

MainLayout compute_main_layout(const MainLayoutInput& in) {
  MainLayout out;
  const int r = widgets::row_height_for(in.screen_height, in.text_height);
  const int w = in.screen_width - 2 * in.frame_border;
  const int h = in.screen_height - 2 * in.frame_border - in.caption_height;
  int a = 7 * r;
  int b = 8 * r;
  // The lamps' strip, or the back-to-one speed in its place: as wide as
  // the undo readout then, so that its text fits at every font size.
  int l = in.network_direct != 0 ? kLedStripWidth : std::max(kLedStripWidth, b);
  // On a narrow screen in a large font the undo and go-to readouts give up
  // some of their width (the lamps or the back-to-one speed keep theirs), so
  // that the information text keeps 28 % of the row.
  if (const int shared = 2 * a + b, most = w * 72 / 100 - l; shared > most && most > 0) {
    a = a * most / shared;
    b = b * most / shared;
  }
  out.row_height = r;
  out.width = w;

  const int top = h - r;
  out.status_information = ui::Rect{0, top, w - 2 * a - l - b, h};
  out.status_undo = ui::Rect{w - 2 * a - l - b, top, w - 2 * a - l, h};
  out.status_goto_seconds = ui::Rect{w - a - l - a, top, w - a - l, h};
  out.show_leds = in.network_direct != 0;
  for (int i = 0; i < kLedSlots; ++i) {
    int left = w - a - l + i * kLedSlotWidth;
    out.led_rects[static_cast<size_t>(i)] = ui::Rect{left, top, left + kLedSlotWidth, h};
  }
  if (in.vyq_nwd_board) {
    out.led_nodes = {0, kBlankLamp, 1, 2, 3, 4, 5, 6, 7, 8};
  } else {
    out.led_nodes = {kBlankLamp, kNoLamp, 1, 2, 3, 4, 5, 6, 7, 8};
  }
  out.show_back_to_one = in.network_direct == 0;
  // In the lamps' place, up to the hand held box's speed.
  out.status_back_to_one = ui::Rect{w - a - l, top, w - a, h};
  out.status_hhb_speed = ui::Rect{w - a, top, w, h};
  out.main_area = ui::Rect{0, 0, w, h - r};
  return out;
}

}  // namespace tavix::shell
