#include "operator/editing/graphs/target_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavix::graphs {
namespace {

double w_of(const Projection& pr, const Vec3& p) {
  return pr.m[2][0] * p.x + pr.m[2][1] * p.y + pr.m[2][2] * p.z + pr.m[2][3];
}

TEST(TargetView, StartViewCentresItsLookAtAndDropsPointsAtOrBehindTheEye) {
  const view_record v;
  const Projection pr = set_view_projection(v);
  double u = 9, w = 9;
  ASSERT_TRUE(project_point(pr, v.focal, v.look, u, w));
  EXPECT_NEAR(u, 0.0, 1e-9);
  EXPECT_NEAR(w, 0.0, 1e-9);
  // The look-at lies at the eye's distance in depth.
  EXPECT_NEAR(w_of(pr, v.look), std::sqrt(100.0 * 100.0 * 2 + 75.0 * 75.0), 1e-9);
  // Whatever the point, it is drawn exactly when its depth is positive.
  for (const Vec3& p : {Vec3{1, 2, 0}, Vec3{0, 0, -400}, Vec3{-300, -300, -100}, Vec3{0, 0, -341.7}}) {
    SCOPED_TRACE(p.z);
    EXPECT_EQ(project_point(pr, v.focal, p, u, w), w_of(pr, p) > 0.0);
  }
  EXPECT_FALSE(project_point(pr, v.focal, Vec3{0, 0, -400}, u, w));
  // Further along the view's X the point goes further from the centre.
  double u2 = 0, w2 = 0;
  ASSERT_TRUE(project_point(pr, v.focal, Vec3{1, 0, 0}, u, w));
  ASSERT_TRUE(project_point(pr, v.focal, Vec3{2, 0, 0}, u2, w2));
  EXPECT_GT(std::hypot(u2, w2), std::hypot(u, w));
}

TEST(TargetView, OrbitKeepsTheDistanceAndStopsAtTheFloorAndShortOfTheVertical) {
  const view_record start;
  const auto dist = [](const view_record& v) {
    return std::hypot(v.eye.x - v.look.x, v.eye.y - v.look.y, v.eye.z - v.look.z);
  };
  view_record v = start;
  orbit_elevation(v, 10000);
  EXPECT_NEAR(std::asin((v.eye.z - v.look.z) / dist(v)), kMaxElevation, 1e-9);
  EXPECT_NEAR(kMaxElevation * 180.0 / 3.14159265358979323846, 89.43, 0.01);
  EXPECT_NEAR(dist(v), dist(start), 1e-6);
  orbit_elevation(v, -10000);
  EXPECT_NEAR(v.eye.z, v.look.z, 1e-9);
  EXPECT_NEAR(dist(v), dist(start), 1e-6);
  // 720 pixels across is a half turn about the vertical at the same height.
  v = start;
  orbit_azimuth(v, 720);
  EXPECT_NEAR(v.eye.x, 100.0, 1e-9);
  EXPECT_NEAR(v.eye.y, -100.0, 1e-9);
  EXPECT_EQ(v.eye.z, 75.0);
  // 10 pixels down raises the eye by 2.5 degrees.
  v = start;
  orbit_elevation(v, 10);
  const double before = std::asin(75.0 / dist(start));
  EXPECT_NEAR(std::asin(v.eye.z / dist(v)), before + 10 * kOrbitRadPerPixel, 1e-9);
}

TEST(TargetView, FocalLengthStaysAtOneOrMore) {
  struct Case {
    double focal;
    int delta;
    double want;
  };
  for (const Case& c : {Case{120, 120, 240}, Case{120, -120, 1}, Case{5, -240, 1}, Case{1, 120, 121}}) {
    EXPECT_EQ(wheel_focal(c.focal, c.delta), c.want) << c.focal << " " << c.delta;
  }
  EXPECT_DOUBLE_EQ(zoom_in_focal(120), 210);
  EXPECT_DOUBLE_EQ(zoom_out_focal(210), 120);
  EXPECT_EQ(zoom_out_focal(1), 1);
}

TEST(FlatView, EqualAspectWidensTheNarrowerRangeEvenly) {
  struct Case {
    double hmin, hmax, vmin, vmax;
    int width, height;
  };
  for (const Case& c : {Case{0, 10, 0, 1, 400, 300}, Case{0, 1, -5, 5, 400, 300}, Case{-2, 2, -2, 2, 300, 600}}) {
    AxisFit h{c.hmin, c.hmax, c.hmax - c.hmin, 1}, v{c.vmin, c.vmax, c.vmax - c.vmin, 1};
    equal_aspect(h, v, c.width, c.height);
    // A circle is as wide as high.
    EXPECT_DOUBLE_EQ(h.scale, v.scale);
    // The data ranges stay inside, centred as before.
    EXPECT_LE(h.min, c.hmin);
    EXPECT_GE(h.max, c.hmax);
    EXPECT_LE(v.min, c.vmin);
    EXPECT_GE(v.max, c.vmax);
    EXPECT_NEAR((h.min + h.max) / 2, (c.hmin + c.hmax) / 2, 1e-12);
    EXPECT_NEAR((v.min + v.max) / 2, (c.vmin + c.vmax) / 2, 1e-12);
    // The wider data range fills 85 % of its side.
    EXPECT_NEAR(std::min(c.width / h.spread, c.height / v.spread) * 0.85, h.scale, 1e-9);
  }
}

TEST(FlatView, ZoomBoxRangeKeepsAtLeastFiveCentimetres) {
  AxisFit f = zoom_box_range(3.0, 1.0);
  EXPECT_EQ(f.min, 1.0);
  EXPECT_EQ(f.max, 3.0);
  EXPECT_EQ(f.spread, 2.0);
  f = zoom_box_range(1.01, 1.0);
  EXPECT_NEAR(f.min, 1.005 - 0.025, 1e-12);
  EXPECT_NEAR(f.max, 1.005 + 0.025, 1e-12);
  EXPECT_NEAR(f.spread, 0.05, 1e-12);
}

TEST(TargetTrace, StepFollowsTheSegmentsOrTheFrames) {
  EXPECT_DOUBLE_EQ(trace_step(500, 100), 1.0 / 500);
  EXPECT_DOUBLE_EQ(trace_step(0, 100), 1.0 / 100);
  EXPECT_DOUBLE_EQ(trace_step(0, 0), 0.01);
}

TEST(MoveTransform, TurningAboutTheCentreKeepsTheCentreInPlace) {
  const auto apply = [](const MoveAdjust& a, double x, double y) {
    const double r = a.azimuth * kRadPerDeg;
    return std::array<double, 2>{x * std::cos(r) - y * std::sin(r) + a.x, x * std::sin(r) + y * std::cos(r) + a.y};
  };
  // A quarter turn swept about (1, 1): from east of it to north of it.
  const double az = swept_azimuth(10.0, 1, 1, 3, 1, 1, 4);
  EXPECT_NEAR(az - 10.0, 1.5707963267948966 * kDegPerRad, 1e-9);
  // Without Shift: the point the centre shows stays put, whatever the
  // adjustment in force before.
  for (const MoveAdjust& now : {MoveAdjust{0, 0, 0, 0}, MoveAdjust{0.5, -0.25, 0.1, 30}}) {
    const double cx = 2, cy = -1;
    const MoveAdjust out = rotate_about_centre(now, cx, cy, 75.0, false);
    EXPECT_EQ(out.azimuth, 75.0);
    EXPECT_EQ(out.z, now.z);
    // The move point under the centre before...
    const double back = -now.azimuth * kRadPerDeg;
    const double qx = (cx - now.x) * std::cos(back) - (cy - now.y) * std::sin(back);
    const double qy = (cx - now.x) * std::sin(back) + (cy - now.y) * std::cos(back);
    const auto moved = apply(out, qx, qy);
    EXPECT_NEAR(moved[0], cx, 1e-9);
    EXPECT_NEAR(moved[1], cy, 1e-9);
  }
  // With Shift: the offsets and azimuth turn the centre about the origin onto itself.
  const MoveAdjust fixed = rotate_about_centre(MoveAdjust{9, 9, 0, 0}, 2, -1, 40.0, true);
  const auto c = apply(fixed, 2, -1);
  EXPECT_NEAR(c[0], 2, 1e-9);
  EXPECT_NEAR(c[1], -1, 1e-9);
}

TEST(CameraGlyph, PointsAlongItsHeadingAtTwiceItsSize) {
  const auto g = camera_glyph(ui::Point{100, 50}, 0.0);
  EXPECT_EQ(g[0], (ui::Point{94, 44}));
  EXPECT_EQ(g[5], (ui::Point{106, 54}));
  // A quarter turn swings the lens (x 3) onto the screen's -y.
  const auto q = camera_glyph(ui::Point{100, 50}, 1.5707963267948966);
  EXPECT_EQ(q[4].x, 100 - 4);
  EXPECT_EQ(q[4].y, 50 - 6);
}

TEST(IconColumns, TakeFourFifthsOfTheWidthAtTheRight) {
  struct Case {
    int width, axes, column, first;
  };
  for (const Case& c : {Case{1002, 8, 100, 200}, Case{1002, 3, 266, 202}, Case{502, 7, 57, 101}, Case{1002, 0, 0, 0}}) {
    const IconColumns k = icon_columns(c.width, c.axes);
    EXPECT_EQ(k.width, c.column) << c.width << " " << c.axes;
    EXPECT_EQ(k.first_x, c.first) << c.width << " " << c.axes;
  }
}

}  // namespace
}  // namespace tavix::graphs
