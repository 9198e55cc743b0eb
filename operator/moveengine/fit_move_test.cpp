#include "operator/moveengine/fit_move.h"

#include <gtest/gtest.h>

#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/fit_testing.h"
#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

class FitMove : public MoveTest {
 protected:
  // Frames 100, 150, 300; axis 1 positions 0, 10, 40.
  void SetUp() override {
    MoveTest::SetUp();
    make_move({100.0f, 150.0f, 300.0f});
    const float pos[] = {0.0f, 10.0f, 40.0f};
    for (int i = 0; i < 3; ++i) nth(i)->pos[1] = pos[i];
  }
};

TEST_F(FitMove, CollectsNormalisedPointsAndPassesSkippedOrBlankOnes) {
  AxisPoints pts;
  ASSERT_EQ(collect_axis_points(1, false, pts), E_OK);
  EXPECT_EQ(pts.times, (std::vector<float>{0.0f, 0.25f, 1.0f}));
  EXPECT_EQ(pts.positions, (std::vector<float>{0.0f, 10.0f, 40.0f}));
  nth(1)->skip = 1;
  ASSERT_EQ(collect_axis_points(1, false, pts), E_OK);
  EXPECT_EQ(pts.positions, (std::vector<float>{0.0f, 40.0f}));
  nth(2)->pos[2] = 5.0f;  // axis 2 is set at one waypoint only
  ASSERT_EQ(collect_axis_points(2, false, pts), E_OK);
  EXPECT_EQ(pts.positions, (std::vector<float>{5.0f}));
  EXPECT_EQ(collect_axis_points(kAxes, false, pts), E_AXIS);
}

TEST_F(FitMove, HoldFramesAddASecondPoint) {
  nth(1)->holdframes = 20.0f;
  AxisPoints pts;
  ASSERT_EQ(collect_axis_points(1, true, pts), E_OK);
  EXPECT_EQ(pts.times, (std::vector<float>{0.0f, 0.25f, 0.35f, 1.0f}));
  EXPECT_EQ(pts.positions[2], 10.0f);
}

TEST_F(FitMove, TensionTravelsPerMoveOnlyForTheTypesThatUseIt) {
  move_state().camspeed[0] = 25.0f;
  nth(1)->tension[1] = 2.0f;  // units per second; the move lasts 200 / 25 = 8 s
  AxisPoints pts;
  collect_axis_points(1, false, pts);
  EXPECT_TRUE(is_blank_value(pts.tension[1]));
  move_state().jobflags[kFlagCurveType] = kCurveQuintics;
  collect_axis_points(1, false, pts);
  EXPECT_FLOAT_EQ(pts.tension[1], 16.0f);
}

TEST_F(FitMove, RefitStoresTheCurveThroughEveryWaypoint) {
  for (int type : {kCurveSplines, kCurveLinears, kCurveQuintics, kCurveBounces}) {
    move_state().jobflags[kFlagCurveType] = static_cast<std::int16_t>(type);
    ASSERT_EQ(refit_axis(1), E_OK) << type;
    const root::cseg* c = move_state().curves.fitted[1].get();
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(fit_testing::value_at(c, 0.25f), 10.0, 1e-3) << type;
    EXPECT_NEAR(fit_testing::value_at(c, 1.0f), 40.0, 1e-3) << type;
  }
}

TEST_F(FitMove, FailedRefitLeavesNoCurveAndAStatus) {
  ASSERT_EQ(refit_axis(1), E_OK);
  move_state().jobflags[kFlagCurveType] = kCurveRamps;  // three waypoints cannot ramp
  EXPECT_EQ(refit_axis(1), E_BADMOVE);
  EXPECT_EQ(move_state().engstatus, E_BADMOVE);
  EXPECT_FALSE(move_state().curves.fitted[1]);
  EXPECT_EQ(refit_axis(-1), E_AXIS);
}

TEST_F(FitMove, MasterAxisFollowsVelocitiesUnderFlag26) {
  host.axes[1].type = kAxisTypeMaster;
  move_state().jobflags[26] = 2;
  for (int i = 0; i < 3; ++i) nth(i)->upfair[1] = 0.0f;
  nth(1)->upfair[1] = 100.0f;  // velocity at the middle waypoint
  ASSERT_EQ(refit_axis(1), E_OK);
  EXPECT_NEAR(root::cseg_vel(move_state().curves.fitted[1].get(), 0.25f), 100.0f, 1e-3);
}

}  // namespace
}  // namespace tavix::engine
