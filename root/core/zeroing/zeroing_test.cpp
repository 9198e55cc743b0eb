// Zeroing through the composed controller core on dummy axes: each zero
// style finds the simulated reference and marker, ends at rest and sets the
// position register; a missing sensor times out; the seek and offset-move
// shapes hold their figures.
#include "root/core/zeroing/zeroing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/core/testing/core_run_test_support.h"

namespace tavix::root {
namespace {

using namespace rs;
using namespace zs;

Axisdata seek_axis(float zv, float amax, float preroll) {
  Axisdata a = testing::run_axis(amax);
  a.zero_velocity = zv;
  a.preroll_factor = preroll;
  return a;
}

TEST(SeekCurve, RampTimeIsWholeSecondsAtLeastHalfASecond) {
  struct Case {
    float zv, amax, preroll, T;
  };
  const Case cases[] = {
      {10.0f, 30.0f, 1.0f, 0.5f},   // |v/a| 0.33 truncates to 0
      {10.0f, 2.0f, 1.0f, 5.0f},
      {-10.0f, 4.0f, 1.0f, 2.0f},   // 2.5 truncates to 2
      {10.0f, 0.0f, 1.0f, 0.5f},    // no acceleration: no division by zero
      {10.0f, 30.0f, 0.0f, 0.5f},   // no pre-roll factor either
  };
  for (const Case& c : cases) {
    const SeekCurve s = seek_curve(seek_axis(c.zv, c.amax, c.preroll), false);
    EXPECT_FLOAT_EQ(s.T, c.T) << c.zv << " " << c.amax;
    EXPECT_FLOAT_EQ(s.vel, c.zv * 1000.0f);
    EXPECT_FLOAT_EQ(s.accel, c.zv / c.T * 1000.0f);
    EXPECT_NEAR(s.dist, s.vel * c.T / 2.0f, 1e-3f * std::fabs(s.vel));
    const SeekCurve r = seek_curve(seek_axis(c.zv, c.amax, c.preroll), true);
    EXPECT_FLOAT_EQ(r.vel, -s.vel);
    EXPECT_FLOAT_EQ(r.dist, -s.dist);
  }
}

TEST(OffsetMove, CoversTheOffsetExactlyAndEndsAtRest) {
  struct Case {
    float offset, vel, acc;
    int ticks;
  };
  const Case cases[] = {
      {100.0f, 1000.0f, 1000.0f, 50},       // triangle, each half at least 0.5 s
      {-9000.0f, 1000.0f, 1000.0f, 50 + 400 + 50},  // trapezoid: 1 s ramps, 8 s cruise
      {40000.0f, 10000.0f, 1000.0f, 2 * 317},       // triangle: sqrt(40) = 6.32 s each half
  };
  const float tick = 0.02f;
  for (const Case& c : cases) {
    OffsetMove m = offset_move(500.0f, c.offset, c.vel, c.acc, tick);
    ASSERT_FALSE(m.curve.empty());
    EXPECT_EQ(m.ticks, c.ticks) << c.offset;
    const cseg* last = m.curve.tail();
    EXPECT_NEAR(cseg_eval(last, last->end), 500.0 + c.offset, 0.01 * std::fabs(c.offset) + 0.5) << c.offset;
    EXPECT_NEAR(cseg_vel(last, last->end), 0.0f, 1e-3f * std::fabs(c.offset));
    EXPECT_NEAR(last->end, m.ticks * tick, 1e-3f);
    // Never faster than asked.
    double peak = 0.0;
    for (const cseg* s = m.curve.get(); s; s = s->next) peak = std::max(peak, std::fabs(double(cseg_vel(s, s->start))));
    EXPECT_LE(peak, c.vel * 1.001);
  }
  EXPECT_TRUE(offset_move(0.0f, 100.0f, 0.0f, 1000.0f, tick).curve.empty());
  EXPECT_TRUE(offset_move(0.0f, 100.0f, 1000.0f, 0.0f, tick).curve.empty());
}

// Four dummy axes of 1000 counts a unit, zeroed through the tick loop.
class Zeroing : public ::testing::Test {
 protected:
  void SetUp() override {
    msgring().reset();
    rtk::set_console_sink([this](std::string_view line) { log_ += line; });
    CoreState& s = core.s;
    s.reset();
    core.zero_board.reset();
    s.start_system(4, 1);
    s.run.r_runstate = R_STOP;
    for (std::size_t w = 1; w <= 12; ++w) s.rec.rig.set_i32(w, -1);
    for (int a = 0; a < 4; ++a) s.axes.axis[static_cast<std::size_t>(a)] = zero_axis_record(2);
    core.engage(20.0f);
    core.loop.start();
    ASSERT_TRUE(run_ticks(3));
  }
  void TearDown() override { rtk::set_console_sink({}); }

  // A datum axis seeking upwards at 10 units/s; its sensor from 21.8 units,
  // markers every 4 units.
  static Axisdata zero_axis_record(int style) {
    Axisdata a = testing::run_axis(300.0f);
    a.zero_style = style;
    a.zero_velocity = 10.0f;
    a.zero_time = 10.0f;
    a.zero_at = 21.8f;
    a.lines_per_frame = 1000.0f;
    a.zero_offset = 0.0f;
    return a;
  }
  Axisdata& rec(int a) { return core.s.axes.axis[static_cast<std::size_t>(a)]; }
  // Puts a dummy axis at rest at `counts`.
  void place(int a, std::int32_t counts) {
    for (int k = 0; k < kDemandHistory; ++k) core.s.axes.cmd(a, k) = counts;
    for (int k = 0; k < 3; ++k) core.s.axes.act(a, k) = counts;
  }

  bool run_ticks(int n) {
    const std::int32_t end = core.s.timing.total_ticks + n;
    return run_until([&] { return core.s.timing.total_ticks >= end; });
  }
  template <class Pred>
  bool run_until(Pred done) {
    const rtk::KernelTime end = clock.now() + 120000 * rtk::kTicksPerMs;
    while (clock.now() < end) {
      const std::int32_t before = core.s.timing.total_ticks;
      core.loop.pass();
      if (core.s.timing.total_ticks == before) continue;
      peak_step_ = std::max(peak_step_, std::abs(core.s.axes.cmd(axis_) - core.s.axes.cmd(axis_, 1)));
      if (done()) return true;
    }
    return false;
  }
  // Zeroes the axis and runs until zeroing has ended; the ticks it took.
  std::int32_t zero(int axis) {
    axis_ = axis;
    peak_step_ = 0;
    core.messages.post(TM_ZEROAXIS, {axis});
    const std::int32_t start = core.s.timing.total_ticks;
    EXPECT_TRUE(run_ticks(2));
    EXPECT_TRUE(run_until([&] { return core.s.run.r_runstate == R_STOP && core.s.run.zero_axis < 0; })) << log_;
    return core.s.timing.total_ticks - start;
  }
  std::int32_t physical(int a) { return core.s.axes.cmd(a) + core.zero_board.dummy_origin(a); }

  rtk::VirtualClock clock{1000};
  testing::InProcessCore core{clock};
  std::string log_;
  int axis_ = 0;
  std::int32_t peak_step_ = 0;
};

TEST_F(Zeroing, EveryStyleEndsAtItsReferenceWithThePositionRegisterZero) {
  struct Case {
    int style;
    float start;          // units
    std::int32_t place;   // where the axis ends, physical counts
    std::int32_t within;  // counts
  };
  const Case cases[] = {
      {1, 0.0f, 16000, 40},    // limit: the second marker below the limit
      {2, 0.0f, 16000, 40},    // datum: the same
      {3, 0.0f, 16000, 40},    // limited rotation starting off the sensor
      {3, 23.0f, 16000, 40},   // ... and starting on it: off, back on, then as above
      {5, 0.0f, 21800, 150},    // opto datum: where the sensor goes off on the slow creep
      {6, 0.0f, 21800, 150},    // opto limit
      {7, 23.0f, 21800, 150},   // opto limited rotation starting on the sensor
  };
  for (const Case& c : cases) {
    SetUp();
    rec(1).zero_style = c.style;
    const std::int32_t start = static_cast<std::int32_t>(c.start * 1000.0f);
    place(1, start);
    (void)zero(1);
    EXPECT_EQ(core.s.run.zero_result, 0) << "style " << c.style << log_;
    EXPECT_EQ(core.s.axes.cmd(1), 0) << c.style;
    EXPECT_EQ(core.s.axes.act(1), 0) << c.style;
    EXPECT_NEAR(physical(1), c.place, c.within) << "style " << c.style << "\n" << log_;
    // The other axes stayed where they were.
    EXPECT_EQ(core.s.axes.cmd(0), 0);
    // No jump on the way (10 units/s is 200 counts a tick).
    EXPECT_LE(peak_step_, 260) << c.style;
  }
}

TEST_F(Zeroing, DirectAndSlipZeroSetThePositionWhereTheAxisStops) {
  place(2, 7000);
  rec(2).zero_style = 0;
  EXPECT_LE(zero(2), 3);
  EXPECT_EQ(core.s.axes.cmd(2), 0);
  EXPECT_EQ(physical(2), 7000);

  // Slip: runs against its stop for the seek time, then stops there.
  rec(3).zero_style = 4;
  rec(3).zero_time = 1.0f;
  const std::int32_t ticks = zero(3);
  EXPECT_EQ(core.s.run.zero_result, 0) << log_;
  EXPECT_EQ(core.s.axes.cmd(3), 0);
  // Ramp 0.5 s (2.5 units) and one second at speed (10 units), then the stop.
  EXPECT_GT(physical(3), 12500);
  EXPECT_GT(ticks, 75);
}

TEST_F(Zeroing, AMissingSensorTimesOutAfterTheSeekTime) {
  for (const float amax : {30.0f, 2.0f}) {
    SetUp();
    rec(0) = zero_axis_record(2);
    rec(0).max_acceleration = amax;
    rec(0).zero_time = 2.0f;
    rec(0).zero_at = 1000.0f;  // never reached
    axis_ = 0;
    core.messages.post(TM_ZEROAXIS, {0});
    const std::int32_t start = core.s.timing.total_ticks;
    ASSERT_TRUE(run_until([&] { return core.s.run.r_runstate == R_PSTR; }));
    const float T = amax == 30.0f ? 0.5f : 5.0f;
    EXPECT_NEAR(core.s.timing.total_ticks - start, (T + 2.0f) / 0.02f, 2.0) << amax;
    EXPECT_EQ(core.s.run.zero_result, 2);
    ASSERT_TRUE(run_until([&] { return core.s.run.r_runstate == R_STOP; }));
    EXPECT_EQ(core.s.run.zero_result, 2) << "a time-out stays a time-out after the post-roll";
    EXPECT_EQ(core.s.run.zero_axis, -1);
    // Came to rest in the post-roll.
    ASSERT_TRUE(run_ticks(3));
    EXPECT_EQ(core.s.axes.cmd(0), core.s.axes.cmd(0, 1));
  }
}

TEST_F(Zeroing, AnEndStopCalibrationThatFindsNoEndTimesOutWithTheAxissOwnRecord) {
  // A dummy axis has no mechanical ends: the first seek runs out of time.
  Axisdata& a = rec(0);
  a.zero_style = 8;
  a.zero_time = 1.0f;
  a.current_limit = 20.0f;
  a.homing_current = 40;
  a.trip_limit = 90;
  axis_ = 0;
  core.messages.post(TM_ZEROAXIS, {0});
  ASSERT_TRUE(run_until([&] { return core.s.run.r_runstate == R_CAL1; })) << log_;
  // The seek runs at the homing share of the current, with the wider trip.
  EXPECT_FLOAT_EQ(rec(0).current_limit, 8.0f);
  EXPECT_EQ(rec(0).trip_limit, 250);
  ASSERT_TRUE(run_until([&] { return core.s.run.r_runstate == R_STOP && core.s.run.zero_axis < 0; })) << log_;
  EXPECT_EQ(core.s.run.zero_result, 2);
  EXPECT_FLOAT_EQ(rec(0).current_limit, 20.0f);
  EXPECT_EQ(rec(0).trip_limit, 90);
  EXPECT_NE(log_.find("Z: Timeout Cal0 axis 0"), std::string::npos) << log_;

  // Stopped in the seek: the post-roll's end gives the record back.
  core.messages.post(TM_ZEROAXIS, {0});
  ASSERT_TRUE(run_until([&] { return core.s.run.r_runstate == R_CAL1 && core.s.run.ncycles > 10; })) << log_;
  EXPECT_FLOAT_EQ(rec(0).current_limit, 8.0f);
  core.messages.post(TM_STOP, {});
  ASSERT_TRUE(run_until([&] { return core.s.run.r_runstate == R_STOP && core.s.run.zero_axis < 0; })) << log_;
  EXPECT_FLOAT_EQ(rec(0).current_limit, 20.0f);
  EXPECT_EQ(rec(0).trip_limit, 90);
  EXPECT_EQ(core.s.run.zero_result, 3);
}

TEST_F(Zeroing, ALimitTooCloseToTheMarkerGivesResultFourYetZeroes) {
  rec(0).zero_style = 1;
  rec(0).zero_at = 20.1f;  // the first marker 0.1 units below: ratio 0.025
  (void)zero(0);
  EXPECT_EQ(core.s.run.zero_result, 4) << log_;
  EXPECT_EQ(core.s.axes.cmd(0), 0);
  EXPECT_NEAR(physical(0), 16000, 40);
  EXPECT_NE(log_.find("lim ratio"), std::string::npos);
}

TEST_F(Zeroing, TheOffsetMoveUsesGotoVelocityForSpeedAndGotoAccelerationForAcceleration) {
  rec(0).zero_offset = -6.0f;
  rec(0).max_velocity = 20.0f;
  rec(0).goto_velocity = 0.25f;     // 5 units/s: 100 counts a tick
  rec(0).goto_acceleration = 1.0f;  // 300 units/s^2
  (void)zero(0);
  EXPECT_EQ(core.s.run.zero_result, 0) << log_;
  EXPECT_EQ(core.s.axes.cmd(0), 0);
  EXPECT_NEAR(physical(0), 16000 - 6000, 40);
  // The seek and creep are slower than 10 units/s; the offset move keeps to
  // 5 units/s (the swapped pairing would allow 20).
  EXPECT_LE(peak_step_, 205);
}

TEST_F(Zeroing, ACameraWithoutOffsetIsZeroedAtOnceAtItsWholeFrame) {
  Axisdata& c = rec(2);
  c.type = kTypeCamera;
  c.display_scale = 0.01f;  // 100 counts a frame
  c.internal_scale = 0.01f;
  c.zero_offset = std::bit_cast<float>(0x7F800000u);
  place(2, 1234);
  EXPECT_LE(zero(2), 3);
  EXPECT_EQ(core.s.axes.cmd(2), 1200);
  EXPECT_EQ(physical(2), 1234);
  EXPECT_NE(log_.find("Direct zero camera at 1200.00"), std::string::npos) << log_;

  // With an offset: the rocking search finds the shutter marker.
  c.zero_offset = 0.0f;
  (void)zero(2);
  EXPECT_EQ(core.s.run.zero_result, 0) << log_;
  EXPECT_EQ(core.s.axes.cmd(2), 0);
  EXPECT_NEAR(physical(2) % 100, 0, 3) << physical(2);
}

}  // namespace
}  // namespace tavix::root
