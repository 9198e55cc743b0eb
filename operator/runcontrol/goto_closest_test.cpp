// The closest frame of a move to the rig: nearest by squared distance below
// the starting bound, the earlier frame on a tie, the move start when none
// is near or the move cannot be walked.

#include "operator/runcontrol/goto_closest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace tavix::runcontrol {
namespace {

// A camera travelling along x, one unit a frame, from x = 0 at the move's start.
std::optional<Point3> along_x(float fraction, float length) { return Point3{fraction * length, 0.0f, 0.0f}; }

TEST(GotoClosest, TheNearestWholeFrameBelowTheBoundIsChosen) {
  struct Case {
    float start, end;
    Point3 rig;
    int frame;
  };
  for (const Case c : {
           Case{0, 100, {30.2f, 0, 0}, 30},
           Case{0, 100, {30.5f, 0, 0}, 30},   // a tie keeps the earlier frame
           Case{10, 60, {25.0f, 3.0f, 4.0f}, 35},  // frames count from the move's start
           Case{0, 100, {99.9f, 0, 0}, 99},   // the end frame itself is not walked
           Case{0, 100, {-150.0f, 0, 0}, 0},  // nothing within 100: the move start
           Case{0, 100, {250.0f, 0, 0}, 0},
       }) {
    const float length = c.end - c.start;
    EXPECT_EQ(closest_frame(c.start, c.end, length, c.rig, [&](float t) { return along_x(t, length); }), c.frame)
        << c.rig.x << " from " << c.start;
  }
}

TEST(GotoClosest, UnreadablePositionsAndBrokenMovesLeaveTheStart) {
  const auto none = [](float) -> std::optional<Point3> { return std::nullopt; };
  EXPECT_EQ(closest_frame(5, 50, 45, {}, none), 5);
  const auto any = [](float t) { return along_x(t, 45); };
  EXPECT_EQ(closest_frame(5, 50, 0, {}, any), 5);  // no length: no fraction to ask
  EXPECT_EQ(closest_frame(5, std::numeric_limits<float>::infinity(), 45, {}, any), 5);
  EXPECT_EQ(closest_frame(5, std::nanf(""), 45, {}, any), 5);
}

}  // namespace
}  // namespace tavix::runcontrol
