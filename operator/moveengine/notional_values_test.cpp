/*
 * Checks setnotval and getnotval on a small move, with a test host supplying the lens, axis and
 * rig records. One fixture gives three lens slots the same lens and the test axes a scale of 2; a
 * second adds speed points and a camera-speed curve for the real times. Tests switch job flags and
 * host records to choose a path, then compare the waypoint, the axis position and the returned
 * status. Expected lens positions come from the same lens functions the code calls, so the tests
 * cover the choice of axis, unit and scale rather than the optics.
 */
#include "operator/moveengine/notional_values.h"

#include <cmath>

#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

// A thin lens of 50 mm with an iris table f/2 .. f/16 over positions 0..3.
root::LensModel test_lens() {
  root::LensModel lens;
  Lensdata d{};
  d.focal_length = 0.05f;
  d.focal_length_sq = 0.05f * 0.05f;
  for (std::size_t i = 0; i < Lensdata::kZoomPoints; ++i) {
    d.zoom_positions[i] = d.zoom_focal_lengths[i] = d.zoom_fields[i] = blank_float();
    d.third_x[i] = d.fifth_x[i] = d.fifth_y[i] = blank_float();
  }
  // f/2 sits at position 0, f/4 at 1, f/8 at 2 and f/16 at 3; the remaining table entries are
  // blank.
  const float stops[4] = {2, 4, 8, 16};
  for (std::size_t i = 0; i < Lensdata::kIrisPoints; ++i) {
    d.iris_fstops[i] = i < 4 ? stops[i] : blank_float();
    d.iris_positions[i] = i < 4 ? static_cast<float>(i) : blank_float();
  }
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(root::lens_set_record(lens, d));
  return lens;
}

class NotionalValues : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    make_move({0, 50, 100});
    for (int slot = 0; slot < 3; ++slot) {
      host.lenses[slot].lens = &lens;
      host.lenses[slot].gate = 0.024f;
    }
    // With 2 instead of 1, a forgotten division by the scale doubles the position and fails the
    // comparison.
    for (int a = 0; a < kAxes; ++a) host.axes[a].internal_scale = 2.0f;
  }
  // The host keeps pointers to this member; it is built with the fixture, before SetUp takes its
  // address.
  root::LensModel lens = test_lens();
};

TEST_F(NotionalValues, ValuesRoundTripAndBlanksSurvive) {
  struct Case {
    std::int16_t kind;
    std::int16_t zoom_mode;
    float value;
  };
  for (Case c : {Case{0, 0, 3.5f}, Case{7, 0, 3.5f}, Case{12, 0, 4.0f}, Case{1, 0, 50.0f},
                 Case{1, 2, 35.0f}, Case{1, 3, 40.0f}, Case{1, 4, 75.0f}, Case{18, 2, 85.0f},
                 Case{2, 0, 12.0f}, Case{4, 0, 5.6f}, Case{6, 0, 0.3f}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " zoom mode " << c.zoom_mode);
    move_state().jobflags[kFlagZoomMode] = c.zoom_mode;
    float out = 0.0f;
    ASSERT_EQ(setnotval(c.kind, &c.value), 0);
    ASSERT_EQ(getnotval(c.kind, &out), 0);
    EXPECT_FLOAT_EQ(out, c.value);
    EXPECT_EQ(move_state().valkind, 0x80);
    // Blanks are compared by bits, which shows that no unit conversion touched them and that each
    // pattern is kept apart.
    for (std::uint32_t pattern : kBlankPatterns) {
      const float b = std::bit_cast<float>(pattern);
      ASSERT_EQ(setnotval(c.kind, &b), 0);
      ASSERT_EQ(getnotval(c.kind, &out), 0);
      EXPECT_EQ(bits(out), pattern);
    }
  }
}

TEST_F(NotionalValues, StoredUnitsAndCartesianCopies) {
  wayp* w = move_state().cwayp;
  const float mm = 50.0f;
  move_state().jobflags[kFlagZoomMode] = 2;
  ASSERT_EQ(setnotval(1, &mm), 0);
  EXPECT_FLOAT_EQ(w->focal, 0.05f);  // metres
  EXPECT_EQ(bits(w->cart[12]), bits(w->focal));
  const float deg = 90.0f;
  ASSERT_EQ(setnotval(2, &deg), 0);
  EXPECT_EQ(w->horizon, 1.5707964f);
  EXPECT_EQ(bits(w->cart[8]), bits(w->horizon));
  float out = 0.0f;
  ASSERT_EQ(getnotval(6, &out), 0);
  EXPECT_EQ(out, 1.5707964f);  // kind 6 is the same value in radians
}

TEST_F(NotionalValues, FocusTargetDrivesFocusAxisOfItsLens) {
  // Different axes for lenses 0 and 2 show that kind 12 drives axis 4 and not axis 3.
  host.lenses[0].focus_axis = 3;
  host.lenses[2].focus_axis = 4;
  wayp* w = move_state().cwayp;
  const float d = 2.5f;
  ASSERT_EQ(setnotval(0, &d), 0);
  EXPECT_EQ(w->pos[3], 2.5f);  // computer focus off: the distance as given
  move_state().jobflags[kFlagComputerFocus] = 1;
  ASSERT_EQ(setnotval(0, &d), 0);
  EXPECT_FLOAT_EQ(w->pos[3], root::md2fp(2.5f, lens.data) / 2.0f);
  ASSERT_EQ(setnotval(12, &d), 0);  // lens 2
  EXPECT_FLOAT_EQ(w->pos[4], root::md2fp(2.5f, lens.data) / 2.0f);
  // Computer focus is still on here, yet the blank skips the lens and the scale and lands on the
  // axis.
  const float b = blank();
  ASSERT_EQ(setnotval(0, &b), 0);
  EXPECT_TRUE(isblankf(&w->pos[3]));
  ASSERT_EQ(setnotval(7, &d), 0);  // kind 7 has no axis
  EXPECT_TRUE(isblankf(&w->pos[3]));
}

TEST_F(NotionalValues, FocalLengthDrivesZoomAxisInItsUnit) {
  host.lenses[0].zoom_axis = 1;
  wayp* w = move_state().cwayp;
  MoveState& m = move_state();
  const float v = 50.0f;
  m.jobflags[kFlagZoomMode] = 2;
  ASSERT_EQ(setnotval(1, &v), 0);
  EXPECT_FLOAT_EQ(w->pos[1], root::fl2zpos(0.05f, lens, 0.024f) / 2.0f);
  m.jobflags[kFlagZoomMode] = 3;
  const float angle = 30.0f;
  ASSERT_EQ(setnotval(1, &angle), 0);
  EXPECT_FLOAT_EQ(w->pos[1], root::fov2zpos(30.0f / kDegPerRad, lens, 0.024f) / 2.0f);
  // Under mode 4 the focal length is stored as 50 / 100 = 0.5, but the position found under mode 3
  // must stay.
  const float before = w->pos[1];
  m.jobflags[kFlagZoomMode] = 4;  // other units leave the axis alone
  ASSERT_EQ(setnotval(1, &v), 0);
  EXPECT_EQ(w->pos[1], before);
  const float b = blank();
  ASSERT_EQ(setnotval(1, &b), 0);
  EXPECT_TRUE(isblankf(&w->pos[1]));
}

TEST_F(NotionalValues, MultiHeadFocalKindsTakeUnitOfHeadZoomAxis) {
  host.rig.set_i32(0, 9);
  host.rig.set_i32(792 / 4 + 1, 4);  // head 1 zooms with axis 4
  host.rig.set_i32(792 / 4 + 2, -1);
  host.axes[4].control_mode = 3;
  // The zoom mode differs from axis 4's mode 3, so the same 40 is read as degrees for head 1
  // (about 0.698 rad) and as millimetres for head 2 (0.04 m).
  move_state().jobflags[kFlagZoomMode] = 2;
  const float deg = 40.0f;
  ASSERT_EQ(setnotval(19, &deg), 0);
  EXPECT_FLOAT_EQ(move_state().cwayp->focal, 40.0f / kDegPerRad);
  ASSERT_EQ(setnotval(20, &deg), 0);  // empty entry: the zoom mode's unit
  EXPECT_FLOAT_EQ(move_state().cwayp->focal, 0.04f);
}

TEST_F(NotionalValues, FStopDrivesIrisOnlyInIrisMode) {
  host.lenses[0].iris_axis = 5;
  wayp* w = move_state().cwayp;
  const float stop = 4.0f;
  ASSERT_EQ(setnotval(4, &stop), 0);
  EXPECT_TRUE(isblankf(&w->pos[5]));
  move_state().jobflags[kFlagIrisMode] = 1;
  ASSERT_EQ(setnotval(4, &stop), 0);
  EXPECT_FLOAT_EQ(w->pos[5], root::fstop2iris(4.0f, lens) / 2.0f);
  EXPECT_EQ(w->fstop, 4.0f);
}

TEST_F(NotionalValues, LensAxisWithoutUsableScaleRefusesWholeCall) {
  host.lenses[0].focus_axis = 3;
  host.axes[3].internal_scale = 0.0f;
  // Computer focus has to be on: with it off the distance goes to the axis without a scale and
  // nothing is refused.
  move_state().jobflags[kFlagComputerFocus] = 1;
  const float d = 2.5f;
  EXPECT_EQ(setnotval(0, &d), 2);
  EXPECT_TRUE(isblankf(&move_state().cwayp->foc_target));
  EXPECT_TRUE(isblankf(&move_state().cwayp->pos[3]));
}

TEST_F(NotionalValues, NoCurrentRecordLeavesCallerValue) {
  move_state().cwayp = nullptr;
  // A value no successful read here gives, so any write to it would show.
  float out = -3.0f;
  EXPECT_EQ(getnotval(0, &out), 2);
  EXPECT_EQ(out, -3.0f);
  EXPECT_EQ(setnotval(1, &out), 2);
  EXPECT_EQ(getnotval(3, &out), 2);  // no camera-speed point either
  EXPECT_EQ(setnotval(3, &out), 2);
  EXPECT_EQ(out, -3.0f);
  EXPECT_EQ(getnotval(9, &out), 0);
  EXPECT_EQ(out, 0.0f);
}

TEST_F(NotionalValues, OtherKindsReadZero) {
  host.rig.set_i32(rig::kAxisLift, 2);
  const float v = 1.0f;
  ASSERT_EQ(setnotval(8, &v), 0);
  EXPECT_TRUE(host.logged("Z:\tNot\tyet\timplemented...\n"));
  for (std::int16_t kind : {8, 9, 26, 31}) {
    float out = 5.0f;
    ASSERT_EQ(getnotval(kind, &out), 0);
    EXPECT_EQ(out, 0.0f) << kind;
  }
  float out = 5.0f;
  EXPECT_EQ(getnotval(-1, &out), 2);
}

TEST_F(NotionalValues, BlankSpeedDeletesPointUnlessLast) {
  MoveState& m = move_state();
  ASSERT_EQ(addspnt(), 0);
  ASSERT_EQ(addspnt(), 0);
  speedpnt* last = m.cspnt;
  const float speed = 12.0f;
  ASSERT_EQ(setnotval(3, &speed), 0);
  float out = 0.0f;
  ASSERT_EQ(getnotval(3, &out), 0);
  EXPECT_EQ(out, 12.0f);
  const float b = blank();
  ASSERT_EQ(setnotval(3, &b), 0);  // the last point keeps a blank
  EXPECT_EQ(m.lastspnt, last);
  EXPECT_TRUE(isblankf(&last->speed));
  // The first point has a successor, so the blank deletes it and the second becomes both first and
  // current.
  m.cspnt = m.firstspnt;
  ASSERT_EQ(setnotval(3, &b), 0);  // a point with a successor goes
  EXPECT_EQ(m.firstspnt, last);
  EXPECT_EQ(m.cspnt, last);
  EXPECT_TRUE(host.logged("Z:\tDelete the speed point \n"));
}

class RealTimes : public NotionalValues {
 protected:
  void SetUp() override {
    NotionalValues::SetUp();
    MoveState& m = move_state();
    for (float frame : {0.0f, 50.0f, 100.0f}) {
      // Each added point becomes the current one, so the next two lines fill in that new point.
      ASSERT_EQ(addspnt(), 0);
      m.cspnt->frame = frame;
      m.cspnt->speed = 50.0f;
    }
    // Kind 5 is refused with 2 when this curve is absent, so it is set for all the timing tests.
    m.curves.notional[3] = root::cseg_new(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  }
};

TEST_F(RealTimes, SteppedTimingCountsTicksToEachPoint) {
  move_state().jobflags[kFlagCamSpeedMode] = 1;
  // Frame 50 is reached after 50 ticks of 20 ms, 1 second, and frame 100 after 100 ticks, 2
  // seconds.
  host.speed_ratio = [](double) { return 0.01; };  // one frame of 100 per 20 ms tick
  float v = 0.0f;
  ASSERT_EQ(getnotval(5, &v), 0);
  EXPECT_EQ(v, 0.0f);
  MoveState& m = move_state();
  EXPECT_NEAR(m.firstspnt->next->realtime, 1.0f, 1e-3f);
  EXPECT_NEAR(m.lastspnt->realtime, 2.0f, 1e-3f);
  m.cspnt = m.lastspnt;
  v = 1.0f;
  ASSERT_EQ(getnotval(5, &v), 0);
  EXPECT_EQ(v, m.lastspnt->realtime);
}

TEST_F(RealTimes, SteppingGivesUpAfter400SecondsBetweenPoints) {
  move_state().jobflags[kFlagCamSpeedMode] = 2;
  // Frame 50 is never reached, so the wait ends at the limit; the tolerance of 0.1 allows for the
  // last ticks.
  host.speed_ratio = [](double) { return 0.0; };  // the camera never advances
  float v = 0.0f;
  ASSERT_EQ(getnotval(5, &v), 0);
  EXPECT_TRUE(host.logged("W:\tCamera Timing inaccurate due \n\tto > 400 secs between points \n"));
  EXPECT_NEAR(move_state().firstspnt->next->realtime, 400.0f, 0.1f);
}

TEST_F(RealTimes, IntegratedTimingUsesCameraSpeedCurve) {
  MoveState& m = move_state();
  m.jobflags[kFlagCamSpeedMode] = 5;
  // The move runs frames 0 to 100 in 4 seconds, so frame 50, at normalised time 0.5, falls at 2
  // seconds.
  m.movedur = 4.0f;
  float v = 0.0f;
  ASSERT_EQ(getnotval(5, &v), 0);
  EXPECT_FLOAT_EQ(m.firstspnt->next->realtime, 2.0f);
  EXPECT_FLOAT_EQ(m.lastspnt->realtime, 4.0f);
}

TEST_F(RealTimes, NoCurveOrNoModeComputesNothing) {
  MoveState& m = move_state();
  float v = 0.0f;
  ASSERT_EQ(getnotval(5, &v), 0);  // mode 0
  EXPECT_TRUE(host.logged("Z:\tWoa\tfvsps is invalid ! \n"));
  // Mode 0 returned success with only a message, whereas a missing curve is a stored refusal;
  // neither touches the real times, which stay 0.
  m.curves.notional[3].reset();
  EXPECT_EQ(getnotval(5, &v), 2);
  EXPECT_EQ(m.engstatus, 2);
  EXPECT_EQ(m.lastspnt->realtime, 0.0f);
}

}  // namespace
}  // namespace tavix::engine
