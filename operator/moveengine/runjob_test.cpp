/*
 * Exercises runjob and run_ticks against a host that answers with set statuses and appends each
 * controller call to run.calls, so comparing the whole list proves both the order and where a run
 * stopped. The fixture supplies a three-waypoint, 4 s move marked as changed, which the first
 * runjob of a test has to fit. Move state and recalculation flags carry over between runjob calls
 * within a test. Later calls therefore depend on earlier ones, and run.calls is cleared before a
 * fresh list is compared.
 */
#include "operator/moveengine/runjob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "operator/moveengine/limit_check.h"
#include "operator/moveengine/runjob_test_host.h"
#include "operator/moveengine/unwrap.h"

namespace tavix::engine {
namespace {

using RunjobTest = RunjobFixture<RecordingRunHost>;

TEST(RunjobTicks, WholeTicksOfTheRunRange) {
  struct Case {
    float start, end, secs, tick;
    std::int32_t ticks;
  };
  // Half the range of a 4 s move is 2 s, and 2 / 0.02 gives 100 ticks. A reversed range counts the
  // same as a forward one, 1e12 s saturates, and a NaN duration gives 0.
  for (const Case c : {Case{0, 1, 4, 0.02f, 200}, Case{0.25f, 0.75f, 4, 0.02f, 100}, Case{1, 0, 4, 0.02f, 200},
                       Case{0.5f, 0.5f, 4, 0.02f, 0}, Case{0, 1, 1e12f, 0.02f, std::numeric_limits<std::int32_t>::max()},
                       Case{0, 1, std::nanf(""), 0.02f, 0}}) {
    EXPECT_EQ(run_ticks(c.start, c.end, c.secs, c.tick), c.ticks) << c.start << " " << c.end << " " << c.secs;
  }
}

TEST_F(RunjobTest, ARunPreparesDownloadsAndAsksTheControllerInOrder) {
  ASSERT_EQ(runjob(0), 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1", "download 0", "rolls", "prepare 0"}));
  const RunPrep& r = move_state().runprep;
  EXPECT_EQ(r.runticks, 200);
  EXPECT_EQ(job_state().record.i32(mrec::kRunMode), 0);
  EXPECT_EQ(job_state().record.i32(mrec::kRunDirection), 1);
  EXPECT_EQ(job_state().record.f32(mrec::kCamSpeedAtStart), 25.0f);
  EXPECT_EQ(move_state().recalc.needmove, 0);
  EXPECT_EQ(move_state().recalc.needlimchk, 0);
  // The rig record sent with the move carries the run's start references.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(r.rig.words[131 + k], r.rig.words[unwrap_word::kRefSlot6 + k]);
  EXPECT_EQ(ischecked(), 1);
}

TEST_F(RunjobTest, ALimitFailureStopsARunButNotABrowse) {
  // Axis 0 passes through 100 at frame 50, so a maximum of 50 is broken.
  host.axes[0].max_limit = 50.0f;
  EXPECT_EQ(runjob(0), 18);
  // The mimic moves are deleted before the limit check, so that call appears even in a run that is
  // stopped.
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1"}));
  EXPECT_TRUE(host.logged("Q: Runjob failed 18 \n"));
  // The flag stays set after a failed check, so the browse below is checked again.
  EXPECT_EQ(move_state().recalc.needlimchk, 1);

  run.calls.clear();
  // A browse carries the 18 past the download and the preparation and returns it at the end.
  EXPECT_EQ(runjob(1), 18);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1", "download 0", "rolls", "prepare 1"}));
  EXPECT_EQ(job_state().record.i32(mrec::kRunMode), 1);

  // A controller refusal outranks the limit status of a browse.
  run.calls.clear();
  run.prepare_status = 10;
  EXPECT_EQ(runjob(1), 10);
}

TEST_F(RunjobTest, AStaleStatusFromAnEarlierCallDoesNotStopTheRun) {
  // The engine status outlives the call that set it; a leftover 5 must not pass for a failed step
  // of this run.
  set_status(5);
  EXPECT_EQ(runjob(0), 0);
  EXPECT_FALSE(host.logged("Z: zerror 5 in runjob() errorexit jump\n"));
}

TEST_F(RunjobTest, AnEmptyRunRangeKeepsTheMimicMoves) {
  job_state().movestart = job_state().moveend = 0.5f;
  EXPECT_EQ(runjob(0), 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"download 0", "rolls", "prepare 0"}));
  EXPECT_EQ(move_state().runprep.runticks, 0);
}

TEST_F(RunjobTest, TheGotoLimitsQuestionIsHonoured) {
  run.download_status = 61;
  run.goto_answer = false;
  EXPECT_EQ(runjob(0), 61);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1", "download 0", "goto limits?"}));
  run.calls.clear();
  // After a yes the 61 is dropped and the run goes on to the roll curves without a second
  // download.
  run.goto_answer = true;
  EXPECT_EQ(runjob(0), 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1", "download 0", "goto limits?", "rolls", "prepare 0"}));
}

TEST_F(RunjobTest, RollCurvesThatDidNotArriveFailThePreparation) {
  move_state().runprep.axes[0].roll_flags[kPreAbove] = 7;  // from some earlier run
  run.rolls_status = 25;
  EXPECT_EQ(runjob(0), 25);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1", "download 0", "rolls"}));
  EXPECT_EQ(move_state().runprep.axes[0].roll_flags[kPreAbove], 7);  // no check of old curves
}

TEST_F(RunjobTest, ACheckedRangeIsNotCheckedAgainUntilTheMoveChanges) {
  ASSERT_EQ(runjob(0), 0);
  host.axes[0].max_limit = 50.0f;  // the check would now fail
  // The first run cleared needlimchk, so the lowered limit goes unnoticed until the flag is set
  // again.
  EXPECT_EQ(runjob(0), 0);
  move_state().recalc.needlimchk = 1;
  EXPECT_EQ(runjob(0), 18);
  // The network-direct loader's own preparation skips the check.
  move_state().runprep.skip_limit_check = 1;
  // The failed call left needlimchk at 1, so only skip_limit_check lets this run through.
  EXPECT_EQ(runjob(0), 0);
}

TEST_F(RunjobTest, AFailedRecalculationLeavesTheMoveMarkedChanged) {
  nth(1)->time = blank();
  move_state().recalc.needmove = 1;
  EXPECT_NE(runjob(0), 0);
  EXPECT_EQ(move_state().recalc.needmove, 1);
  EXPECT_TRUE(host.logged("Z: precalc failed in runjob - needmove set to TRUE \n"));
  // The failure may come before or after the mimic moves are deleted, but nothing may be
  // downloaded.
  EXPECT_TRUE(run.calls.empty() || run.calls == std::vector<std::string>{"mimicdelete 1"});
}

TEST_F(RunjobTest, AnInvalidSpeedProfileStopsATrackingRun) {
  MoveState& m = move_state();
  ASSERT_EQ(runjob(0), 0);  // curves computed
  m.jobflags[kFlagTargetTracking] = 1;
  bezpnt* s = bezpnt_newvel().release();
  bezpnt* e = bezpnt_newvel().release();
  s->next = e;
  e->prev = s;
  e->cp[1] = {1, 1, 0};
  e->cp[0] = {1, 1, 0};
  // With the end handles at 1, the curve's x dips to about -0.09 at u = 0.1, and checkvelpath
  // answers 36 for an x below 0.
  s->cp[2] = {-0.5f, 0, 0};  // time runs backwards
  m.camvelpath = m.trgvelpath = s;
  run.calls.clear();
  EXPECT_EQ(runjob(0), 36);
  EXPECT_TRUE(host.logged("Z:invalid velocity profile \n"));
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1"}));
}

TEST_F(RunjobTest, TheShutterPositionIsTheSetUpsShutterAxisInTheFirstWaypoint) {
  // Axis 0 moves; axis 1 is the shutter axis of the set-up, whatever its type.
  nth(0)->pos[1] = 3.0f;
  nth(0)->pos[0] = 2.0f;
  struct Case {
    int shutter;
    float expected;
  };
  // Both -1 and kAxes, one past the last axis, lie outside the axis table and must give 0 rather
  // than index it.
  for (const Case c : {Case{1, 3.0f * axis_scales(1).display}, Case{0, 2.0f * axis_scales(0).display},
                       Case{-1, 0.0f}, Case{kAxes, 0.0f}}) {
    SCOPED_TRACE(c.shutter);
    run.shutter = c.shutter;
    // The previous pass cleared needmove; setting it makes each case recalculate the move.
    move_state().recalc.needmove = 1;
    ASSERT_EQ(runjob(0), 0);
    EXPECT_EQ(job_state().record.f32(mrec::kShutterPos), c.expected);
  }
}

TEST_F(RunjobTest, FilmCameraGetsItsStartSpeedAndAngle) {
  run.camera.connected = 2;
  run.camera.arri_start_angle = 172.8f;
  move_state().jobflags[kFlagCamSpeedMode] = 2;
  EXPECT_EQ(runjob(0), 0);
  // The start speed equals the speed at move time 0: the angle as set up.
  EXPECT_EQ(run.arri, (std::vector<std::string>{"flush", "speed 25", "angle 172.8"}));
  EXPECT_TRUE(host.logged("Z: Set arri start angle to 172.800 \n"));

  run.arri.clear();
  run.arri_answer = 3;
  EXPECT_EQ(runjob(0), 0);
  // A non-zero reply after the speed command holds back the angle, yet the run still succeeds with
  // only a warning logged.
  EXPECT_EQ(run.arri, (std::vector<std::string>{"flush", "speed 25"}));
  EXPECT_TRUE(host.logged("W: Arri not responding correctly \n"));
}

}  // namespace
}  // namespace tavix::engine
