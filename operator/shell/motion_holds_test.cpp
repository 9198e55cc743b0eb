#include "operator/shell/motion_holds.h"

#include <gtest/gtest.h>

namespace tavix::shell {
namespace {

// Two kinds of held motion: each is stopped only while it runs with its
// holder gone, and a stop that ends it is not repeated.
TEST(MotionHolds, OnlyARunningMotionWithoutItsHolderIsStopped) {
  reset_motion_holds();
  struct Kind {
    bool running = false, held = false;
    int stops = 0;
  } jog, browse;
  for (Kind* k : {&jog, &browse}) {
    add_motion_hold({"kind", [k] { return k->running; }, [k] { return k->held; },
                     [k] {
                       ++k->stops;
                       k->running = false;
                     }});
  }
  EXPECT_EQ(check_motion_holds(), 0);  // nothing runs
  jog.running = jog.held = true;
  browse.running = true;  // runs, nothing holds it
  EXPECT_EQ(check_motion_holds(), 1);
  EXPECT_EQ(browse.stops, 1);
  EXPECT_EQ(jog.stops, 0);
  jog.held = false;  // the key's release was never seen
  EXPECT_EQ(check_motion_holds(), 1);
  EXPECT_EQ(check_motion_holds(), 0);
  EXPECT_EQ(jog.stops, 1);
  reset_motion_holds();
  jog.running = true;
  EXPECT_EQ(check_motion_holds(), 0);
}

// Closing the program stops every running motion, held or not, and only
// those that run.
TEST(MotionHolds, ClosingStopsEveryRunningMotionHeldOrNot) {
  reset_motion_holds();
  int stops[3] = {};
  const bool running[3] = {true, true, false};
  for (int k = 0; k < 3; ++k) {
    add_motion_hold({"kind", [&running, k] { return running[k]; }, [] { return true; }, [&stops, k] { ++stops[k]; }});
  }
  EXPECT_EQ(stop_held_motions(), 2);
  EXPECT_EQ(stops[0], 1);
  EXPECT_EQ(stops[1], 1);
  EXPECT_EQ(stops[2], 0);
  reset_motion_holds();
}

}  // namespace
}  // namespace tavix::shell
