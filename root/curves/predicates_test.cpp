/*
 * Pins the edge behaviour of the small numeric helpers and the mimic-state predicates: inverted
 * ranges, strict bounds, NaN, saturation and indexes outside a table. The tests share no state,
 * and most of them compare literal inputs with literal results.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "root/curves/clamps.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {
namespace {

// With low 4 above high 3, the value 3.5 is under low and must give 4, while 5 is not under low
// and must give 3. A plain min(max(v, low), high) would give 3 for both.
TEST(Clamps, LowBoundWinsEvenWhenTheRangeIsInverted) {
  struct Case {
    float v, low, high, want;
  };
  for (Case c : {Case{5, 0, 3, 3}, Case{-1, 0, 3, 0}, Case{2, 0, 3, 2}, Case{3.5f, 4, 3, 4},
                 Case{5, 4, 3, 3}}) {
    float f = c.v;
    EXPECT_EQ(fclamp(&f, c.low, c.high), &f);
    EXPECT_EQ(f, c.want) << c.v << " in " << c.low << ".." << c.high;
    double d = c.v;
    dclamp(&d, c.low, c.high);
    EXPECT_EQ(d, c.want);
    // Doubling keeps the half in 3.5 for the integer clamps: 7 between 8 and 6 must give 8.
    std::int32_t i = static_cast<std::int32_t>(c.v * 2);
    iclamp(&i, static_cast<std::int32_t>(c.low * 2), static_cast<std::int32_t>(c.high * 2));
    EXPECT_EQ(i, static_cast<std::int32_t>(c.want * 2));
    std::int16_t s = static_cast<std::int16_t>(c.v * 2);
    clamp_index(&s, static_cast<std::int16_t>(c.low * 2), static_cast<std::int16_t>(c.high * 2));
    EXPECT_EQ(s, static_cast<std::int16_t>(c.want * 2));
  }
  EXPECT_EQ(fclamp(nullptr, 0, 1), nullptr);
}

TEST(Tolerance, NearAndInRangeAreStrict) {
  EXPECT_EQ(isnear(1.0f, 1.0f, 0.0f), 0);
  EXPECT_EQ(isnear(0.001f, 0.0f, 0.004f), 1);
  EXPECT_EQ(isnear(0.001f, 0.0f, -0.004f), 1);  // the tolerance's sign does not matter
  EXPECT_EQ(isnear(0.005f, 0.0f, 0.004f), 0);
  EXPECT_EQ(isnear(std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f), 0);
  EXPECT_EQ(inrange(1, 0, 2), 1);
  EXPECT_EQ(inrange(0, 0, 2), 0);
  EXPECT_EQ(inrange(2, 0, 2), 0);
  EXPECT_EQ(inrange(1, 2, 0), 0);
}

TEST(Rounding, NearestAndTruncated) {
  EXPECT_EQ(roundnear(2.5f), 3.0f);
  EXPECT_EQ(roundnear(2.49f), 2.0f);
  // The expected -1 fits adding 0.5 and dropping the fraction: -1.7 becomes -1.2, then -1. The
  // nearest whole number would be -2.
  EXPECT_EQ(roundnear(-1.7f), -1.0f);
  EXPECT_EQ(ftrunc(-1.7f), -1.0f);
  EXPECT_EQ(ftrunc(1.7f), 1.0f);
}

TEST(Timecode, FramesFromTimecode) {
  // One hour is 3600 s, so at 25 frames a second 90000 + 12 frames; a negative rate counts by its
  // size.
  EXPECT_EQ(tc2frames(0, 1, 0, 0, 12, 25), 90012);
  EXPECT_EQ(tc2frames(0, 1, 0, 0, 12, -25), 90012);
  // One day and one second make 86401 s.
  EXPECT_EQ(tc2frames(1, 0, 0, 1, 0, 29.97f), static_cast<std::int32_t>(86401 * 29.97 + 0.5));
  EXPECT_EQ(tc2frames(0, 0, 0, 0, 0, 25), 0);
  // 32767 days at 30 frames a second is about 85 thousand million frames, far beyond int32, so the
  // result must stop at the maximum.
  EXPECT_EQ(tc2frames(32767, 23, 59, 59, 29, 30), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(tc2frames(0, 0, 0, 1, 0, std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(ArcCosine, RoundingBeyondOneStaysReal) {
  EXPECT_FLOAT_EQ(f_acos(0.5f), std::acos(0.5f));
  // The argument is just above 1, where std::acos would return NaN.
  EXPECT_EQ(f_acos(1.0000001f), 0.0f);
  EXPECT_FLOAT_EQ(f_acos(-1.0000001f), std::acos(-1.0f));
}

TEST(MimicState, PredicatesFollowTheirStateSets) {
  // States 5 and -1 belong to none of the sets, so for them notmim123 alone gives 1.
  std::array<std::int16_t, 8> table{0, 1, 2, 3, 4, 5, 6, -1};
  struct Want {
    std::int16_t m124, m14, m12, m36, not123;
  };
  const Want want[8] = {{0, 0, 0, 0, 1}, {1, 1, 1, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 1, 0},
                        {1, 1, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {0, 0, 0, 0, 1}};
  for (std::int16_t i = 0; i < 8; ++i) {
    EXPECT_EQ(mimstate(i, table), table[i]);
    EXPECT_EQ(ismim124(i, table), want[i].m124) << "state " << table[i];
    EXPECT_EQ(ismim14(i, table), want[i].m14) << "state " << table[i];
    EXPECT_EQ(ismim12(i, table), want[i].m12) << "state " << table[i];
    EXPECT_EQ(ismim36(i, table), want[i].m36) << "state " << table[i];
    EXPECT_EQ(notmim123(i, table), want[i].not123) << "state " << table[i];
  }
  EXPECT_EQ(mimstate_set(5, 3, table), 3);
  EXPECT_EQ(table[5], 3);
}

TEST(MimicState, MissingTableAndOutsideIndexesReadAsNone) {
  std::array<std::int16_t, 2> table{1, 1};
  for (std::int16_t i : {std::int16_t{-1}, std::int16_t{2}, std::int16_t{32767}}) {
    EXPECT_EQ(mimstate(i, table), 0) << i;
    EXPECT_EQ(mimstate_set(i, 4, table), 0) << i;
    EXPECT_EQ(ismim124(i, {}), 0);
    EXPECT_EQ(ismim14(i, {}), 0);
    EXPECT_EQ(ismim12(i, {}), 0);
    EXPECT_EQ(ismim36(i, {}), 0);
    EXPECT_EQ(notmim123(i, {}), 1);
  }
  EXPECT_EQ(mimstate(0, {}), 0);
  EXPECT_EQ(mimstate_set(0, 4, {}), 0);
  // The refused writes above must have left both entries as they were.
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[1], 1);
}

TEST(RobotAxis, OnlyTheSixJointsOfARobotRig) {
  Rigdata rig{};
  // A zeroed field would name axis 0, so the fields are set to -1 before the wanted roles are
  // filled in.
  for (std::size_t f = 0; f < 20; ++f) rig.set_i32(f, -1);
  rig.set_i32(rig::kModel, 11);
  rig.set_i32(rig::kAxisRotate, 0);
  rig.set_i32(rig::kAxisLift, 1);
  rig.set_i32(rig::kAxisOuterArm, 2);
  rig.set_i32(rig::kAxisPan, 3);
  rig.set_i32(rig::kAxisTilt, 4);
  rig.set_i32(rig::kAxisRoll, 5);
  rig.set_i32(rig::kAxisTrack, 6);
  for (std::int16_t a = 0; a < 6; ++a) EXPECT_EQ(isrobotaxis(a, rig), 1) << a;
  EXPECT_EQ(isrobotaxis(6, rig), 0);   // the track is no joint
  EXPECT_EQ(isrobotaxis(-1, rig), 0);  // an unset role is no axis
  rig.set_i32(rig::kModel, 1);
  EXPECT_EQ(isrobotaxis(0, rig), 0);
}

}  // namespace
}  // namespace tavix::root
