/*
 * Exercises the setters and getters of a waypoint's fields against a small move from make_move,
 * which leaves the last waypoint current. A test writes a display value and then checks the stored
 * value, the value read back or the recalc flags raised. The calls share one move state and pick
 * their target through cwayp, caxis or cspnt, so tests set those first, and several clear recalc
 * so that old flags cannot satisfy a check. Blanks are compared by bits, because a NaN never
 * equals itself.
 */
#include "operator/moveengine/waypoint_fields.h"

#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

using WaypointFields = MoveTest;

// Halves go away from zero, where rounding to even would turn 12.5 into 12. Each pass rebuilds the
// state, so every case has to raise needwalk by itself.
TEST_F(WaypointFields, AbsoluteTimeRoundsHalfAwayFromZero) {
  struct Case {
    float in, stored;
  };
  for (Case c : {Case{12.5f, 13.0f}, Case{-12.5f, -13.0f}, Case{12.4f, 12.0f}, Case{-0.4f, 0.0f},
                 Case{99.5f, 100.0f}}) {
    SCOPED_TRACE(c.in);
    reset_move_state(kAxes);
    set_engine_host(&host);
    make_move({blank()});
    ASSERT_EQ(setwaytime(0, &c.in), 0);
    // Comparing bits catches the sign of zero: -0.4 has to be stored as +0.0, and a plain float
    // comparison would accept -0.0 as equal.
    EXPECT_EQ(bits(move_state().cwayp->time), bits(c.stored));
    EXPECT_EQ(move_state().recalc.needwalk, 1);
  }
}

TEST_F(WaypointFields, UnchangedTimeSetsNoFlag) {
  make_move({10});
  MoveState& m = move_state();
  m.recalc = {};
  const float same = 10.0f;
  EXPECT_EQ(setwaytime(0, &same), 0);
  EXPECT_EQ(m.recalc.needmove, 0);
  EXPECT_EQ(m.recalc.needwalk, 0);
  const float b = blank();
  ASSERT_EQ(setwaytime(0, &b), 0);
  EXPECT_TRUE(isblankf(&m.cwayp->time));
}

// Kind 3 counts from the nearest earlier waypoint that has a time. Waypoint 2 skips the blank
// before it, so 15 puts it at 0 + 15 = 15. It stood at 20, so the timed waypoints after it move by
// the same -5: 30 becomes 25 and 50 becomes 45.
TEST_F(WaypointFields, RelativeTimeMeasuresFromLastTimedAndShiftsLaterOnes) {
  make_move({0, blank(), 20, 30, blank(), 50});
  MoveState& m = move_state();
  m.cwayp = nth(2);
  const float rel = 15.0f;
  ASSERT_EQ(setwaytime(3, &rel), 0);
  EXPECT_EQ(nth(0)->time, 0.0f);
  EXPECT_TRUE(isblankf(&nth(1)->time));
  EXPECT_EQ(nth(2)->time, 15.0f);
  EXPECT_EQ(nth(3)->time, 25.0f);
  EXPECT_TRUE(isblankf(&nth(4)->time));  // untimed waypoints stay untimed
  EXPECT_EQ(nth(5)->time, 45.0f);

  float out = -1.0f;
  ASSERT_EQ(getwaytime(3, &out), 0);
  EXPECT_EQ(out, 15.0f);
  m.cwayp = nth(0);
  ASSERT_EQ(getwaytime(3, &out), 0);
  EXPECT_EQ(out, 0.0f);  // first waypoint: its absolute time
  m.cwayp = nth(5);
  ASSERT_EQ(getwaytime(3, &out), 0);
  EXPECT_EQ(out, 20.0f);  // measured over the blank one
}

// The shift of later waypoints is new time minus old time, so it needs both. Here the blank
// becomes 0 + 7 = 7 and the 30 stays where it is.
TEST_F(WaypointFields, RelativeTimeOnUntimedOrToBlankShiftsNothing) {
  make_move({0, blank(), 30});
  MoveState& m = move_state();
  m.cwayp = nth(1);
  const float rel = 7.0f;
  ASSERT_EQ(setwaytime(3, &rel), 0);  // old time blank: nothing to keep spacing of
  EXPECT_EQ(nth(1)->time, 7.0f);
  EXPECT_EQ(nth(2)->time, 30.0f);
  const float b = blank();
  ASSERT_EQ(setwaytime(3, &b), 0);  // blanking keeps the later times
  EXPECT_TRUE(isblankf(&nth(1)->time));
  EXPECT_EQ(nth(2)->time, 30.0f);
}

// Kinds 1 and 2 work on the current camera speed point instead of a waypoint.
TEST_F(WaypointFields, OtherTimeKindsAddressCameraSpeedPoint) {
  MoveState& m = move_state();
  const float f = 40.0f;
  EXPECT_EQ(setwaytime(1, &f), 2);  // no current point
  ASSERT_EQ(addspnt(), 0);
  ASSERT_EQ(addspnt(), 0);
  m.cspnt = m.firstspnt;
  m.cspnt->rampend = 30.0f;
  ASSERT_EQ(setwaytime(1, &f), 0);
  EXPECT_EQ(m.cspnt->frame, 40.0f);
  EXPECT_EQ(m.cspnt->rampend, 40.0f);  // a ramp never begins before its point
  float out = 0.0f;
  ASSERT_EQ(getwaytime(2, &out), 0);
  EXPECT_EQ(out, 40.0f);
}

// The field holds the display value divided by display_scale: 10 is stored as 10 / 2 = 5 and
// multiplied back on reading.
TEST_F(WaypointFields, PositionScalesByDisplayScaleAndKeepsBlanks) {
  make_move({0});
  MoveState& m = move_state();
  host.axes[1].display_scale = 2.0f;
  m.caxis = 1;
  const float v = 10.0f;
  ASSERT_EQ(setposition(&v), 0);
  EXPECT_EQ(m.cwayp->pos[1], 5.0f);
  float out = 0.0f;
  ASSERT_EQ(getposition(&out), 0);
  EXPECT_EQ(out, 10.0f);
  EXPECT_EQ(m.valkind, 0x80);
  for (std::uint32_t pattern : kBlankPatterns) {
    const float b = std::bit_cast<float>(pattern);
    ASSERT_EQ(setposition(&b), 0);
    EXPECT_EQ(bits(m.cwayp->pos[1]), pattern);
    ASSERT_EQ(getposition(&out), 0);
    EXPECT_EQ(bits(out), pattern);
  }
}

// The same write asks for different work depending on the axis: needmove alone at first, then
// needbez alone once the type and the mimic entry are both 4.
TEST_F(WaypointFields, PositionFlagsFollowAxisTypeAndMimicState) {
  make_move({0});
  MoveState& m = move_state();
  m.caxis = 2;
  const float v = 1.0f;
  m.recalc = {};
  ASSERT_EQ(setposition(&v), 0);
  EXPECT_EQ(m.recalc.needmove, 1);
  EXPECT_EQ(m.recalc.needbez, 0);
  host.axes[2].type = 4;  // target tracking
  host.mimic[2] = 4;      // driven by its recording
  m.recalc = {};
  ASSERT_EQ(setposition(&v), 0);
  EXPECT_EQ(m.recalc.needbez, 1);
  EXPECT_EQ(m.recalc.needmove, 0);
}

// Storing divides by the scale, so 0 is refused with 2 before anything is written: the position
// stays blank and out keeps its -7.
TEST_F(WaypointFields, AxisWithoutUsableScaleIsRefused) {
  make_move({0});
  MoveState& m = move_state();
  m.caxis = 3;
  host.axes[3].display_scale = 0.0f;  // would turn every value into a blank
  const float v = 1.0f;
  float out = -7.0f;
  EXPECT_EQ(setposition(&v), 2);
  EXPECT_TRUE(isblankf(&m.cwayp->pos[3]));
  EXPECT_EQ(getposition(&out), 2);
  EXPECT_EQ(out, -7.0f);
  EXPECT_EQ(settension(3, &v), 2);
}

TEST_F(WaypointFields, CartesianAnglesInDegrees) {
  make_move({0});
  MoveState& m = move_state();
  const float deg = 90.0f;
  ASSERT_EQ(setwaycart(7, &deg), 0);
  EXPECT_EQ(m.cwayp->cart[7], 1.5707964f);
  float out = 0.0f;
  ASSERT_EQ(getwaycart(7, &out), 0);
  EXPECT_FLOAT_EQ(out, 90.0f);
  ASSERT_EQ(setwaycart(2, &deg), 0);  // a distance: stored as given
  EXPECT_EQ(m.cwayp->cart[2], 90.0f);
  const float b = std::bit_cast<float>(0x7FC00010u);
  ASSERT_EQ(setwaycart(8, &b), 0);
  ASSERT_EQ(getwaycart(8, &out), 0);
  EXPECT_EQ(bits(out), 0x7FC00010u);
  EXPECT_EQ(setwaycart(24, &deg), 2);
  EXPECT_EQ(getwaycart(-1, &out), 2);
}

// Tension is stored as 8 / 4 = 2, so a second write of 8 must be recognised as unchanged after
// scaling. Gradient follows the same rule, and kAxes is one past the last axis.
TEST_F(WaypointFields, TensionAndGradientFlagOnlyRealChanges) {
  make_move({0});
  MoveState& m = move_state();
  host.axes[0].display_scale = 4.0f;
  const float v = 8.0f;
  ASSERT_EQ(settension(0, &v), 0);
  EXPECT_EQ(m.cwayp->tension[0], 2.0f);
  m.recalc = {};
  ASSERT_EQ(settension(0, &v), 0);
  EXPECT_EQ(m.recalc.needmove, 0);
  ASSERT_EQ(setgradient(0, &v), 0);
  EXPECT_EQ(m.recalc.needmove, 1);
  m.recalc = {};
  ASSERT_EQ(setgradient(0, &v), 0);
  EXPECT_EQ(m.recalc.needmove, 0);
  float out = 0.0f;
  ASSERT_EQ(getgradient(0, &out), 0);
  EXPECT_EQ(out, 8.0f);
  EXPECT_EQ(setgradient(kAxes, &v), 2);
}

// Reading tension does not return the stored field; it takes the slope of the axis's curve. The
// move lasts 100 / 25 = 4 s, so a slope of 6 per move shows as 6 / 4 * 2 = 3.
TEST_F(WaypointFields, TensionReadsSlopeOfFittedCurve) {
  make_move({0, 50, 100});
  MoveState& m = move_state();
  m.cwayp = nth(1);
  m.camspeed[0] = 25.0f;
  host.axes[1].display_scale = 2.0f;
  // Position 3 + 6 t over the move: 6 units per move, the move lasting 4 s.
  m.curves.fitted[1] = root::cseg_new(0.0f, 1.0f, 3.0f, 6.0f, 0.0f, 0.0f);
  float out = 0.0f;
  ASSERT_EQ(gettension(1, &out), 0);
  EXPECT_FLOAT_EQ(out, 6.0f / 4.0f * 2.0f);
  ASSERT_EQ(gettension(2, &out), 0);  // no curve: no slope
  EXPECT_EQ(out, 0.0f);
  // The roll axis under keep horizon reads the horizon curve, in degrees.
  host.rig.set_i32(rig::kAxisRoll, 2);
  m.jobflags[kFlagKeepHorizon] = 2;
  // Axis 2 has no fitted curve and just answered 0, so a non-zero result can only come from this
  // one: 0.4 / 4 = 0.1 radians per second, about 5.73 degrees.
  m.curves.notional[2] = root::cseg_new(0.0f, 1.0f, 0.0f, 0.4f, 0.0f, 0.0f);
  ASSERT_EQ(gettension(2, &out), 0);
  EXPECT_FLOAT_EQ(out, 0.4f / 4.0f * kDegPerRad);
}

// 0x0101 to 0x0001 drops bit 8 and 0 to 0x0200 sets bit 9, so both raise needmove; 0x0001 to
// 0x0003 changes bit 1 alone and does not.
TEST_F(WaypointFields, FadeTypeChangesMoveOnlyThroughBits8And9) {
  make_move({0});
  MoveState& m = move_state();
  struct Case {
    std::int16_t from, to;
    int needmove;
  };
  for (Case c : {Case{0x0101, 0x0001, 1}, Case{0x0001, 0x0003, 0}, Case{0, 0x0200, 1}}) {
    m.cwayp->fdxtype = c.from;
    m.recalc = {};
    ASSERT_EQ(setfdxtype(&c.to), 0);
    EXPECT_EQ(m.recalc.needmove, c.needmove) << c.from << " -> " << c.to;
    std::int16_t out = 0;
    ASSERT_EQ(getfdxtype(&out), 0);
    EXPECT_EQ(out, c.to);
    EXPECT_EQ(m.valkind, 0x40);
  }
}

TEST_F(WaypointFields, HoldsAndTargetAskForNewPaths) {
  make_move({0, 10});
  MoveState& m = move_state();
  const float v = 3.0f;
  const std::int16_t on = 1;
  using Setter = std::uint16_t (*)();
  // The unary plus turns each lambda into a plain function pointer that fits Setter. That works
  // only without captures, so each one builds its own argument.
  for (Setter set : {+[]() -> std::uint16_t { const float x = 3.0f; return settarget(&x); },
                     +[]() -> std::uint16_t { const float x = 3.0f; return setholdframes(&x); },
                     +[]() -> std::uint16_t { const float x = 3.0f; return setmoveframes(&x); },
                     +[]() -> std::uint16_t { const std::int16_t x = 1; return setposhold(&x); }}) {
    m.recalc = {};
    ASSERT_EQ(set(), 0);
    EXPECT_EQ(m.recalc.needbez, 1);
    EXPECT_EQ(m.recalc.needmove, 1);
  }
  m.recalc = {};
  ASSERT_EQ(setfdxlen(&v), 0);
  EXPECT_EQ(m.recalc.needbez, 0);
  std::int16_t flag = -1;
  EXPECT_EQ(getnextposhold(&flag), 2);  // current is the last
  EXPECT_EQ(flag, -1);
  // The loop set the hold on the last waypoint, which is the next one when seen from the first.
  m.cwayp = nth(0);
  ASSERT_EQ(getnextposhold(&flag), 0);
  EXPECT_EQ(flag, on);
}

// The refusals come in an order, and each step lifts one cause to reach the next: 34 with tracking
// off, 12 for the curve type, then 3 while there is no waypoint. No refused getter writes to out.
TEST_F(WaypointFields, VelocityAndParameterNeedWaypointAndTracking) {
  MoveState& m = move_state();
  float out = -1.0f;
  const float v = 2.0f;
  EXPECT_EQ(getvelocity(0, &out), 34);  // tracking off
  m.jobflags[kFlagTargetTracking] = 1;
  m.jobflags[kFlagCurveType] = 1;
  EXPECT_EQ(getvelocity(0, &out), 12);  // bezier moves have no waypoint velocity
  m.jobflags[kFlagCurveType] = 0;
  EXPECT_EQ(getvelocity(0, &out), 3);
  EXPECT_EQ(setvelocity(0, &v), 3);
  EXPECT_EQ(setwparam(0, &v), 3);
  EXPECT_EQ(getwparam(0, &out), 3);
  EXPECT_EQ(out, -1.0f);

  make_move({0, 100});
  m.camspeed[0] = 25.0f;
  ASSERT_EQ(setvelocity(4, &v), 0);
  EXPECT_EQ(m.cwayp->vel[4], 2.0f * 4.0f);  // per second -> per move (100 frames at 25)
  const float b = blank();
  ASSERT_EQ(setvelocity(4, &b), 0);
  EXPECT_TRUE(isblankf(&m.cwayp->vel[4]));
  EXPECT_EQ(setvelocity(24, &v), 2);
  // The getter works from this curve and not from vel, which was just blanked: 8 per move over 4 s
  // gives 2 per second.
  m.curves.tt_curve[4] = root::cseg_new(0.0f, 1.0f, 0.0f, 8.0f, 0.0f, 0.0f);
  ASSERT_EQ(getvelocity(4, &out), 0);
  EXPECT_FLOAT_EQ(out, 2.0f);
  ASSERT_EQ(setwparam(23, &v), 0);
  ASSERT_EQ(getwparam(23, &out), 0);
  EXPECT_EQ(out, 2.0f);
}

// Every plain field keeps each blank pattern bit for bit through its setter
// and getter (tension and velocity getters compute from curves, so their
// stored value is checked instead).
TEST_F(WaypointFields, BlankPatternsSurviveEverySetter) {
  make_move({0, 10});
  MoveState& m = move_state();
  m.camspeed[0] = 25.0f;
  m.jobflags[kFlagTargetTracking] = 1;
  // Plain function pointers let named functions and captureless lambdas share one table. A null
  // get marks a field whose stored value is checked after the loops.
  struct Field {
    const char* name;
    std::uint16_t (*set)(const float*);
    std::uint16_t (*get)(float*);
  };
  const Field fields[] = {
      {"time", [](const float* v) { return setwaytime(0, v); }, [](float* o) { return getwaytime(0, o); }},
      {"relative time", [](const float* v) { return setwaytime(3, v); },
       [](float* o) { return getwaytime(3, o); }},
      {"target", settarget, gettarget},
      {"fdxlen", setfdxlen, getfdxlen},
      {"holdframes", setholdframes, getholdframes},
      {"moveframes", setmoveframes, getmoveframes},
      {"gradient", [](const float* v) { return setgradient(2, v); }, [](float* o) { return getgradient(2, o); }},
      {"wparam", [](const float* v) { return setwparam(9, v); }, [](float* o) { return getwparam(9, o); }},
      {"tension", [](const float* v) { return settension(2, v); }, nullptr},
      {"velocity", [](const float* v) { return setvelocity(9, v); }, nullptr},
  };
  for (const Field& f : fields) {
    for (std::uint32_t pattern : kBlankPatterns) {
      SCOPED_TRACE(testing::Message() << f.name << " " << std::hex << pattern);
      const float b = std::bit_cast<float>(pattern);
      ASSERT_EQ(f.set(&b), 0);
      if (f.get != nullptr) {
        float out = 0.0f;
        ASSERT_EQ(f.get(&out), 0);
        EXPECT_EQ(bits(out), pattern);
      }
    }
  }
  EXPECT_EQ(bits(m.cwayp->tension[2]), kBlankPatterns.back());
  EXPECT_EQ(bits(m.cwayp->vel[9]), kBlankPatterns.back());
  EXPECT_EQ(m.firstwayp->time, 0.0f);  // blank relative times shift nothing
}

}  // namespace
}  // namespace tavix::engine
