#include "platform/ui/painter.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/app.h"

namespace tavix::ui {
namespace {

class PainterTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_application(); }
};

TEST_F(PainterTest, InvertingOverlayDrawnTwiceLeavesNoTrace) {
  Image img(30, 30, rgb(10, 100, 200));
  {
    Painter p(img);
    p.fill_rect(Rect{0, 0, 15, 30}, rgb(250, 250, 250));
    p.set_invert(true);
    p.set_pen(Pen{rgb(0, 0, 0), 1});
    p.line(Point{0, 10}, Point{29, 10});
  }
  // Inverted under the line, on both backgrounds.
  EXPECT_EQ(img.pixel(5, 10), rgb(5, 5, 5));
  EXPECT_EQ(img.pixel(20, 10), rgb(245, 155, 55));
  {
    Painter p(img);
    p.set_invert(true);
    p.line(Point{0, 10}, Point{29, 10});
  }
  EXPECT_EQ(img.pixel(5, 10), rgb(250, 250, 250));
  EXPECT_EQ(img.pixel(20, 10), rgb(10, 100, 200));
}

// Many outlines in one call leave exactly the pixels of as many hollow
// rectangles: plain, inverted (where overlapping marks flip back), for
// boxes of one and two pixels, and for boxes on the image's edges.
TEST_F(PainterTest, OutlinesInOneCallDrawAsManyHollowRectangles) {
  const std::vector<Rect> boxes = {{2, 2, 7, 7}, {4, 4, 9, 9}, {4, 4, 9, 9}, {20, 3, 21, 4}, {12, 12, 14, 14},
                                   {0, 0, 5, 5}, {25, 20, 30, 25}, {10, 2, 10 + 5, 2 + 5}, {16, 10, 17, 15}, {18, 16, 23, 17}};
  // Boxes of two pixels and more only, some on the image's edges.
  const std::vector<Rect> plain_boxes = {{2, 2, 7, 7},   {4, 4, 9, 9},    {4, 4, 9, 9},     {12, 12, 14, 14},
                                         {0, 0, 5, 5},   {25, 20, 30, 25}, {0, 8, 2, 13},    {14, 0, 19, 2},
                                         {26, 5, 30, 10}, {0, 20, 5, 25}};
  for (const std::vector<Rect>* set : {&boxes, &plain_boxes}) {
    for (bool invert : {false, true}) {
      SCOPED_TRACE(invert ? "inverted" : "plain");
      SCOPED_TRACE(set == &boxes ? "with thin boxes" : "two pixels and more");
      Image one(30, 25, rgb(250, 250, 250)), many(30, 25, rgb(250, 250, 250));
      {
        Painter p(one);
        p.set_invert(invert);
        p.set_pen(Pen{rgb(0, 0, 255), 1});
        p.set_brush(Brush{0, true});
        for (const Rect& r : *set) p.rectangle(r);
      }
      {
        Painter p(many);
        p.set_invert(invert);
        p.set_pen(Pen{rgb(0, 0, 255), 1});
        p.set_brush(Brush{rgb(0, 255, 0)});  // the outlines leave the brush alone
        p.outlines(*set);
      }
      int marked = 0;
      for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 30; ++x) {
          ASSERT_EQ(many.pixel(x, y), one.pixel(x, y)) << x << "," << y;
          marked += one.pixel(x, y) != rgb(250, 250, 250) ? 1 : 0;
        }
      }
      EXPECT_GT(marked, 60);
    }
  }
}

TEST_F(PainterTest, ShapesTextAndImagesLandWhereAsked) {
  Image lamp(14, 14, rgb(0, 200, 0));
  Image img(60, 40, rgb(255, 255, 255));
  {
    Painter p(img);
    p.set_pen(Pen{rgb(0, 0, 0), 1, PenStyle::None});
    p.set_brush(Brush{rgb(255, 0, 0)});
    p.ellipse(Rect{0, 0, 20, 20});
    p.set_pen(Pen{rgb(0, 0, 255), 1});
    p.set_brush(Brush{0, true});
    p.rectangle(Rect{30, 0, 40, 10});
    p.draw_image(Point{40, 20}, lamp);
  }
  EXPECT_EQ(img.pixel(10, 10), rgb(255, 0, 0));    // inside the ellipse
  EXPECT_EQ(img.pixel(0, 0), rgb(255, 255, 255));  // its corner stays clear
  EXPECT_EQ(img.pixel(30, 5), rgb(0, 0, 255));     // outline
  EXPECT_EQ(img.pixel(35, 5), rgb(255, 255, 255)); // hollow inside
  EXPECT_EQ(img.pixel(39, 9), rgb(0, 0, 255));     // last pixel inside the rectangle
  EXPECT_EQ(img.pixel(40, 20), rgb(0, 200, 0));
  EXPECT_EQ(img.pixel(53, 33), rgb(0, 200, 0));
  EXPECT_EQ(img.pixel(54, 34), rgb(255, 255, 255));

  Font f{"Sans Serif", 14, 400};
  Size one = measure_text(f, "M");
  Size three = measure_text(f, "MMM");
  EXPECT_GT(one.width, 0);
  EXPECT_GT(three.width, 2 * one.width);
  EXPECT_GE(one.height, 14);
}

TEST_F(PainterTest, PolylinesPolygonsCurvesAndDashDotLinesLandWhereAsked) {
  Image img(60, 60, rgb(255, 255, 255));
  const Colour blue = 0xC81400;  // 0x00BBGGRR
  {
    Painter p(img);
    p.set_pen(Pen{blue, 1});
    const Point zig[] = {{0, 0}, {10, 0}, {10, 10}};
    p.polyline(zig);
    p.set_brush(Brush{rgb(0, 200, 0)});
    const Point tri[] = {{20, 0}, {40, 0}, {20, 20}};
    p.polygon(tri);
    p.set_pen(Pen{rgb(255, 0, 0), 1, PenStyle::DashDot});
    p.line(Point{0, 50}, Point{59, 50});
  }
  EXPECT_EQ(img.pixel(5, 0), blue);
  EXPECT_EQ(img.pixel(10, 5), blue);
  EXPECT_EQ(img.pixel(5, 5), rgb(255, 255, 255));  // a polyline is not closed
  EXPECT_EQ(img.pixel(24, 4), rgb(0, 200, 0));     // filled inside the triangle
  EXPECT_EQ(img.pixel(38, 18), rgb(255, 255, 255));
  int red = 0, gaps = 0;
  for (int x = 0; x < 60; ++x) (img.pixel(x, 50) == rgb(255, 0, 0) ? red : gaps)++;
  EXPECT_GT(red, 20);  // dashes and dots, with gaps between
  EXPECT_GT(gaps, 5);

  // A curve drawn twice in inverting mode leaves nothing behind, and passes
  // through its end points.
  Image curve(60, 60, rgb(255, 255, 255));
  const Image before = curve;
  auto draw = [&] {
    Painter p(curve);
    p.set_invert(true);
    p.set_pen(Pen{blue, 1});
    p.bezier(Point{2, 50}, Point{20, 0}, Point{40, 0}, Point{58, 50});
  };
  draw();
  EXPECT_NE(curve.pixel(2, 50), rgb(255, 255, 255));
  EXPECT_EQ(curve.pixel(30, 50), rgb(255, 255, 255));  // open: no chord
  draw();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(curve.pixel(x, y), before.pixel(x, y)) << x << "," << y;
}

TEST_F(PainterTest, FontHeightComesFromPointsAndScreenDpi) {
  Font f = font_from_points("Sans Serif", 12, 600);
  EXPECT_EQ(f.pixel_height, 12 * screen_dpi_y() / 72);
  EXPECT_EQ(f.weight, 600);
}

}  // namespace
}  // namespace tavix::ui
