#include "operator/moveengine/camera_speed.h"

#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

using CameraSpeed = MoveTest;

TEST_F(CameraSpeed, SetsMoveSpeedAndModeAndRefreshesRunState) {
  MoveState& m = move_state();
  host.controller_state = 2;
  const float fps = 24.0f;
  ASSERT_EQ(setcamvel(1, &fps), 0);
  EXPECT_EQ(m.camspeed[0], 24.0f);
  EXPECT_EQ(m.record_camspeed, 24.0f);
  EXPECT_EQ(m.camaxon, 1);
  EXPECT_EQ(m.record_camaxon, 1);
  EXPECT_EQ(m.recalc.needlimchk, 1);
  EXPECT_EQ(m.runstate, 2);
  EXPECT_TRUE(host.camera_axis_modes.empty());  // not shooting: nothing sent
  float out = 0.0f;
  ASSERT_EQ(getcamvel(5, &out), 0);
  EXPECT_EQ(out, 24.0f);
}

TEST_F(CameraSpeed, RecordCameraValuesInIdleStates) {
  MoveState& m = move_state();
  const float v = 3.0f;
  ASSERT_EQ(setcamvel(30, &v), 0);
  EXPECT_EQ(m.record_camera_values[1], 3.0f);
  EXPECT_EQ(m.recalc.needlimchk, 1);
  EXPECT_EQ(m.camspeed[0], 0.0f);
  m.recalc = {};
  ASSERT_EQ(setcamvel(30, &v), 0);
  EXPECT_EQ(m.recalc.needlimchk, 0);  // unchanged
}

TEST_F(CameraSpeed, WhileShootingSpeedChangeGoesToControllerAtOnce) {
  MoveState& m = move_state();
  m.camspeed[0] = 25.0f;
  m.runstate = 7;
  const float other = 30.0f;
  EXPECT_EQ(setcamvel(1, &other), 10);  // a different speed outside the idle states
  EXPECT_EQ(m.camspeed[0], 25.0f);

  // The same speed with a new camera mode may change while shooting.
  const float same = 25.0f;
  host.controller_state = 7;
  host.camera_axis_status = 0;
  ASSERT_EQ(setcamvel(3, &same), 0);
  ASSERT_EQ(host.camera_axis_modes.size(), 1u);
  EXPECT_EQ(host.camera_axis_modes[0], 3);

  m.recalc.needmove = 1;  // the move changed since it was sent
  EXPECT_EQ(setcamvel(1, &same), 10);
  EXPECT_EQ(m.engstatus, 10);
  EXPECT_TRUE(host.logged("Z: Camera speed change ? to 25.000 \n"));
  EXPECT_EQ(host.camera_axis_modes.size(), 1u);

  // Kinds 29 and 30 outside the idle states set the camera speed like any kind.
  m.recalc.needmove = 0;
  host.camera_axis_status = 25;
  EXPECT_EQ(setcamvel(29, &same), 25);
  EXPECT_EQ(m.camaxon, 29);
}

TEST_F(CameraSpeed, RampEndNeverBeforeItsFrame) {
  MoveState& m = move_state();
  const float v = 5.0f;
  EXPECT_EQ(setrampend(0, &v), 2);
  ASSERT_EQ(addspnt(), 0);
  m.cspnt->frame = 10.0f;
  ASSERT_EQ(setrampend(0, &v), 0);
  EXPECT_EQ(m.cspnt->rampend, 10.0f);
  const float later = 15.0f;
  ASSERT_EQ(setrampend(0, &later), 0);
  EXPECT_EQ(m.cspnt->rampend, 15.0f);
  const float b = blank();
  ASSERT_EQ(setrampend(0, &b), 0);  // left for the camera-speed code to choose
  EXPECT_TRUE(isblankf(&m.cspnt->rampend));
  m.recalc = {};
  ASSERT_EQ(setrampend(1, &later), 0);  // other selectors change nothing
  EXPECT_TRUE(isblankf(&m.cspnt->rampend));
  EXPECT_EQ(m.recalc.needmove, 1);
  float out = -1.0f;
  ASSERT_EQ(getrampend(1, &out), 0);
  EXPECT_EQ(out, -1.0f);
  ASSERT_EQ(getrampend(0, &out), 0);
  EXPECT_TRUE(isblankf(&out));
}

TEST_F(CameraSpeed, CheckTimes) {
  struct Case {
    std::vector<float> times;
    std::uint16_t status;
  };
  const Case cases[] = {
      {{}, 0},
      {{0, 10, 20}, 0},
      {{0, 10, 10}, 16},
      {{0, blank()}, 5},
      {{20, 10}, 16},
      {{-1000000.0f}, 16},
      {{-999999.0f, 5}, 0},
  };
  for (const Case& c : cases) {
    reset_move_state(kAxes);
    for (float t : c.times) {
      ASSERT_EQ(addwayp(), 0);
      move_state().cwayp->time = t;
    }
    move_state().runstate = 5;  // not guarded
    EXPECT_EQ(checktimes(), c.status) << ::testing::PrintToString(c.times);
    EXPECT_EQ(move_state().engstatus, c.status);
  }
}

}  // namespace
}  // namespace tavix::engine
