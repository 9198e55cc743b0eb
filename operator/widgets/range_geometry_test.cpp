#include "operator/widgets/range_geometry.h"

#include <gtest/gtest.h>

namespace tavix::widgets {
namespace {

TEST(RangeGeometry, ValueTextsInFramesAndTimecode) {
  struct Case {
    int value;
    bool frames;
    int fps;
    const char* text;
  };
  for (const Case& c : {Case{3761, false, 25, "0:02:30.11"}, Case{3761, true, 25, "3761"},
                        Case{90000, false, 25, "1:00:00.00"}, Case{24, false, 24, "0:00:01.00"},
                        Case{-5, true, 25, "-5"}}) {
    EXPECT_EQ(range_value_text(c.value, c.frames, c.fps), c.text) << c.value;
  }
}

TEST(RangeGeometry, FramesMapToPixelsAndTicksOnOneGrid) {
  // A range whose maximum equals its minimum: one frame a pixel.
  EXPECT_EQ((RangeTrack{50, 50, 200, 15}.units_per_pixel()), 1.0);
  // Range 100..200 on 400 pixels: key frame 150, the tick for 150 and a
  // position of 150 all use x_of, at one x.
  const RangeTrack t{100, 200, 400, 20};
  EXPECT_EQ(t.x_of(100), 20);
  EXPECT_EQ(t.x_of(150), 220);
  EXPECT_EQ(t.x_of(200), 420);
  const int step = range_tick_step(t, 10);
  EXPECT_EQ(step, 5);  // 4 pixels a frame: 2 frames make 8, 5 make 20
  EXPECT_EQ(150 % step, 0);
  EXPECT_EQ(range_tick_step(RangeTrack{0, 100000, 1000, 15}, 20), 2000);
}

TEST(RangeGeometry, SelectionMovesKeepTheBodyLengthAndTheHandlesInOrder) {
  RangeSelection s{150, 180};
  EXPECT_TRUE(s.move(RangePart::Body, 40, 100, 200));  // dragged past the maximum
  EXPECT_EQ(s.start, 170);
  EXPECT_EQ(s.end, 200);
  EXPECT_TRUE(s.move(RangePart::Body, -500, 100, 200));
  EXPECT_EQ(s.start, 100);
  EXPECT_EQ(s.end, 130);
  EXPECT_FALSE(s.move(RangePart::Body, -1, 100, 200));
  // A click on the left handle moves the start one frame down, a right click one up.
  s = RangeSelection{150, 180};
  EXPECT_TRUE(s.move(RangePart::LeftHandle, -1, 100, 200));
  EXPECT_EQ(s.start, 149);
  EXPECT_TRUE(s.move(RangePart::LeftHandle, +1, 100, 200));
  EXPECT_EQ(s.start, 150);
  EXPECT_TRUE(s.move(RangePart::LeftHandle, 100, 100, 200));
  EXPECT_EQ(s.start, 180);  // not past the end
  EXPECT_FALSE(s.move(RangePart::RightHandle, -100, 100, 200));  // not before the start
  EXPECT_EQ(s.end, 180);
  s = RangeSelection{150, 180};
  EXPECT_TRUE(s.move(RangePart::RightHandle, 50, 100, 200));
  EXPECT_EQ(s.end, 200);
}

}  // namespace
}  // namespace tavix::widgets
