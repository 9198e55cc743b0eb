/*
 * Exercises the filling, warning and validation of a move against fake hosts that supply
 * positions, scales, lenses and the rig record. A test builds a waypoint list from times, sets a
 * few values or flags, runs one entry point and reads back the waypoints, the logged lines or the
 * status. Fields nobody set are blank, which is how a filled end is told from an untouched one.
 */
#include "operator/moveengine/move_ends.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "operator/moveengine/job_flags_test_host.h"

namespace tavix::engine {
namespace {

using MoveEndsTest = JobTest;

TEST_F(MoveEndsTest, OneWaypointFailsBeforeAnythingIsFilled) {
  make_move({0});
  // A position is on offer, so a blank pos afterwards shows that filling never started.
  job.positions[0] = 3.0f;
  EXPECT_EQ(checkmove(), 3);
  EXPECT_TRUE(is_blank_value(nth(0)->pos[0]));
  EXPECT_TRUE(is_blank_value(nth(0)->fstop));
}

TEST_F(MoveEndsTest, EndsTakeTheNearestSetValueElseThePresentPosition) {
  make_move({0, 40, 60, 100});
  // Axis 0 has values on the inner waypoints only, and axis 1 has none at all, so the two take
  // different routes through fillends.
  nth(1)->pos[0] = 4.0f;
  nth(2)->pos[0] = 6.0f;
  nth(2)->fstop = 2.8f;
  host.axes[1].display_scale = 2.0f;
  job.positions[1] = 9.0f;
  nth(0)->skip = 1;
  fillends();
  EXPECT_EQ(nth(0)->pos[0], 4.0f);
  EXPECT_EQ(nth(3)->pos[0], 6.0f);
  EXPECT_EQ(nth(0)->pos[1], 4.5f);  // present 9 display units / Display Scale 2
  EXPECT_EQ(nth(3)->pos[1], 4.5f);
  EXPECT_EQ(nth(0)->skip, 0);
  EXPECT_EQ(nth(0)->fstop, 2.8f);
  EXPECT_EQ(nth(3)->fstop, 2.8f);
  EXPECT_EQ(nth(0)->focal, 0.035f);
  EXPECT_EQ(nth(3)->horizon, 0.0f);
  EXPECT_EQ(nth(0)->foc_target, 2.0f);
  EXPECT_TRUE(is_blank_value(nth(0)->target));  // only with tracking
  EXPECT_TRUE(is_blank_value(nth(1)->fstop));   // inner waypoints untouched
}

TEST_F(MoveEndsTest, TrackingFillsCartesianValuesAndTarget) {
  make_move({0, 100});
  MoveState& m = move_state();
  m.jobflags[kFlagTargetTracking] = 1;
  m.jobflags[kFlagHandleMode] = 1;
  // Only cart 3 has a present value; cart 4 has none and must take the logged fallback to 0.
  job.carts[3] = 1.5f;
  job.initxyz_status = 0;
  ASSERT_EQ(checkmove(), 0);
  EXPECT_EQ(nth(0)->cart[3], 1.5f);
  EXPECT_EQ(nth(1)->cart[4], 0.0f);
  EXPECT_TRUE(host.logged("Z: No posns or current pos for cart 4\n"));
  EXPECT_EQ(nth(1)->target, 2.0f);
  EXPECT_EQ(job.initxyz_calls, 1);
  // The second run finds the ends already filled, and the host's status must come back unchanged.
  job.initxyz_status = 6;
  EXPECT_EQ(checkmove(), 6);
}

TEST_F(MoveEndsTest, ComputerFocusDefaultsToThePresentFocusDistance) {
  root::LensModel lens;
  lens.data.focal_length_sq = 0.05f * 0.05f;
  host.lenses[0].lens = &lens;
  make_move({0, 100});
  move_state().jobflags[kFlagComputerFocus] = 1;
  fillends();
  EXPECT_TRUE(host.logged("No default focus axis? "));
  EXPECT_TRUE(is_blank_value(nth(0)->foc_target));
  // The first call left the distance blank, so this second call still has something to fill once
  // an axis is assigned.
  host.lenses[0].focus_axis = 2;
  host.axes[2].internal_scale = 0.001f;
  job.positions[2] = 1.25f;
  fillends();
  EXPECT_FLOAT_EQ(nth(0)->foc_target, root::fp2md(0.00125f, lens.data));
}

TEST_F(MoveEndsTest, TimesAndRunRangeAreChecked) {
  // The last time falls back from 50 to 40, so the 16 comes from the time check; the later 16
  // comes from moveend at 1.5.
  make_move({0, 50, 40});
  EXPECT_EQ(checkmove(), 16);
  nth(2)->time = 100.0f;
  ASSERT_EQ(checkmove(), 0);
  job_state().moveend = 1.5f;
  EXPECT_EQ(checkmove(), 16);
}

TEST_F(MoveEndsTest, TrackingArmRigChoosesItsMasterAxis) {
  make_move({0, 100});
  host.rig.set_i32(rig::kModel, 1);
  host.rig.set_i32(rig::kAxisTrack, 0);
  host.rig.set_i32(rig::kAxisExtend, 3);
  host.rig.set_i32(rig::kMasterTrackExtend, 1);
  move_state().jobflags[kFlagTargetTracking] = 1;
  // Records the axis type calls in order, and reports a successful initialisation so that
  // checkmove can run to its end.
  class TypeHost final : public JobHost {
   public:
    void set_axis_type(int axis, std::int32_t type) override { types.emplace_back(axis, type); }
    std::uint16_t initxyzpos() override { return 0; }
    std::vector<std::pair<int, std::int32_t>> types;
  } types;
  set_job_host(&types);
  ASSERT_EQ(checkmove(), 0);
  EXPECT_EQ(types.types, (std::vector<std::pair<int, std::int32_t>>{{0, 4}, {3, 5}}));
}

TEST_F(MoveEndsTest, DistanceWarningsNeverFail) {
  root::LensModel lens;
  set_lens_float_at(lens.data, 60, 0.5f);
  set_lens_float_at(lens.data, 116, 0.0f);
  host.lenses[0].lens = &lens;
  make_move({0, 100});
  move_state().jobflags[kFlagComputerFocus] = 1;
  // 0.3 lies inside the 0.5 limit and 3.0 beyond it, so exactly one line is expected.
  nth(0)->foc_target = 0.3f;
  nth(1)->foc_target = 3.0f;
  EXPECT_EQ(distwarn(), 0);
  EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(), "W:  Focus distance too close  \n"), 1);
}

}  // namespace
}  // namespace tavix::engine
