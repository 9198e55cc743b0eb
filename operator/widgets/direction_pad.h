#pragma once
// The multi-camera panel's direction pad: a 171 x 171 round pad whose point
// of press, measured from its centre (85, 85), jogs the selected head's pan
// (left-right) and tilt (up-down) at a speed that grows with the distance,
// past a dead band of 10 pixels: demand = (offset -/+ 10) / 60, so the pad's
// edge gives about 1.25. Arrows show the directions held.
//
// The jog lasts only while the pad is held: the button going up, the
// pointer leaving the pad, the pad losing the keyboard focus (its window
// deactivated), the panel hiding or closing and the pad going away all stop
// both axes (velocity 0, then the Cartesian velocity 0).
//
// Window thread only.

#include <array>
#include <functional>

#include "platform/ui/window.h"

namespace tavix::widgets {

inline constexpr int kPadSize = 171;
inline constexpr int kPadCentre = 85;

// One offset from the centre (pixels) to its demand.
float pad_demand(int offset);

class CTavixDirectionPad : public ui::Window {
 public:
  CTavixDirectionPad() = default;
  ~CTavixDirectionPad() override;
  CTavixDirectionPad(const CTavixDirectionPad&) = delete;
  CTavixDirectionPad& operator=(const CTavixDirectionPad&) = delete;

  bool Create(ui::Window* parent, const ui::Rect& rect, int id, int image);
  // The pan and tilt axes, read at each press (-1: none) and the move
  // command (mode, axis, value).
  void SetAxes(std::function<std::array<int, 2>()> axes) { axes_ = std::move(axes); }
  void SetMoveAxis(std::function<void(int mode, int axis, float value)> f) { move_axis_ = std::move(f); }
  // Stops a held pad as its button going up would.
  void Release();

  bool held() const { return held_; }
  // Arrow flags: up, down, left, right.
  const std::array<bool, 4>& arrows() const { return arrows_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_focus(bool gained) override;
  void on_destroy() override;

 private:
  void drive(ui::Point at);
  void send_move(int mode, int axis, float value) const;

  int image_ = 183;
  ui::Point last_{};
  std::array<bool, 4> arrows_{};
  bool held_ = false;
  std::array<int, 2> driven_{-1, -1};  // the axes the held press moves
  std::function<std::array<int, 2>()> axes_;
  std::function<void(int, int, float)> move_axis_;
};

}  // namespace tavix::widgets
