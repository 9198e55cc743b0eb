#pragma once
// The two small views at the top of the spin-rig display: the turntable
// seen from above (`CModelMover`: a dot for every spin angle of the plan, a
// line to the table's angle now, the spin step's number) and a quarter
// circle seen from the side (`CAngleMover`: a dot for every lift angle, a
// line to the camera's elevation now, the lift step's number). Both paint
// off screen and copy the picture once; they only draw.
//
// Window thread only.

#include <vector>

#include "operator/tools/spinrig.h"
#include "platform/ui/painter.h"
#include "platform/ui/window.h"

namespace tavix::tools {

inline constexpr ui::Colour kViewBackground = ui::rgb(90, 90, 90);
inline constexpr ui::Colour kViewDots = ui::rgb(0, 255, 0);

// What a view draws, read from the spin rig's working state.
struct SpinViewInput {
  std::vector<float> dots;  // angles, degrees
  float angle = 0.0f;       // the line's angle now
  int step = 0;             // 0-based
};
SpinViewInput spin_view_input(const SpinRig& r);
SpinViewInput lift_view_input(const SpinRig& r);

// The pictures of a view of `size`.
void paint_spin_view(ui::Painter& p, ui::Size size, const SpinViewInput& in);
void paint_lift_view(ui::Painter& p, ui::Size size, const SpinViewInput& in);

// The step number's text ("%2d").
std::string view_step_text(int step);

class CModelMover : public ui::Window {
 public:
  void Create(const ui::Rect& rect, ui::Window* parent);

 protected:
  void on_paint(ui::Painter& p) override;

 private:
  bool created_ = false;
};

class CAngleMover : public ui::Window {
 public:
  void Create(const ui::Rect& rect, ui::Window* parent);

 protected:
  void on_paint(ui::Painter& p) override;

 private:
  bool created_ = false;
};

}  // namespace tavix::tools
