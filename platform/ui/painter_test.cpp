#include "platform/ui/painter.h"

#include <gtest/gtest.h>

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

TEST_F(PainterTest, FontHeightComesFromPointsAndScreenDpi) {
  Font f = font_from_points("Sans Serif", 12, 600);
  EXPECT_EQ(f.pixel_height, 12 * screen_dpi_y() / 72);
  EXPECT_EQ(f.weight, 600);
}

}  // namespace
}  // namespace tavix::ui
