#pragma once
// The launcher's transport strip: eight buttons drawn side by side (Start,
// Browse back, Previous waypoint, Stop, Run, Next waypoint, Browse forward,
// End). A press posts the press message with the button's number (1..8) to
// the target window, the release posts the release message 50 ms after the
// button comes up. The strip keeps the pointer while a button is held, so a
// release anywhere ends the hold; so does the program losing the front, the
// strip being hidden and the button no longer being down (the press that
// held the rig is lost), at once.
//
// Window thread only.

#include <array>
#include <memory>

#include "platform/ui/window.h"

namespace tavix::iconic {

// A rectangle in floating point, as the strip lays out its buttons.
struct RectF {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct TransportLayout {
  int button_width = 0;
  float inset_x = 1, inset_y = 1;
  std::array<RectF, 8> buttons;  // buttons 1..8 at 0..7
  std::array<RectF, 8> icons;    // each button's icon area
};
// The buttons of a strip whose client area is `control`.
TransportLayout LayoutButtons(const RectF& control);

// A colour at `percent` % brightness: trunc(channel x float(percent / 100)),
// at most 255; alpha kept.
ui::Argb scale_colour(ui::Argb c, int percent);

// The tool tip text of button n (1..8).
const char* transport_button_name(int n);

class CIconicTransportCtrl : public ui::Window {
 public:
  CIconicTransportCtrl();
  void SetTargetWindow(ui::Window* target) { target_ = target; }
  int pressed() const { return pressed_; }
  int hovered() const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_timer(int timer_id) override;
  void on_destroy() override;

 private:
  void post(int msg, int button);
  // The hold was lost without a release: the release goes out now.
  void let_go();
  int hit(ui::Point p) const;

  ui::Window* target_ = nullptr;
  std::array<bool, 8> hovered_{};
  int pressed_ = 0;
  bool holding_ = false;  // the button is down (until it comes up or the hold is lost)
};

// The strip made in `parent` at `rect`, posting to `target`.
std::unique_ptr<ui::Window> make_transport_strip(ui::Window& parent, const ui::Rect& rect, ui::Window& target);
// Fills the launcher's seam for its transport strip.
void install_iconic_transport();

}  // namespace tavix::iconic
