/*
 * Checks the derivations and the limits check on small hand-computed numbers. The first tests feed
 * one parameter struct to calculate or area_from_origin and compare the derived fields, including
 * the scan start that follows from them. The last one starts from a set that passes, changes it
 * case by case and compares the error text.
 */
#include "operator/tools/pantile/pantile_methods.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavix::tools {
namespace {

TEST(PanTileMethods, TheFourMethodsDeriveTheirParameters) {
  PanTileParams p;
  p.overlap = 10.0f;
  p.total_area_pan = 120.0;
  p.total_area_tilt = 60.0;
  p.num_tiles_pan = 12;
  p.num_tiles_tilt = 6;
  ASSERT_TRUE(calculate(0, p));
  // The overlap factor is a float, so 1.1 x 10 comes out slightly off 11 and needs the tolerance.
  EXPECT_NEAR(p.field_size_pan, 11.0, 1e-5);
  EXPECT_NEAR(p.field_size_tilt, 11.0, 1e-5);

  // The struct carries on from method 0: the overlap of 10 stays in force, and the tilt values are
  // reused.
  p.total_area_pan = 100.0;
  p.field_size_pan = 11.0;
  ASSERT_TRUE(calculate(1, p));
  // 1.1 x 100 / 11 lands just above 10, and the cut towards zero keeps 10.
  EXPECT_EQ(p.num_tiles_pan, 10u);
  p.field_size_pan = 12.0;
  ASSERT_TRUE(calculate(1, p));
  // 1.1 x 100 / 12 = 9.17, cut to 9.
  EXPECT_EQ(p.num_tiles_pan, 9u);
  p.field_size_pan = 0.0;  // an infinite quotient gives no tiles
  ASSERT_TRUE(calculate(1, p));
  EXPECT_EQ(p.num_tiles_pan, 0u);

  p.num_tiles_pan = 10;
  p.field_size_pan = 10.0;
  ASSERT_TRUE(calculate(3, p));
  // Compared as printed text because the factor 0.9 is a float and the product is not exactly 90.
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.3f", p.total_area_pan);
  EXPECT_STREQ(shown, "90.000");

  EXPECT_FALSE(calculate(6, p));
  EXPECT_FALSE(calculate(-1, p));
}

TEST(PanTileMethods, Method3TakesTheFieldFromTheLensAndGate) {
  PanTileParams p;
  p.overlap = 0.0f;
  p.focal_length = 12.0;
  p.gate_pan = 24.0;  // 2 atan(1) = 90 degrees
  p.gate_tilt = 12.0;
  p.total_area_pan = 180.0;
  p.total_area_tilt = 90.0;
  ASSERT_TRUE(calculate(2, p));
  EXPECT_NEAR(p.field_size_pan, 90.0, 1e-9);
  EXPECT_NEAR(p.field_size_tilt, 2.0 * std::atan(0.5) * 180.0 / M_PI, 1e-9);
  // Pan gives 180 / 90 = 2 tiles. In tilt the field is about 53.13 degrees, and 90 / 53.13 = 1.69
  // is cut to 1.
  EXPECT_EQ(p.num_tiles_pan, 2u);
  EXPECT_EQ(p.num_tiles_tilt, 1u);
}

TEST(PanTileMethods, OriginCornerGivesEndAndScanStart) {
  struct Case {
    int position;
    PanTile origin;
    double area_pan, area_tilt;
    PanTile end, start;
  };
  // An axis that ends at the origin starts one area lower: bottom right ends at pan 10 and starts
  // at 10 - 30 = -20.
  const Case cases[] = {
      {kTopLeft, {10, 20}, 30, 40, {40, 20}, {10, -20}},
      {kBottomLeft, {10, 20}, 30, 40, {40, 60}, {10, 20}},
      {kBottomRight, {10, 20}, 30, 40, {10, 60}, {-20, 20}},
      {kTopRight, {10, 20}, 30, 40, {10, 20}, {-20, -20}},
      {kCentre, {0, 0}, 40, 20, {20, 10}, {-20, -10}},
  };
  for (const Case& c : cases) {
    PanTileParams p;
    p.origin_position = c.position;
    p.origin = c.origin;
    p.total_area_pan = c.area_pan;
    p.total_area_tilt = c.area_tilt;
    area_from_origin(p);
    EXPECT_FLOAT_EQ(p.end.pan, c.end.pan) << c.position;
    EXPECT_FLOAT_EQ(p.end.tilt, c.end.tilt) << c.position;
    EXPECT_FLOAT_EQ(p.scan_start.pan, c.start.pan) << c.position;
    EXPECT_FLOAT_EQ(p.scan_start.tilt, c.start.tilt) << c.position;
  }
}

TEST(PanTileMethods, CapturedCornersGiveTheArea) {
  PanTileParams p;
  p.origin_position = kBottomLeft;
  p.origin = {50, 0};
  p.end = {10, 30};
  ASSERT_TRUE(calculate(4, p));
  EXPECT_DOUBLE_EQ(p.total_area_pan, 40.0);
  EXPECT_DOUBLE_EQ(p.total_area_tilt, 30.0);
  EXPECT_FLOAT_EQ(p.scan_start.pan, 50.0f);  // and the scan runs to smaller pan
  EXPECT_FLOAT_EQ(p.scan_start.tilt, 0.0f);
  // A centre origin lies half the area from the end: 2 x |10 - 50| = 80.
  p.origin_position = kCentre;
  ASSERT_TRUE(calculate(4, p));
  EXPECT_DOUBLE_EQ(p.total_area_pan, 80.0);

  // The field's size is the distance between its corners, in whichever order they were captured.
  p.field_start = {5, 7};
  p.field_end = {-3, 1};
  ASSERT_TRUE(calculate(5, p));
  EXPECT_DOUBLE_EQ(p.field_size_pan, 8.0);
  EXPECT_DOUBLE_EQ(p.field_size_tilt, 6.0);
}

// Passes each test of check_limits, so a case that changes one value fails for that value alone.
PanTileParams valid() {
  PanTileParams p;
  p.total_area_pan = 100;
  p.total_area_tilt = 50;
  p.field_size_pan = 10;
  p.field_size_tilt = 10;
  p.origin = {0, 0};
  p.num_tiles_pan = 10;
  p.num_tiles_tilt = 5;
  p.focal_length = 35;
  p.overlap = 10;
  p.gate_pan = 8.3;
  p.gate_tilt = 6.1;
  return p;
}

TEST(PanTileMethods, TheLimitsCheckNamesTheFirstParameterOutside) {
  const PanTileLimits l = limits_from_axes(-180, 180, -90, 90);
  EXPECT_TRUE(check_limits(valid(), l).ok());
  struct Case {
    std::function<void(PanTileParams&)> change;
    const char* error;
  };
  // The limits themselves pass: 30 tiles, and a pan area of 360, which is the travel from -180 to
  // 180. An empty error text stands for a pass.
  const Case cases[] = {
      {[](PanTileParams& p) { p.num_tiles_pan = 31; }, "Error: Number of tiles (Pan) outside limits"},
      {[](PanTileParams& p) { p.num_tiles_pan = 30; }, ""},
      {[](PanTileParams& p) { p.num_tiles_pan = 1; }, "Error: Number of tiles (Pan) outside limits"},
      {[](PanTileParams& p) { p.num_tiles_tilt = 0; }, "Error: Number of tiles (Tilt) outside limits"},
      {[](PanTileParams& p) { p.total_area_pan = 360; }, ""},
      {[](PanTileParams& p) { p.total_area_pan = 360.01; }, "Error: Total Area (Pan) outside limits"},
      {[](PanTileParams& p) { p.total_area_tilt = 180; }, ""},
      {[](PanTileParams& p) { p.field_size_pan = INFINITY; }, "Error: Field Size (Pan) outside limits"},
      {[](PanTileParams& p) { p.field_size_tilt = -1; }, "Error: Field Size (Tilt) outside limits"},
      {[](PanTileParams& p) { p.origin.tilt = 91; }, "Error: Total Area Origin (Tilt) outside limits"},
      {[](PanTileParams& p) { p.focal_length = 0.05; }, "Error: Focal Length outside limits"},
      {[](PanTileParams& p) { p.overlap = 99.5f; }, "Error: Overlap outside limits"},
      {[](PanTileParams& p) { p.gate_pan = 16; }, "Error: Gate Size (Pan) outside limits"},
      {[](PanTileParams& p) { p.gate_tilt = NAN; }, "Error: Gate Size (Tilt) outside limits"},
      // The first failure in the check's order wins.
      {[](PanTileParams& p) { p.num_tiles_pan = 31; p.field_size_pan = 400; },
       "Error: Field Size (Pan) outside limits"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so no change carries over to the next.
    PanTileParams p = valid();
    c.change(p);
    EXPECT_EQ(check_limits(p, l).error, c.error) << c.error;
  }
}

}  // namespace
}  // namespace tavix::tools
