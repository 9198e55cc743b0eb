#pragma once
// The multi-camera panel's vertical zoom and roll sliders: each is bound to
// one axis and moves it across its limits, the top of the bar being the
// axis's maximum limit. A thumb drag sends the position the thumb stands
// for; a line or page step (the arrow keys, Page Up/Down, a click beside
// the thumb) moves the axis by a ten-thousandth of its range from where it
// was last sent. An axis with a blank limit, or no axis, gets nothing.
//
// Window thread only.

#include <functional>
#include <optional>
#include <utility>

#include "platform/ui/window.h"

namespace tavix::widgets {

inline constexpr int kSliderRange = 10000;

// Scroll notifications, as a scroll bar reports them.
enum class SliderCode { LineUp, LineDown, PageUp, PageDown, ThumbTrack, ThumbPosition, EndScroll };

// The axis's limits (nothing when either is blank), its last read position
// and the move command (mode 3: to a position).
struct SliderAxis {
  std::function<std::optional<std::pair<float, float>>(int axis)> limits;
  std::function<float(int axis)> position;
  std::function<void(int mode, int axis, float value)> move_axis;
};

// The value a notification commands from `value` with the thumb at
// `p` (0 bottom .. 10000 top); nothing when no command goes out.
std::optional<float> slider_command(SliderCode code, int p, float value, std::optional<std::pair<float, float>> limits);
// The thumb (0 bottom .. 10000 top) for a position within the limits.
int slider_thumb(float position, float minimum, float maximum);

class CTavixSlider : public ui::Window {
 public:
  bool Create(ui::Window* parent, const ui::Rect& rect, int id, SliderAxis axis);
  // Binds an axis and puts the thumb and `value` where the axis stands;
  // -1 keeps the old binding.
  void BindAxis(int axis);
  // Positions count from the bottom (0) to the top (10000).
  void SetPos(int p);
  int GetPos() const { return kSliderRange - thumb_; }
  // One notification (the window's own input comes here too).
  void Scroll(SliderCode code);

  int axis() const { return axis_; }
  float value() const { return value_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_key(const ui::KeyEvent& e) override;

 private:
  ui::Rect thumb_rect() const;
  int thumb_at(int y) const;

  int axis_ = -1;
  float value_ = 0.0f;
  int thumb_ = kSliderRange;  // the control's own position: 0 at the top
  bool dragging_ = false;
  int grab_offset_ = 0;
  SliderAxis links_;
};

}  // namespace tavix::widgets
