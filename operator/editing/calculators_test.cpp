#include "operator/editing/calculators.h"

#include <gtest/gtest.h>

namespace tavix::editing {
namespace {

ExposureValues one_nd_at_5_6() {
  ExposureValues v;
  v.nd = 1;  // "ND 3": one stop
  v.shoot_stop = 5.6f;
  return v;
}

TEST(ExposureCalculator, SolvesSpeedStopAndShutterForTheSameExposure) {
  ExposureValues v = one_nd_at_5_6();
  ExposureOutcome o = calc_exposure(v, kSolveSpeed);
  ASSERT_TRUE(o.solved) << o.error;
  EXPECT_NEAR(v.shoot_fps, 24.49f, 0.01f);
  EXPECT_NEAR(v.exposure_secs, 0.01951f, 0.00001f);
  // Solving the stop at that speed gives the stop back; the shutter likewise.
  ExposureValues s = v;
  s.shoot_stop = 0;
  ASSERT_TRUE(calc_exposure(s, kSolveStop).solved);
  EXPECT_NEAR(s.shoot_stop, 5.6f, 0.001f);
  ExposureValues h = v;
  ASSERT_TRUE(calc_exposure(h, kSolveShutter).solved);
  EXPECT_NEAR(h.shoot_shutter, 172.0f, 0.01f);
}

TEST(ExposureCalculator, RefusalsLeaveTheValuesAndTheShutterLimitWarns) {
  struct Case {
    int mode;
    float stop;
    bool solved;
  };
  // A stop of 1.8 is faster than any lens: refused where it is an input.
  for (const Case& c : {Case{kSolveSpeed, 1.8f, false}, Case{kSolveStop, 1.8f, true}, Case{kSolveShutter, 1.8f, false}}) {
    ExposureValues v = one_nd_at_5_6();
    v.shoot_stop = c.stop;
    const ExposureValues before = v;
    const ExposureOutcome o = calc_exposure(v, c.mode);
    EXPECT_EQ(o.solved, c.solved) << c.mode;
    if (!c.solved) {
      EXPECT_EQ(o.error, "Shooting stop 1.80 is faster than max allowed 1.9");
      EXPECT_EQ(v.shoot_fps, before.shoot_fps);
      EXPECT_EQ(v.shoot_shutter, before.shoot_shutter);
    }
  }
  ExposureValues zero;
  zero.base_fps = 0;
  EXPECT_EQ(calc_exposure(zero, kSolveSpeed).error, "Base Shooting speed cannot be 0");
  EXPECT_EQ(calc_exposure(zero, kSolveStop).error, "Base speed cannot be 0");
  ExposureValues wide;
  wide.shoot_shutter = 351;
  EXPECT_EQ(calc_exposure(wide, kSolveSpeed).error, "Shooting shutter 351.00 is out of range 11.2 - 350");
  // Twice the speed at the same stop: the shutter would need 400 degrees.
  ExposureValues slow;
  slow.base_shutter = 200;
  slow.shoot_fps = 48;
  const ExposureOutcome o = calc_exposure(slow, kSolveShutter);
  EXPECT_TRUE(o.solved);
  EXPECT_FLOAT_EQ(slow.shoot_shutter, 400.0f);
  EXPECT_EQ(o.warning, "Cannot conpensate this on the shutter only");
}

TEST(LensStops, ReportsTheStopOnTheLensAndItsFraction) {
  struct Case {
    float stop;
    const char* name;
    const char* fraction;
  };
  for (const Case& c : {Case{6.8f, "5.6", "1/2"}, Case{6.7f, "5.6", "4/10"}, Case{6.5f, "5.6", "1/3"},
                        Case{1.2f, "1", "1/2"}, Case{8.0f, "8", "0/10"}}) {
    const auto r = lens_stop_report(c.stop);
    ASSERT_TRUE(r.has_value()) << c.stop;
    EXPECT_EQ(r->stop, c.name) << c.stop;
    EXPECT_EQ(r->fraction, c.fraction) << c.stop;
  }
  EXPECT_FALSE(lens_stop_report(0.9f).has_value());
  EXPECT_FALSE(lens_stop_report(95.0f).has_value());
  EXPECT_NEAR(decimal_stop(5, 3), 6.437f, 0.001f);  // "5.6" and "1/3"
  EXPECT_FLOAT_EQ(decimal_stop(13, 5), 90.51f);     // "90" takes no fraction
}

TEST(UnitsAndTimecode, ConvertAndOffset) {
  EXPECT_NEAR(convert_units(35, 12, 14), 51.33, 0.005);  // mph in feet per second
  EXPECT_DOUBLE_EQ(convert_units(1, 5, 1), 0.9144);      // a yard
  EXPECT_EQ(convert_units(1, 16, 1), 0);
  TimecodeValues t;
  t.input = 100;
  t.difference = 25;
  calc_offset_timecode(t);
  EXPECT_EQ(t.output, 125);
  t.output = 150;
  calc_frame_difference(t);
  EXPECT_EQ(t.difference, 50);
  t.input_rate = 25;
  rescale_timecodes(t, 50);
  EXPECT_EQ(t.input, 200);
  EXPECT_EQ(t.output, 250);
  EXPECT_EQ(t.output_rate, 50);
}

}  // namespace
}  // namespace tavix::editing
