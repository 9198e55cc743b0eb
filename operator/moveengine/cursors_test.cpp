#include "operator/moveengine/cursors.h"

#include "operator/moveengine/test_move.h"
#include "operator/moveengine/waypoint_fields.h"

namespace tavix::engine {
namespace {

using Cursors = MoveTest;

TEST_F(Cursors, WaypointWalkStopsAtEndsAndKeepsCursor) {
  EXPECT_EQ(wayp_first(), 2);  // empty move
  EXPECT_EQ(wayp_next(), 2);
  make_move({0, 10, 20});
  MoveState& m = move_state();
  ASSERT_EQ(wayp_first(), 0);
  EXPECT_EQ(m.cwayp, nth(0));
  EXPECT_EQ(wayp_prev(), 2);
  EXPECT_EQ(m.cwayp, nth(0));
  ASSERT_EQ(wayp_get(2), 0);
  EXPECT_EQ(m.cwayp, nth(2));
  EXPECT_EQ(wayp_next(), 2);
  EXPECT_EQ(m.engstatus, 2);
  EXPECT_EQ(m.cwayp, nth(2));
  EXPECT_EQ(wayp_get(5), 2);
  EXPECT_EQ(m.cwayp, nth(2));  // walked to the end, stayed there
  // A getter that ended with 2 does not stop the next list operation.
  EXPECT_EQ(delwayp(), 0);
  EXPECT_EQ(m.cwayp, nth(1));
}

TEST_F(Cursors, TargetTrackingSelectionSkipsBlankTargets) {
  make_move({0, 10, 20, 30});
  nth(0)->target = 1.0f;
  nth(2)->target = 2.0f;
  ASSERT_EQ(wayp_get_tt(1), 0);
  EXPECT_EQ(move_state().cwayp, nth(2));
  EXPECT_EQ(wayp_get_tt(0), 0);
  EXPECT_EQ(move_state().cwayp, nth(0));
  EXPECT_EQ(wayp_get_tt(2), 2);  // only two targeted waypoints
  EXPECT_EQ(move_state().cwayp, nth(0));
  nth(0)->target = blank();
  ASSERT_EQ(wayp_get_tt(0), 0);  // the first targeted one, not the first waypoint
  EXPECT_EQ(move_state().cwayp, nth(2));
}

TEST_F(Cursors, TargetTrackingPointTest) {
  make_move({0, 10});
  MoveState& m = move_state();
  m.first_tt_axis = 2;
  m.jobflags[kFlagTargetTracking] = 1;
  EXPECT_EQ(ttpoint_cur(), 0);  // blank target
  m.cwayp->target = 3.0f;
  EXPECT_EQ(ttpoint_cur(), 1);
  m.cwayp->skip = 1;
  EXPECT_EQ(ttpoint_cur(), 0);
  m.cwayp->skip = 0;
  m.first_tt_axis = kAxes;  // no Target Tracking axis
  EXPECT_EQ(ttpoint_cur(), 0);
  m.first_tt_axis = 2;
  m.jobflags[kFlagTargetTracking] = 2;  // mode 2 tests the axis position
  EXPECT_EQ(ttpoint_cur(), 0);
  m.cwayp->pos[2] = 1.0f;
  EXPECT_EQ(ttpoint_cur(), 1);
}

TEST_F(Cursors, SpeedPointWalk) {
  EXPECT_EQ(spnt_first(), 2);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(addspnt(), 0);
  MoveState& m = move_state();
  speedpnt* last = m.cspnt;
  ASSERT_EQ(spnt_get(1), 0);
  EXPECT_EQ(m.cspnt, m.firstspnt->next);
  ASSERT_EQ(spnt_next(), 0);
  EXPECT_EQ(m.cspnt, last);
  EXPECT_EQ(spnt_next(), 2);
  EXPECT_EQ(m.cspnt, last);
  ASSERT_EQ(spnt_first(), 0);
  EXPECT_EQ(spnt_prev(), 2);
  EXPECT_EQ(m.cspnt, m.firstspnt);
}

TEST_F(Cursors, AxisSelectionReachesVirtualAxes) {
  MoveState& m = move_state();
  EXPECT_EQ(axis_get(23), 0);  // a virtual axis with six real ones
  EXPECT_EQ(m.caxis, 23);
  EXPECT_EQ(axis_get(24), 2);
  EXPECT_EQ(m.caxis, 23);
  EXPECT_TRUE(host.logged("Z:\tZ_EOD I>N on get ax\t24 6 24 \n"));
  EXPECT_EQ(axis_get(-1), 2);
  EXPECT_TRUE(host.logged("Z:\tZ_EOD on get ax\t-1 6 24 \n"));

  make_move({0});
  float v = 0.0f;
  EXPECT_EQ(getposition(&v), 2);  // caxis 23 is no axis of a waypoint
  EXPECT_EQ(setposition(&v), 2);

  ASSERT_EQ(axis_first(), 0);
  EXPECT_EQ(axis_prev(), 2);
  for (int a = 1; a < kAxes; ++a) ASSERT_EQ(axis_next(), 0);
  EXPECT_EQ(m.caxis, kAxes - 1);
  EXPECT_EQ(axis_next(), 2);
  EXPECT_EQ(m.caxis, kAxes - 1);
}

}  // namespace
}  // namespace tavix::engine
