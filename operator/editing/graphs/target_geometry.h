#pragma once
// The arithmetic of the graph editors apart from any window: the targets 3D
// view's perspective (eye, look-at, focal length), its orbit and zoom, the
// equal-aspect fit and zoom box of the flat views, the whole-move transform
// (offsets in metres, azimuth in degrees), the camera glyph, the step a path
// is traced with, and the column layout of the waypoint icons.

#include <array>

#include "platform/ui/geometry.h"

namespace tavix::graphs {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// The 3D view's camera: where the eye stands, what it looks at (metres) and
// the focal length (in the projection's own units; 120 per wheel notch).
struct view_record {
  Vec3 eye{-100.0, 100.0, 75.0};
  Vec3 look{0.0, 0.0, 0.0};
  double focal = 120.0;
};

// Rows X, Y, W of the 3 x 4 perspective matrix.
struct Projection {
  std::array<std::array<double, 4>, 3> m{};
};
Projection set_view_projection(const view_record& v);

// The projected (u, v) of a point; false when the point lies at or behind
// the eye (W <= 0), which is not drawn.
bool project_point(const Projection& pr, double focal, const Vec3& p, double& u, double& v);

// The orbit's limits: the eye never goes under the floor plane nor over the
// vertical (the top stops 0.01 rad short of it).
inline constexpr double kMaxElevation = 1.5607963705062866;
// One pixel of mouse travel turns the eye a quarter of a degree.
inline constexpr double kOrbitRadPerPixel = 3.14159265358979323846 / 720.0;
// Mouse travel (pixels) that makes one orbit step.
inline constexpr int kOrbitStepPixels = 10;

// Raises the eye by dy pixels' worth of elevation (downward mouse travel
// raises it), keeping its distance from the look-at point.
void orbit_elevation(view_record& v, int dy);
// Turns the eye about the vertical through the look-at point by dx pixels.
void orbit_azimuth(view_record& v, int dx);
// The focal length after a wheel turn (120 a notch) or a zoom button; it
// never falls below 1.
double wheel_focal(double focal, int delta);
double zoom_in_focal(double focal);
double zoom_out_focal(double focal);

// One axis of a flat view: its range (metres) and scale (pixels per metre).
struct AxisFit {
  double min = 0, max = 0, spread = 0, scale = 1;
};
// Scales of a flat view with `width` x `height` usable pixels: both axes end
// with the same scale, the narrower range widened evenly at both ends.
void equal_aspect(AxisFit& horizontal, AxisFit& vertical, int width, int height);
// A zoom box's range from two edges in metres: a range under 0.05 becomes
// its middle +- 0.025.
AxisFit zoom_box_range(double a, double b);
// A box smaller than this (pixels) in either direction zooms nothing.
inline constexpr int kMinZoomBox = 11;

// The step in normalised time a path is traced with: 1 / segments, one per
// frame when segments is 0, and 100 steps for a move of no length.
double trace_step(double segments, double move_frames);

// The whole-move transform.
inline constexpr double kDegPerRad = 57.2957763671875;
inline constexpr double kRadPerDeg = 0.01745329238474369;
struct MoveAdjust {
  double x = 0, y = 0, z = 0;  // offsets, metres
  double azimuth = 0;          // degrees
};
// The azimuth after the mouse swept from (px, py) to (qx, qy) about the
// point (cx, cy), added to the azimuth at the press (degrees).
double swept_azimuth(double press_azimuth, double cx, double cy, double px, double py, double qx, double qy);
// The offsets that turn the move to `azimuth` about the centre (cx, cy) in
// the PLAN view. With `about_origin` (Shift) the centre is turned about the
// origin; otherwise the point the centre shows under the adjustment `now`
// stays where it is.
MoveAdjust rotate_about_centre(const MoveAdjust& now, double cx, double cy, double azimuth, bool about_origin);

// The camera glyph: its ten corners turned by theta (screen radians),
// doubled and set at `at`.
std::array<ui::Point, 10> camera_glyph(ui::Point at, double theta);

// The waypoint icons' columns: width ⌊⌊W·4/5⌋/A⌋ and the first column's x;
// no columns when A is 0.
struct IconColumns {
  int width = 0;
  int first_x = 0;
};
IconColumns icon_columns(int width, int axes);

}  // namespace tavix::graphs
