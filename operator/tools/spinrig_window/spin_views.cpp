/*
 * Turns the spin rig's working state into two small pictures. The input functions gather dots,
 * line angle and step number; the paint functions draw them and know nothing of the rig. Both
 * windows go through `paint_off_screen`, which reads `spin_rig()` afresh at each paint, so after a
 * change of the rig a view needs only to be invalidated.
 */
#include "operator/tools/spinrig_window/spin_views.h"

#include <cmath>
#include <cstdio>

#include "platform/ui/app.h"

namespace tavix::tools {

namespace {

// Degrees to radians, pi / 180.
constexpr double kRad = 0.017453292;

// Screen y grows downwards, so 0 degrees lies at the bottom of the circle, 90 at the right and 180
// at the top.
ui::Point rim(ui::Point c, double radius, double degrees) {
  return ui::Point{c.x + static_cast<int>(radius * std::sin(degrees * kRad)),
                   c.y + static_cast<int>(radius * std::cos(degrees * kRad))};
}

void dot(ui::Painter& p, ui::Point at) {
  p.set_pen(ui::Pen{kViewDots, 1});
  p.set_brush(ui::Brush{kViewDots, false});
  p.ellipse(ui::Rect{at.x - 5, at.y - 5, at.x + 5, at.y + 5});
}

// Fills the whole view, so it comes before any other drawing.
void frame(ui::Painter& p, ui::Size s) {
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, kViewBackground);
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
  p.set_brush(ui::Brush{0, true});
  p.rectangle(ui::Rect{0, 0, s.width, s.height});
}

void step_number(ui::Painter& p, ui::Size s, int step) {
  p.set_text_colour(ui::rgb(0, 0, 0));
  p.text(ui::Rect{s.width - 50, 10, s.width - 10, 35}, view_step_text(step),
         ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
}

void paint_off_screen(ui::Window& w, ui::Painter& p, bool spin) {
  const ui::Size s = w.client_size();
  if (s.width <= 0 || s.height <= 0) return;
  ui::Image img(s.width, s.height, kViewBackground);
  {
    // The scope ends this painter before the finished image is copied to the window.
    ui::Painter q(img);
    q.set_font(w.font());
    const SpinRig& r = spin_rig();
    if (spin) {
      paint_spin_view(q, s, spin_view_input(r));
    } else {
      paint_lift_view(q, s, lift_view_input(r));
    }
  }
  p.draw_image(ui::Point{0, 0}, img);
}

}  // namespace

std::string view_step_text(int step) {
  char buf[16];
  // The widest int takes 11 characters and the end mark, so 16 bytes hold any step.
  std::snprintf(buf, sizeof buf, "%2d", step);
  return buf;
}

SpinViewInput spin_view_input(const SpinRig& r) {
  SpinViewInput in;
  // Custom dots come from the rig's own copy of the list, not from the list control, so the copy
  // has to be made before the view repaints.
  if (r.settings.SpinCustomAngles != 0) {
    for (float a : r.custom_spin) in.dots.push_back(a);
  } else {
    // Steps of 0 or less divide nothing and draw no dots.
    const int n = std::min(r.settings.SpinSteps, kSpinRigMaxAngles);
    // A full turn ends where it began, so it is divided by the count itself: 8 steps give 45
    // degrees and dots from 0 to 315. The 4 only keeps the division defined; with no steps the
    // loop does not run.
    const double step = 360.0 / (n > 0 ? n : 4);
    for (int i = 0; i < n; ++i) in.dots.push_back(static_cast<float>(i * step));
  }
  in.angle = r.spin_angle;
  // The rig counts steps from 0, the picture from 1.
  in.step = r.spin_step + 1;
  return in;
}

SpinViewInput lift_view_input(const SpinRig& r) {
  SpinViewInput in;
  const SpinRigSettings& s = r.settings;
  if (s.LiftCustomAngles != 0) {
    for (const SpinRigLiftRow& row : r.custom_lift) in.dots.push_back(row.angle);
  } else {
    const int n = std::min(s.LiftSteps, kSpinRigMaxAngles);
    // Unlike the spin, both ends get a dot, hence n - 1 gaps: 7 steps from 0 to 90 lie 15 apart. A
    // single step draws just the start angle, and the 90 is multiplied by 0.
    const double step = n > 1 ? (static_cast<double>(s.LiftEnd) - s.LiftStart) / (n - 1) : 90.0;
    for (int i = 0; i < n; ++i) in.dots.push_back(static_cast<float>(s.LiftStart + i * step));
  }
  in.angle = r.elevation_angle;
  in.step = r.lift_step + 1;
  return in;
}

void paint_spin_view(ui::Painter& p, ui::Size s, const SpinViewInput& in) {
  frame(p, s);
  // The inset of 30 leaves room for dots on the rim. A view of 60 pixels or less has no disc but
  // still shows its number.
  const ui::Rect disc{30, 30, s.width - 30, s.height - 30};
  if (disc.width() > 0 && disc.height() > 0) {
    const ui::Point c{(disc.left + disc.right) / 2, (disc.top + disc.bottom) / 2};
    // Taken from the width alone, so the dots follow the rim as long as the view is about square.
    const double radius = disc.width() / 2.0;
    p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
    p.set_brush(ui::Brush{ui::rgb(0, 0, 0), false});
    p.ellipse(disc);
    for (float a : in.dots) dot(p, rim(c, radius, a));
    p.set_pen(ui::Pen{kViewDots, 1});
    p.line(c, rim(c, radius, in.angle));
  }
  step_number(p, s, in.step);
}

void paint_lift_view(ui::Painter& p, ui::Size s, const SpinViewInput& in) {
  frame(p, s);
  // The circle about the lower left corner, 10 pixels inside the view.
  const ui::Rect circle{-s.width + 10, 10, s.width - 10, 2 * s.height - 10};
  // In a 200 by 200 view the centre comes out at (0, 200) and the radius at 190.
  if (circle.width() > 0 && circle.height() > 0) {
    const ui::Point c{(circle.left + circle.right) / 2, (circle.top + circle.bottom) / 2};
    const double radius = circle.width() / 2.0;
    // The quarter from horizontal (right) to vertical (top), as a polygon.
    std::vector<ui::Point> pie{c};
    // One point per degree, both ends included, closes the quarter with the centre as its corner.
    for (int d = 0; d <= 90; ++d) {
      pie.push_back(ui::Point{c.x + static_cast<int>(radius * std::cos(d * kRad)),
                              c.y - static_cast<int>(radius * std::sin(d * kRad))});
    }
    p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
    p.set_brush(ui::Brush{ui::rgb(0, 0, 0), false});
    p.polygon(pie);
    // `rim` has its 0 at the bottom; adding 90 puts elevation 0 at the right and 90 at the top.
    for (float e : in.dots) dot(p, rim(c, radius, e + 90.0));
    p.set_pen(ui::Pen{kViewDots, 1});
    const ui::Point end = rim(c, radius, in.angle + 90.0);
    // The centre's y equals the view's height, one past the last pixel row. Without the shift up,
    // a level line would fall outside the view.
    p.line(ui::Point{c.x, c.y - 1}, ui::Point{end.x - 1, end.y - 1});
  }
  step_number(p, s, in.step);
}

void CModelMover::Create(const ui::Rect& rect, ui::Window* parent) {
  // Called again on each layout; a window that exists is only moved.
  if (created_ && created()) {
    move(rect);
    invalidate();
    return;
  }
  create(parent, rect, 0);
  set_opaque_paint(true);
  show();
  created_ = true;
}
// True selects the spin picture in `paint_off_screen`, false the lift picture.
void CModelMover::on_paint(ui::Painter& p) { paint_off_screen(*this, p, true); }

void CAngleMover::Create(const ui::Rect& rect, ui::Window* parent) {
  if (created_ && created()) {
    move(rect);
    invalidate();
    return;
  }
  create(parent, rect, 0);
  set_opaque_paint(true);
  show();
  created_ = true;
}
void CAngleMover::on_paint(ui::Painter& p) { paint_off_screen(*this, p, false); }

}  // namespace tavix::tools
