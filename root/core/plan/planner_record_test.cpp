// The move record's download and the root flags.
#include <gtest/gtest.h>

#include "common/engine_error.h"
#include "root/core/testing/planner_test_support.h"

namespace tavix::root {
namespace {

using testing::PlannerTest;
using MoveRecordTest = PlannerTest;

TEST_F(MoveRecordTest, RunTicksRoundUpOnlyFromAFiftiethOfATick) {
  struct Case {
    float movetime;
    std::int32_t ticks;
  };
  // Half the move at 50 ticks a second: exact 250, 249.04 and 249.06 ticks.
  for (const Case c : {Case{10.0f, 250}, Case{9.9616f, 249}, Case{9.9624f, 250}}) {
    MoveRecord m = record(0.25f, 0.75f, c.movetime);
    // A frame rate of 0 stores the record without planning it, so only the tick rounding is
    // exercised.
    m.set_f32(mvd::r_framerate, 0.0f);
    ASSERT_EQ(send(m), E_OK);
    EXPECT_EQ(s.run.r_moveticks, c.ticks) << c.movetime;
    EXPECT_EQ(m.f32(mvd::r_moveticks), static_cast<float>(c.ticks));
  }
  // 250 whole ticks leave the range alone.
  MoveRecord m = record(0.25f, 0.75f, 10.0f);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_FLOAT_EQ(m.f32(mvd::r_stime), 0.25f);
  EXPECT_FLOAT_EQ(m.f32(mvd::r_etime), 0.75f);
}

TEST_F(MoveRecordTest, RunsRoundedPastAnEndStartEarlierInTheReplyOnly) {
  // 0.9 to 1.0 of a 10.96 s move: 10.96 ticks become 11, so the run would
  // end after the move's end.
  MoveRecord m = record(0.9f, 1.0f, 10.96f);
  // At 0.02 s a tick the run is 54.8 ticks long and becomes 55, which stretches 0.1 of the move to
  // about 0.100365.
  ASSERT_EQ(send(m), E_OK);
  EXPECT_FLOAT_EQ(m.f32(mvd::r_etime), 1.0f);
  // 11 / 10.96 is the same ratio as 55 / 54.8, so this is the stretched span taken back from the
  // end.
  EXPECT_NEAR(m.f32(mvd::r_stime), 1.0f - 11 * 0.1f / 10.96f, 1e-6);
  // The run state still holds the start as it was requested.
  EXPECT_FLOAT_EQ(s.run.r_stime, 0.9f);
  EXPECT_TRUE(logged("R: Run Fwd to after end"));

  // Backwards, the stretched end would fall just below 0, so the end is held there and the start
  // rises to about 0.100365.
  MoveRecord b = record(0.1f, 0.0f, 10.96f);
  ASSERT_EQ(send(b), E_OK);
  EXPECT_FLOAT_EQ(b.f32(mvd::r_etime), 0.0f);
  EXPECT_NEAR(b.f32(mvd::r_stime), 11 * 0.1f / 10.96f, 1e-6);
  EXPECT_TRUE(logged("R: Run Bck to B4 start"));
}

TEST_F(MoveRecordTest, ActiveValuesStayTheControllersAndAStoreOnlyRecordPlansNothing) {
  // Set on the controller's side before the download; it has to survive the 7s that the host sends
  // in all six active words.
  s.rec.move.set_i32(mvd::r_mkho, 3);
  axis(0, kTypeIndependent);
  MoveRecord m = record(0.0f, 1.0f, 4.0f);
  for (std::size_t k = 0; k < 6; ++k) m.set_i32(mvd::root_flag_actives + 4 * k, 7);
  m.set_f32(mvd::r_framerate, 0.0f);
  // A marker value: planning would overwrite the pre-roll ticks, so getting 1234 back shows that
  // none took place.
  m.set_i32(mvd::r_preticks, 1234);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(m.i32(mvd::r_mkho), 3);
  EXPECT_EQ(m.i32(mvd::xyz_control_active), 0);
  EXPECT_EQ(m.i32(mvd::r_preticks), 1234);
  // Binding would have turned this independent axis into Move.
  EXPECT_EQ(s.axes.move_eval[0], EvalKind::Mimic);
  // The first of the rig's run copies follows the kept active value, not the host's 7.
  EXPECT_EQ(s.rec.rig.i32(rgf::kRunCopies), 3);
}

TEST_F(MoveRecordTest, MimicGranularityOutsideItsRangeBecomesTwoQuietly) {
  // Equal start and end give a run of no ticks, so only the granularity handling matters here.
  MoveRecord m = record(0.0f, 0.0f, 4.0f);
  m.set_i32(mvd::mimic_granularity, 5);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(m.i32(mvd::mimic_granularity), 2);
  EXPECT_FALSE(logged("non standard"));
  // The record now holds the reply to the first send; only the granularity is changed before it
  // goes out again.
  m.set_i32(mvd::mimic_granularity, 1);
  ASSERT_EQ(send(m), E_OK);
  EXPECT_EQ(m.i32(mvd::mimic_granularity), 1);
  EXPECT_TRUE(logged("R: Mimic recording with non standard mim granularity of 1, normally 2"));
}

TEST_F(MoveRecordTest, RecordsAreRefusedOutsideIdleAndAMoveOfNoTimeIsNotPlanned) {
  // With a move time of 0 the run has 0 ticks, and the increment per tick falls back to the tick
  // time instead of dividing by zero.
  MoveRecord m = record(0.0f, 1.0f, 0.0f);
  EXPECT_EQ(send(m), E_TIMES);
  EXPECT_EQ(s.run.r_moveticks, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(s.run.r_timeinc2), s.timing.r_ticktime);
  EXPECT_EQ(planner.setmovedata(nullptr, 0), E_EXTENT);
  // Set last, because the run state is checked first and would hide the other refusals.
  s.run.r_runstate = rs::R_RUNN;
  EXPECT_EQ(send(m), E_RUNSTATE);
}

TEST_F(MoveRecordTest, RootFlagsStoreTheirSettingClearTheirActiveValueAndAnswerIt) {
  struct Case {
    int flag;
    std::size_t setting;
    std::size_t active;  // 0: no active value
  };
  // Byte offsets are written out as numbers, so a shift in the record's layout fails here too.
  // Flag 10 is left out because its values behave differently; it has its own test.
  for (const Case c : {Case{9, 128, 152}, Case{21, 136, 160}, Case{25, 144, 168}, Case{29, 140, 164},
                       Case{33, 148, 172}, Case{1, 188, 0}, Case{12, 552, 0}, Case{23, 192, 0}, Case{24, 196, 0}}) {
    // 5 differs from the value 3 sent below, so a setting written to the wrong word would show.
    if (c.active) s.rec.move.set_i32(c.active, 5);
    ASSERT_EQ(planner.setrootflag(static_cast<std::uint16_t>(c.flag << 8 | 3)), E_OK) << c.flag;
    EXPECT_EQ(s.rec.move.i32(c.setting), 3) << c.flag;
    if (!c.active) continue;
    std::int16_t v = -1;
    if (c.flag != 33) {
      ASSERT_EQ(planner.getrootflag(c.flag, v), E_OK);
      // Compared with the record rather than with 5, so the check holds whatever a posted goto
      // does to the active value.
      EXPECT_EQ(v, s.rec.move.i32(c.active));
    }
    // An empty low byte is value 0, which has to clear the active value at once.
    ASSERT_EQ(planner.setrootflag(static_cast<std::uint16_t>(c.flag << 8)), E_OK);
    EXPECT_EQ(s.rec.move.i32(c.active), 0) << c.flag;
  }
  EXPECT_EQ(planner.setrootflag(7 << 8 | 1), E_EXTENT);
  EXPECT_TRUE(logged("R: Unknown Flag 7 state 1"));
  std::int16_t v = 0;
  // Flag 1 can be set but has no active value to answer.
  EXPECT_EQ(planner.getrootflag(1, v), E_EXTENT);
  EXPECT_TRUE(logged("R: Get Unknown Flag 1"));
  s.run.r_runstate = rs::R_GOIN;
  EXPECT_EQ(planner.setrootflag(1 << 8 | 1), E_RUNSTATE);
  EXPECT_TRUE(logged("Z: Warning -Setting root flag 1 to 1 in runstate 5"));
}

TEST_F(MoveRecordTest, KeepHorizonFlagPostsItsGotoAndSetsTheActiveValueOnlyWhenOff) {
  // A rig with lift, pan, tilt and roll, whose level horizon is 0.5 rad away.
  for (int a = 0; a < 4; ++a) axis(a, kTypeIndependent, 0.001f);
  s.rec.rig.set_i32(rgf::kLiftAxis, 0);
  s.rec.rig.set_i32(rig::kAxisPan, 1);
  s.rec.rig.set_i32(rig::kAxisTilt, 2);
  s.rec.rig.set_i32(rgf::kRollAxis, 3);
  // -1 matches no axis, so head levelling stays out of this rig.
  s.rec.rig.set_i32(rgf::kHeadLevelAxis, -1);
  services.horizon = 0.5f;
  // Value 1 stores the setting and posts a goto, but the active value has to stay 0.
  ASSERT_EQ(planner.setrootflag(10 << 8 | 1), E_OK);
  EXPECT_EQ(s.rec.move.i32(mvd::r_mkh), 1);
  EXPECT_EQ(s.rec.move.i32(mvd::r_mkho), 0);
  // About 500 counts. The expectation repeats the float division and truncation, since 0.001 is
  // not exact in float and a plain 500 could be one count off.
  EXPECT_EQ(s.plan.gotoposns[3], static_cast<std::int32_t>(0.5f / 0.001f));  // truncated
  EXPECT_GT(s.run.goto_ticks, 0);
  EXPECT_EQ(services.setready, 1);
  // Flags are accepted only in an idle state, so one is put in place after the first goto.
  s.run.r_runstate = rs::R_STOP;
  // Value 2 becomes active immediately, in the record and in the rig's copy.
  ASSERT_EQ(planner.setrootflag(10 << 8 | 2), E_OK);
  EXPECT_EQ(s.rec.move.i32(mvd::r_mkho), 2);
  EXPECT_EQ(s.rec.rig.i32(rgf::kRunCopies), 2);
}

// Runs one axis, number 0, through a table of rules. Each case names the axis type, the state that
// triggers the rule and the evaluator expected; the "plain" cases leave the trigger out and must
// fall back to the curve.
TEST_F(MoveRecordTest, EachAxisGetsTheEvaluatorOfTheFirstRuleItMatches) {
  struct Case {
    const char* rule;
    std::int32_t type;
    MoveEvaluator want;
    void (*setup)(CoreState&);
  };
  auto none = [](CoreState&) {};
  const Case cases[] = {
      {"held", kTypeCopy, MoveEvaluator::Mimic, [](CoreState& c) { c.plan.axhold[0] = 1; }},
      {"copy", kTypeCopy, MoveEvaluator::Copy, none},
      {"camera", kTypeCamera, MoveEvaluator::Camera, none},
      {"recorded", kTypeIndependent, MoveEvaluator::MimicMove, [](CoreState& c) { c.axes.mimic_state[0] = 3; }},
      {"roll", kTypeFdx, MoveEvaluator::Horizon, [](CoreState& c) { c.rec.rig.set_i32(rgf::kRollAxis, 0); }},
      {"head level", kTypeMaster, MoveEvaluator::HeadLevel,
       [](CoreState& c) {
         c.rec.rig.set_i32(rgf::kHeadLevelAxis, 0);
         c.rec.move.set_i32(mvd::keep_head_level_active, 1);
       }},
      {"interocular", kTypeMaster, MoveEvaluator::Interocular,
       [](CoreState& c) {
         c.rec.move.set_i32(mvd::interocular_axis, 0);
         c.rec.move.set_i32(mvd::stereo_mode, 1);
       }},
      {"independent", kTypeIndependent, MoveEvaluator::Curve, [](CoreState& c) { c.rec.move.set_i32(mvd::target_tracking, 1); }},
      {"master tracked", kTypeMaster, MoveEvaluator::Tracking, [](CoreState& c) { c.rec.move.set_i32(mvd::target_tracking, 1); }},
      {"master", kTypeMaster, MoveEvaluator::Curve, none},
      {"tracked", kTypeTargetTracking, MoveEvaluator::Tracking, [](CoreState& c) { c.rec.move.set_i32(mvd::target_tracking, 1); }},
      {"tracking roll", kTypeTargetTracking, MoveEvaluator::Horizon, [](CoreState& c) { c.rec.rig.set_i32(rgf::kRollAxis, 0); }},
      {"autofocus track", kTypeTargetTracking, MoveEvaluator::Autofocus,
       [](CoreState& c) {
         // Target tracking stays off here, so without autofocus this axis would play its curve.
         c.rec.rig.set_i32(rgf::kAutofocusAxis, 0);
         c.rec.move.set_i32(mvd::autofocus_active, 1);
       }},
      {"focus", kTypeFocus, MoveEvaluator::Focus, [](CoreState& c) { c.rec.move.set_i32(mvd::computer_focus, 1); }},
      {"focus plain", kTypeFocus, MoveEvaluator::Curve, none},
      {"autofocus focus", kTypeFocus, MoveEvaluator::Autofocus,
       [](CoreState& c) {
         c.rec.focus_axis[0] = 0;
         c.rec.move.set_i32(mvd::autofocus_active, 1);
       }},
      {"zoom", kTypeZoom, MoveEvaluator::Zoom, [](CoreState& c) { c.rec.move.set_i32(mvd::zoom_control, 2); }},
      {"zoom plain", kTypeZoom, MoveEvaluator::Curve, none},
      {"iris", kTypeIris, MoveEvaluator::Iris, [](CoreState& c) { c.rec.move.set_i32(mvd::r_varimode, 3); }},
      {"iris plain", kTypeIris, MoveEvaluator::Curve, none},
      {"shutter", kTypeShutter, MoveEvaluator::Shutter, [](CoreState& c) { c.rec.move.set_i32(mvd::r_varimode, 1); }},
      {"shutter plain", kTypeShutter, MoveEvaluator::Curve, none},
      {"aux", kTypeMinAux, MoveEvaluator::AuxScaled,
       [](CoreState& c) {
         // Both settings are needed: scaling mode 7 counts only while target tracking is on.
         c.rec.move.set_i32(mvd::target_tracking, 1);
         c.rec.move.set_i32(mvd::scaling_mode, 7);
       }},
      {"aux plain", kTypeMinAux, MoveEvaluator::Curve, none},
      {"lookup", kTypeLookup, MoveEvaluator::Mimic, none},
      {"live", kTypeLive | 0x10000, MoveEvaluator::Mimic, none},
  };
  for (const Case& c : cases) {
    // Fresh state for each case, or a flag set by an earlier one would trigger its rule again.
    SetUp();
    // The axis under test is number 0, so a word left at 0 would name it as the roll, head level
    // or autofocus axis. The case's own setup runs afterwards and can put 0 back.
    for (std::size_t w : {rgf::kRollAxis, rgf::kHeadLevelAxis, rgf::kAutofocusAxis}) s.rec.rig.set_i32(w, -1);
    s.rec.move.set_i32(mvd::interocular_axis, -1);
    axis(0, c.type);
    c.setup(s);
    planner.assignevaluators();
    EXPECT_EQ(s.plan.binding[0], c.want) << c.rule;
    // The kind follows from the binding: every evaluator other than Mimic and Camera must play as
    // Move.
    const EvalKind kind = c.want == MoveEvaluator::Mimic    ? EvalKind::Mimic
                          : c.want == MoveEvaluator::Camera ? EvalKind::Camera
                                                            : EvalKind::Move;
    EXPECT_EQ(s.axes.move_eval[0], kind) << c.rule;
  }
}

}  // namespace
}  // namespace tavix::root
