/*
 * Tests the result readers against values written straight into the run preparation tables, so no
 * move is fitted and no limit check has to run. The fixture fills one axis and one Cartesian
 * record, and the tests then set the flags, roll extents and ratios they need. They check the
 * returned status, the value and, for some readers, the value kind, and that a refused query
 * leaves the caller's variable alone. The last test turns to the roll position functions, which
 * read curve segments instead of these tables.
 */
#include "operator/moveengine/limit_results.h"

#include <gtest/gtest.h>

#include <utility>

#include <bit>

#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/job_flags_test_host.h"

namespace tavix::engine {
namespace {

using Reader = std::uint16_t (*)(std::int16_t, std::int16_t, float*);

// Every number within a record differs, so a reader that picks the wrong field or the wrong table
// cannot pass by chance.
class LimitResultsTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    AxisLimits& a = move_state().runprep.axes[2];
    // The six extremes come first, then their six times in the same order: 90 was reached at 0.25
    // and -600 at 0.4.
    a.ext = Extremes{90, -10, 30, -40, 500, -600, 0.25f, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f};
    Extremes& c = move_state().runprep.carts[1];
    c = Extremes{1, 2, 3, 4, 5, 6, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 0.99f};
  }
};

// The two speed frame readers are left out of the table because they refuse the Cartesian query
// made for every row.
TEST_F(LimitResultsTest, EveryReaderGivesItsExtremeOrItsTimeAndFlag) {
  AxisLimits& a = move_state().runprep.axes[2];
  struct Case {
    Reader read;
    float axis_value, cart_value;
    int flag;  // -1: a frame reader
  };
  const Case cases[] = {
      {maxtravfault, 90, 1, kFlagAboveMax},     {maxtravframe, 0.25f, 0.6f, -1},
      {mintravfault, -10, 2, kFlagBelowMin},    {mintravframe, 0.5f, 0.7f, -1},
      {overspeedfault, 30, 3, kFlagOverSpeed},  {revspeedfault, -40, 4, kFlagReverseSpeed},
      {overaccelfault, 500, 5, kFlagOverAccel}, {overaccelframe, 0.3f, 0.95f, -1},
      {overdecelfault, -600, 6, kFlagOverDecel}, {overdecelframe, 0.4f, 0.99f, -1},
  };
  for (const Case& c : cases) {
    // Only the flag under test is set, so a reader that looks at another flag answers 0 and fails.
    a.flags = {};
    if (c.flag >= 0) a.flags[static_cast<std::size_t>(c.flag)] = 1;
    float v = 0.0f;
    const std::uint16_t s = c.read(0, 2, &v);
    EXPECT_EQ(v, c.axis_value);
    EXPECT_EQ(s, c.flag >= 0 ? 0x0100 : 0);
    EXPECT_EQ(move_state().valkind, c.flag >= 0 ? 0x81 : 0x80);
    // Cartesian values: separate tables, no flags.
    EXPECT_EQ(c.read(1, 1, &v), 0);
    EXPECT_EQ(v, c.cart_value);
  }
}

TEST_F(LimitResultsTest, SpeedFramesAreForAxesOnly) {
  float v = 0.0f;
  EXPECT_EQ(overspeedframe(0, 2, &v), 0);
  EXPECT_EQ(v, 0.1f);
  EXPECT_EQ(revspeedframe(0, 2, &v), 0);
  EXPECT_EQ(v, 0.2f);
  // A value neither table holds, to show that the refused calls leave it in place.
  v = 7.5f;
  EXPECT_EQ(overspeedframe(1, 1, &v), 7);
  EXPECT_EQ(revspeedframe(1, 1, &v), 7);
  EXPECT_EQ(v, 7.5f);
}

TEST_F(LimitResultsTest, RollFaultsCarryBothFlagsAndTheValueUnchanged) {
  AxisLimits& a = move_state().runprep.axes[2];
  a.pre_max = 123.5f;
  a.roll_flags[kPreAbove] = 1;
  a.roll_flags[kPreBelow] = 1;
  float v = 0.0f;
  // Bits 1 and 2 together make 3, seen in the high byte of the status and the low bits of the
  // kind. With both limits broken the highest position, 123.5, is the one given.
  EXPECT_EQ(limitfaulta(0, 2, &v), 0x0300);
  EXPECT_EQ(move_state().valkind, 0x83);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(123.5f));
  // Only the lower limit is broken in the post-roll, so the flag is 2 and the lowest position
  // comes back.
  a.post_min = -7.0f;
  a.roll_flags[kPostBelow] = 1;
  EXPECT_EQ(limitfaultb(0, 2, &v), 0x0200);
  EXPECT_EQ(v, -7.0f);
  EXPECT_EQ(limitfaultb(1, 0, &v), 0);
}

// Both ends of both rolls, where the roll fault gives one extreme only.
TEST_F(LimitResultsTest, RollExtentsGiveTheLowestAndHighestOfEachRoll) {
  AxisLimits& a = move_state().runprep.axes[1];
  a.pre_min = -3.0f;
  a.pre_max = 4.0f;
  a.post_min = 9.0f;
  a.post_max = 12.0f;
  const std::pair<std::int16_t, float> kinds[] = {
      {kPrerollLowest, -3.0f}, {kPrerollHighest, 4.0f}, {kPostrollLowest, 9.0f}, {kPostrollHighest, 12.0f}};
  for (const auto& [kind, want] : kinds) {
    float v = 0.0f;
    EXPECT_EQ(rollextent(1, kind, &v), 0) << kind;
    EXPECT_EQ(v, want) << kind;
  }
  float v = 5.0f;
  // The kinds just below and just above the valid 0 to 3.
  for (const int kind : {-1, 4}) EXPECT_EQ(rollextent(1, static_cast<std::int16_t>(kind), &v), 2) << kind;
  EXPECT_EQ(rollextent(kAxes, kPrerollLowest, &v), 2);
  EXPECT_EQ(v, 5.0f);
}

TEST_F(LimitResultsTest, IndexesOutsideTheTablesAreRefused) {
  float v = 3.0f;
  for (const int i : {-1, kAxes, 100}) EXPECT_EQ(maxtravfault(0, static_cast<std::int16_t>(i), &v), 2) << i;
  EXPECT_EQ(maxtravframe(1, kCheckedCarts, &v), 2);
  // A which of 2 names no table, so it is refused although index 0 would fit either one.
  EXPECT_EQ(mintravfault(2, 0, &v), 2);
  EXPECT_EQ(v, 3.0f);
}

TEST_F(LimitResultsTest, FastestReadsAnAxisOrTheWholeMove) {
  RunPrep& r = move_state().runprep;
  r.max_ratio = 2.0f;
  r.axes[0].ratio = 0.5f;
  r.axes[kAxes - 1].ratio = 1.5f;
  struct Case {
    float in, out;
  };
  // Each result is the stored ratio times 1.01: 0.5 gives 0.505 and 1.5 gives 1.515. The number
  // kAxes and those outside the axes give the whole move's 2.0 as 2.02.
  for (const Case c : {Case{0, 0.505f}, Case{kAxes - 1, 1.515f}, Case{kAxes, 2.02f}, Case{-1, 2.02f},
                       Case{kAxes + 1, 2.02f}}) {
    float v = c.in;
    EXPECT_EQ(getfastest(&v), 0);
    EXPECT_FLOAT_EQ(v, c.out) << c.in;
  }
  // The flag alone turns the status to 18; the ratios have not changed.
  r.limit_flagged = 1;
  float v = 0.0f;
  EXPECT_EQ(getfastest(&v), 18);
}

TEST_F(LimitResultsTest, RollPositionsReadTheRollCurves) {
  host.axes[1].display_scale = 2.0f;
  job.positions[1] = 50.0f;
  MoveCurves& c = move_state().curves;
  // Without curves: blank; the pre-roll position falls back to where the axis is.
  EXPECT_TRUE(is_blank_value(rollpos(1, -0.5f, 0)));
  EXPECT_TRUE(is_blank_value(rollpos(1, 0.5f, 1)));
  // The fallback divides the axis position by its display scale: 50 / 2 = 25.
  EXPECT_EQ(prerollpos(1, -0.5f), 25);
  // Starts at 10 at -1 s and rises by 4 over one second, so halfway, at -0.5 s, it stands at 12.
  // prerollpos gives that 12 as it is, while rollpos multiplies it by the display scale of 2 and
  // gives 24.
  c.preroll[1] = root::cseg_new(-1.0f, 1.0f, 10.0f, 4.0f, 0.0f, 0.0f);
  // A post-roll that stays at 30 for its one second, which rollpos shows as 60.
  c.postroll[1] = root::cseg_new(0.0f, 1.0f, 30.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(prerollpos(1, -0.5f), 12);
  EXPECT_EQ(rollpos(1, -0.5f, 0), 24.0f);
  EXPECT_EQ(rollpos(1, 0.5f, 1), 60.0f);
  EXPECT_EQ(postrollpos(1, 3.0f), 0);  // no segment covers it
}

}  // namespace
}  // namespace tavix::engine
