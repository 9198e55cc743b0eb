/*
 * Checks the trigger outputs at three levels. The first tests load a frame list into a
 * TriggerState and step trigger_eval along the frames, or read the stored table and the widened
 * move range. The fixture tests then run whole ticks through CoreTriggerOutputs and look at the
 * slot words in ts.out. An output is on while its bit is 0, so 0xFFFF means that nothing is
 * driven.
 */
#include "root/core/tick/triggers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "common/blank.h"
#include "common/engine_error.h"
#include "root/core/state/downloads_records.h"

namespace tavix::root {
namespace {

using namespace rs;

constexpr float kMark = -99999.0f;

void load(TriggerState& ts, int trigger, std::vector<float> v) {
  // Entries the test does not give are padded with blanks, which end the list.
  v.resize(kTriggerEntries, blank_float());
  std::vector<std::uint8_t> bytes(v.size() * sizeof(float));
  std::memcpy(bytes.data(), v.data(), bytes.size());
  // A failed ASSERT here returns from load alone; the calling test carries on with whatever the
  // table holds.
  ASSERT_EQ(settriggers(ts, trigger, bytes.data(), bytes.size()), E_OK);
}

bool on(std::uint16_t word, int trigger) { return (word & trigger_bit(trigger)) == 0; }

// Frames at which the trigger's output changes, walking forwards in steps of
// 0.25 frames from 0 up to `to`.
std::vector<std::pair<float, bool>> edges(TriggerState& ts, int trigger, float to) {
  // Steps of 0.25 are exact in binary, so the frames collected can be compared with == and no
  // tolerance.
  std::vector<std::pair<float, bool>> got;
  bool was = false;
  for (float f = 0.0f; f <= to; f += 0.25f) {
    const bool now = on(trigger_eval(ts, 0, f, 1.0, false, 0.0f), trigger);
    if (now != was) got.emplace_back(f, now);
    was = now;
  }
  return got;
}

TEST(Triggers, RepeatingListSwitchesOnItsFramesAndAgainEveryInterval) {
  // Trigger 0 drives bit 10, trigger 7 bit 3: both follow the same list.
  for (int trigger : {0, 7}) {
    TriggerState ts;
    load(ts, trigger, {kMark, kMark, 10.0f, 12.0f, blank_float(), 24.0f});
    trigger_setup(ts, 0.02);
    // The entry after the blank is the repeat interval: 10 + 24 = 34 switches on and 12 + 24 = 36
    // off. The next repeat, at 58, lies beyond the 40 frames walked.
    const std::vector<std::pair<float, bool>> want{{10.0f, true}, {12.0f, false}, {34.0f, true}, {36.0f, false}};
    EXPECT_EQ(edges(ts, trigger, 40.0f), want) << trigger;
    // Setting the trigger's own bit leaves the check to the other fifteen, which must still be 1.
    EXPECT_EQ(ts.out[0] | trigger_bit(trigger), 0xFFFF) << "no other output moves";
  }
}

TEST(Triggers, BackwardsRunSwitchesTheSameFramesFromTheEnd) {
  TriggerState ts;
  load(ts, 2, {kMark, kMark, 10.0f, 12.0f});
  trigger_setup(ts, -0.02);
  std::vector<std::pair<float, bool>> got;
  bool was = false;
  for (float f = 20.0f; f >= 0.0f; f -= 0.5f) {
    const bool now = on(trigger_eval(ts, 0, f, -1.0, false, 0.0f), 2);
    if (now != was) got.emplace_back(f, now);
    was = now;
  }
  // Coming from frame 20 downwards, the list's off frame 12 is met first and switches on; its on
  // frame 10 then switches off.
  const std::vector<std::pair<float, bool>> want{{12.0f, true}, {10.0f, false}};
  EXPECT_EQ(got, want);
}

TEST(Triggers, TableRefusesTriggersBeyondItAndKeepsBlanksAsEnds) {
  TriggerState ts;
  // A NaN and the huge value 999999 must both be stored as kTriggerBlank. Trigger 10 is accepted
  // here and 11 refused below, which pins the end of the table.
  load(ts, 10, {kMark, kMark, 5.0f, std::bit_cast<float>(0x7FC00000u), 999999.0f});
  for (int bad : {-1, 11, 31}) {
    const float v[2] = {1.0f, 2.0f};
    EXPECT_EQ(settriggers(ts, bad, reinterpret_cast<const std::uint8_t*>(v), sizeof v), E_EXTENT) << bad;
  }
  const auto& t = ts.table[10];
  EXPECT_EQ(t[2].frame, 5.0f);
  EXPECT_EQ(t[2].level, 1);
  EXPECT_EQ(t[3].frame, kTriggerBlank);
  EXPECT_EQ(t[3].level, 0);
  EXPECT_EQ(t[4].frame, kTriggerBlank);
  // A short block leaves the rest blank.
  const float two[3] = {kMark, kMark, 7.0f};
  ASSERT_EQ(settriggers(ts, 3, reinterpret_cast<const std::uint8_t*>(two), sizeof two), E_OK);
  EXPECT_EQ(ts.table[3][2].frame, 7.0f);
  EXPECT_EQ(ts.table[3][3].frame, kTriggerBlank);
}

TEST(Triggers, TriggerTimesWidenTheMoveFramesOnlyWhileTriggersAreOn) {
  CoreState s;
  TriggerState ts;
  s.rec.move.set_i32(mvd::r_startframe, 0);
  s.rec.move.set_i32(mvd::r_endframe, 100);
  load(ts, 1, {kMark, kMark, -20.0f, 130.0f, blank_float(), 24.0f});
  // The blank first entry is what switches trigger 4 off, so its -90 and 500 must not reach the
  // range checked below.
  load(ts, 4, {blank_float(), kMark, -90.0f, 500.0f});  // switched off
  float first = 0.0f, last = 0.0f;
  EXPECT_FALSE(move_trigger_frames(s, ts, first, last));
  s.rec.move.set_i32(kMoveTriggersOn, 1);
  ASSERT_TRUE(move_trigger_frames(s, ts, first, last));
  EXPECT_EQ(first, -20.0f);
  EXPECT_EQ(last, 130.0f);
}

// A move of 1000 frames at 2 frames a tick, driving the triggers.
struct TickFixture : ::testing::Test {
  CoreState s;
  TriggerState ts;
  std::int32_t mask = 0;
  // Members are built in declaration order, so s, ts and mask have to stay above outputs, which is
  // given all three.
  CoreTriggerOutputs outputs{s, ts, &mask};
  TickFixture() {
    s.rec.move.set_f32(8, 20.0f);  // seconds
    s.rec.move.set_f32(20, 50.0f);
    s.rec.move.set_i32(mvd::r_startframe, 0);
    s.rec.move.set_i32(mvd::r_endframe, 1000);
    s.rec.move.set_f32(mvd::r_moveframes, 1000.0f);
    s.rec.move.set_i32(kMoveTriggersOn, 1);
    s.run.r_stime = 0.0f;
    s.run.r_etime = 1.0f;
    s.run.r_timeinc = 0.002;
  }
  // The tick whose sixteen slots start at frame `start`.
  void tick(std::int16_t state, double start) {
    s.run.r_runstate = state;
    // The run time marks the end of the tick: for start 99.5 it is 0.0995 + 0.002 = 0.1015, or
    // frame 101.5 of 1000.
    s.run.r_rtime = start / 1000.0 + s.run.r_timeinc;
    outputs.frame_step();
  }
};

TEST_F(TickFixture, AnEdgeBetweenSlotsSwitchesInTheSlotThatPassesIt) {
  load(ts, 0, {kMark, kMark, 100.5f, 200.0f});
  tick(R_RUNN, 99.5);
  // Two frames over sixteen slots is 0.125 a slot, so slot 8 stands at 99.5 + 1.0 = 100.5, the
  // switching frame.
  for (int k = 0; k < kTriggerSlots; ++k) EXPECT_EQ(on(ts.out[static_cast<std::size_t>(k)], 0), k >= 8) << k;
}

TEST_F(TickFixture, PostRollKeepsEveryOutputOffAndLeavingTheRunClearsThem) {
  // These lists are on at every frame of the move, so outputs that go off later do so because of
  // the run state.
  load(ts, 0, {kMark, kMark, -5000.0f, 5000.0f});
  load(ts, 6, {kMark, kMark, -5000.0f, 5000.0f});
  tick(R_RUNN, 990.0);
  EXPECT_TRUE(on(ts.out[15], 0));
  EXPECT_TRUE(on(ts.out[15], 6));
  s.run.r_rtime = 0.1;  // seconds into the post-roll, trigger times still ahead
  s.run.r_runstate = R_PSTR;
  outputs.frame_step();
  for (std::uint16_t w : ts.out) EXPECT_EQ(w, 0xFFFF);
  s.run.r_runstate = R_STOP;
  outputs.frame_step();
  EXPECT_EQ(ts.word, 0x7FFF);
  for (std::uint16_t w : ts.out) EXPECT_EQ(w, 0xFFFF);
}

TEST_F(TickFixture, ManualMaskDrivesOutputsOnlyWhileNoRunDoes) {
  load(ts, 3, {kMark, kMark, 10.0f, 12.0f});
  mask = (1 << 3) | (1 << 9);
  tick(R_IDLE, 0.0);
  const std::uint16_t want = static_cast<std::uint16_t>(0xFFFF & ~trigger_bit(3) & ~trigger_bit(9));
  for (std::uint16_t w : ts.out) EXPECT_EQ(w, want);
  mask = 0;
  tick(R_IDLE, 0.0);
  for (std::uint16_t w : ts.out) EXPECT_EQ(w, 0xFFFF);
  // Triggers off in the move record: a run leaves the words alone.
  s.rec.move.set_i32(kMoveTriggersOn, 0);
  // Frame 11 lies inside trigger 3's span of 10 to 12, so the output would switch if the move
  // record did not hold the triggers off.
  tick(R_RUNN, 11.0);
  for (std::uint16_t w : ts.out) EXPECT_EQ(w, 0xFFFF);
}

}  // namespace
}  // namespace tavix::root
