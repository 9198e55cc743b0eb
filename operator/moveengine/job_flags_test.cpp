/*
 * Drives the job flag, hold, run-time, rig-value and lens-coefficient functions against a scripted
 * job host. Each test prepares the shared move and job state, calls the functions, then checks the
 * returned status, the stored value, what reached the controller and which recalculation marks
 * were raised. The flag table resets that shared state by hand before each row, since one test
 * body runs all its rows; the other tests start from the fixture's set-up.
 */
#include "operator/moveengine/job_flags.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/log.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/move_lists.h"

namespace tavix::engine {
namespace {

using JobFlagsTest = JobTest;

// One row of the flag table. Flag, value, locked and tt_mode are the situation before the call;
// the remaining fields are what must be found after it.
struct FlagCase {
  int flag;
  std::int16_t value;
  bool locked;
  std::int16_t tt_mode;
  std::uint16_t status;
  // The test starts the output at -1, so -1 here goes with a flag number outside the range getflag
  // is asked for, or with a flag that stores nothing.
  std::int16_t reads_back;  // getflag afterwards
  bool sent;                // went to the controller at once
  bool needmove;
};

TEST_F(JobFlagsTest, FlagEffectsByLockAndTrackingMode) {
  const FlagCase cases[] = {
      {0, 1, false, 0, 0, 1, false, true},
      {0, 1, true, 0, 57, 0, false, false},  // refused on a locked move
      {6, 3, true, 0, 0, 3, false, true},    // camera speed mode stays settable
      {1, 2, false, 0, 0, 2, true, true},
      {1, 2, true, 0, 57, 0, false, false},
      {8, 1, true, 0, 0, 1, false, false},   // limit-check option: no recalculation
      {10, 2, true, 0, 0, 2, true, true},
      {21, 3, false, 2, 30, 0, true, false},  // XYZ 3 refused while tracking in mode 2
      {21, 2, false, 2, 0, 2, true, false},
      {21, 3, false, 1, 0, 3, true, false},
      {12, 1, false, 0, 0, 1, true, true},   // read back from the record copy
      {32, 4, false, 0, 0, 4, false, true},
      {5, 7, false, 0, 0, -1, false, true},  // accepted, nothing stored
      {31, 1, true, 0, 0, 1, false, true},
      {35, 1, false, 0, 9, -1, false, false},
      {-1, 1, false, 0, 9, -1, false, false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flag " << c.flag << " locked " << c.locked << " tt " << c.tt_mode);
    reset_move_state(kAxes);
    set_engine_host(&host);
    reset_job_state();
    set_job_host(&job);
    job.sent_flags.clear();
    // Tracking mode and lock are written straight into the state, not through setflag, so the
    // marks and sent flags checked below come from the one call under test.
    move_state().jobflags[kFlagTargetTracking] = c.tt_mode;
    move_state().movelocked = c.locked ? 1 : 0;

    EXPECT_EQ(setflag(c.value, static_cast<std::int16_t>(c.flag)), c.status);
    // The status has to be both returned and left in the move state, so that a later reader of
    // engstatus sees the same result.
    EXPECT_EQ(move_state().engstatus, c.status);
    std::int16_t back = -1;
    // Rows with a number outside the flag range skip getflag and keep the -1.
    if (c.flag >= 0 && c.flag < kJobFlags) {
      EXPECT_EQ(getflag(static_cast<std::int16_t>(c.flag), &back), 0);
    }
    EXPECT_EQ(back, c.reads_back);
    EXPECT_EQ(!job.sent_flags.empty(), c.sent);
    if (c.sent) {
      // The value sent is compared with the stored one, not with the requested one. When flag 21
      // is asked for 3 in tracking mode 2, the call returns 30 and the controller is sent 0, which
      // is also what getflag then reads.
      EXPECT_EQ(job.sent_flags.back().first, c.flag);
      EXPECT_EQ(job.sent_flags.back().second, c.reads_back);
    }
    EXPECT_EQ(move_state().recalc.needmove != 0, c.needmove);
    const FlagEffect eff = flag_effect(c.flag);
    // A flag with a place in the move record must hold the same number there. Rows refused with 57
    // are left out, because a locked move takes no new value into the record.
    if (eff.record_offset >= 0 && c.status != 57) {
      EXPECT_EQ(job_state().record.i32(static_cast<std::size_t>(eff.record_offset)), c.reads_back);
    }
  }
}

TEST_F(JobFlagsTest, FurtherEffectsOfFlags) {
  MoveState& m = move_state();
  ASSERT_EQ(setflag(1, kFlagCurveType), 0);
  EXPECT_TRUE(m.recalc.needbez && m.recalc.newbez && m.recalc.needvel);
  // The marks are cleared between calls so that each expectation is met by the flag just set and
  // not by an earlier one.
  m.recalc = {};
  ASSERT_EQ(setflag(1, 20), 0);
  EXPECT_TRUE(m.recalc.needlimchk && m.recalc.needvel && m.recalc.needwalk);
  m.recalc = {};
  ASSERT_EQ(setflag(1, 22), 0);
  EXPECT_TRUE(m.recalc.needwalk);
  ASSERT_EQ(setflag(1, 29), 0);
  EXPECT_TRUE(host.logged("Z:\tSwitching on algo control \n"));
  // A failing scaling set-up is only logged: setflag still returns 0 and the mode still reaches
  // the record.
  job.scaling_status = 37;
  ASSERT_EQ(setflag(1, 19), 0);
  EXPECT_TRUE(host.logged("Z:\tInit scaling errored 37\n"));
  EXPECT_EQ(job_state().record.i32(mrec::kScaleMode), 1);
}

TEST_F(JobFlagsTest, ProfileLockFreesOnlyASeparateTargetPath) {
  MoveState& m = move_state();
  // The move state takes the raw pointers over from the smart pointers, so the engine is
  // responsible for freeing them.
  m.camvelpath = bezpnt_newvel().release();
  m.trgvelpath = bezpnt_newvel().release();
  ASSERT_EQ(setflag(1, kFlagProfileLock), 0);
  EXPECT_EQ(m.trgvelpath, nullptr);
  EXPECT_NE(m.camvelpath, nullptr);
  EXPECT_TRUE(m.recalc.needlimchk);
  m.trgvelpath = m.camvelpath;  // shared while locked
  ASSERT_EQ(setflag(0, kFlagProfileLock), 0);
  // With both names on one list, unlocking may only clear the target pointer. Freeing through it
  // would destroy the list the camera still uses.
  EXPECT_EQ(m.trgvelpath, nullptr);
  EXPECT_NE(m.camvelpath, nullptr);  // not freed: the camera's own path
}

TEST_F(JobFlagsTest, ProfileLockDropsTheCurrentPointOnlyWithTheListItFrees) {
  MoveState& m = move_state();
  m.camvelpath = bezpnt_newvel().release();
  m.trgvelpath = bezpnt_newvel().release();
  bezpnt* second = bezpnt_newvel().release();
  m.trgvelpath->next = second;
  second->prev = m.trgvelpath;
  // The current point is held as a pair: cfbezp names the head pointer of the list it belongs to,
  // cbezp the node itself.
  m.cfbezp = &m.camvelpath;
  m.cbezp = m.camvelpath;
  ASSERT_EQ(setflag(0, kFlagProfileLock), 0);  // unlocked already: nothing freed
  EXPECT_EQ(m.cbezp, m.camvelpath);
  m.cfbezp = &m.trgvelpath;
  // The current point is the second node here, so a check against the head node alone would miss
  // that it goes away with the list.
  m.cbezp = second;
  ASSERT_EQ(setflag(1, kFlagProfileLock), 0);
  EXPECT_EQ(m.trgvelpath, nullptr);
  EXPECT_EQ(m.cbezp, nullptr);  // never left pointing into the freed list
}

TEST_F(JobFlagsTest, ControllerFlagsAreReadFromTheController) {
  // Only the controller's value is prepared; the 1 expected in jobflags[25] therefore shows that
  // getflag copies the answer into the local state.
  job.controller_flags[25] = 1;
  std::int16_t v = 0;
  ASSERT_EQ(getflag(25, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(move_state().jobflags[25], 1);
  EXPECT_EQ(move_state().valkind, 0x40);
  // From here on the scripted link fails with 13, and a failed read must leave the caller's 5
  // untouched.
  job.link_status = 13;
  v = 5;
  EXPECT_EQ(getflag(9, &v), 13);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(getflag(40, &v), 9);
  EXPECT_TRUE(host.logged("Z: Getflag bad field number`I:40`\n"));
  // A set-flag the controller does not take is reported, the copy kept.
  EXPECT_EQ(setflag(1, 10), 13);
  EXPECT_EQ(job_state().record.i32(mrec::kKeepHorizon), 1);
}

TEST_F(JobFlagsTest, HoldsRunRangeAndEditability) {
  std::int16_t v = 0;
  ASSERT_EQ(setprepost(0, 12), 0);
  ASSERT_EQ(setprepost(1, 7), 0);
  EXPECT_EQ(job_state().record.f32(mrec::kPrehold), 12.0f);
  ASSERT_EQ(getprepost(1, &v), 0);
  EXPECT_EQ(v, 7);
  // Index 0 is the hold before the run and index 1 the one after it; 2 and -1 are refused with
  // status 2.
  EXPECT_EQ(setprepost(2, 3), 2);
  EXPECT_TRUE(host.logged("Z:\tError Setting pre/post hold\tto 3 2\n"));
  EXPECT_EQ(getprepost(-1, &v), 2);
  move_state().movelocked = 1;
  EXPECT_EQ(setprepost(0, 1), 0);  // only the run state guards the holds
  EXPECT_EQ(checkeditable(), 57);
  // The lock is still set at this point, so the 10 below shows that the run state is tested ahead
  // of it.
  move_state().runstate = 5;
  EXPECT_EQ(setprepost(0, 1), 10);
  EXPECT_EQ(checkeditable(), 10);

  move_state().recalc = {};
  const float dur = move_state().movedur;
  // The duration changes in both calls, but only a non-zero first argument asks for a new limit
  // check. Lock and run state are still set from above and do not stop either call.
  ASSERT_EQ(setmovedur(0, dur + 1), 0);
  EXPECT_FALSE(move_state().recalc.needlimchk);
  ASSERT_EQ(setmovedur(1, dur + 2), 0);
  EXPECT_TRUE(move_state().recalc.needlimchk);
  float f = 0;
  // Index 31 is accepted below while 32 is refused with 30, which pins the upper end of the table.
  EXPECT_EQ(getsafetyparm(32, &f), 30);
  job_state().safety[31] = 2.5f;
  ASSERT_EQ(getsafetyparm(31, &f), 0);
  EXPECT_EQ(f, 2.5f);
}

TEST_F(JobFlagsTest, RunTimesInSecondsOfTicks) {
  JobState& j = job_state();
  move_state().camspeed[0] = 25.0f;
  j.record.set_i32(mrec::kPreTicks, 50);
  j.sync_ticks = 3;
  j.ramp_ticks = 20;
  j.record.set_f32(mrec::kMoveTicks, 200.0f);
  j.record.set_i32(mrec::kPostTicks, 10);
  float f = 0;
  ASSERT_EQ(getruntimes(0, &f), 0);
  // 50 ticks of 0.02 s make 1.0 s and the camera ramp adds another 1.0 s, so 2.0 s are expected.
  EXPECT_FLOAT_EQ(f, 50 * 0.02f + 25.0f / 25.0f);
  ASSERT_EQ(getruntimes(1, &f), 0);
  EXPECT_FLOAT_EQ(f, 4.0f);
  ASSERT_EQ(getruntimes(2, &f), 0);
  EXPECT_FLOAT_EQ(f, 0.2f);
  // The controller counts in ticks: 75 of them give 1.5 s, and the unconverted count is kept in
  // goto_ticks.
  job.counters[3] = 75;
  ASSERT_EQ(getruntimes(3, &f), 0);
  EXPECT_FLOAT_EQ(f, 1.5f);
  EXPECT_EQ(j.goto_ticks, 75);
  // The pre- and post-roll seconds come from the controller, are kept in the
  // move record and are handed back to the caller.
  job.counters[4] = 1.25f;
  job.counters[5] = 0.75f;
  // The output is spoiled with -1 first, so the check fails if only the record is updated and the
  // caller gets nothing.
  f = -1;
  ASSERT_EQ(getruntimes(4, &f), 0);
  EXPECT_EQ(f, 1.25f);
  EXPECT_EQ(j.record.f32(mrec::kPreTimeout), 1.25f);
  f = -1;
  ASSERT_EQ(getruntimes(5, &f), 0);
  EXPECT_EQ(f, 0.75f);
  EXPECT_EQ(j.record.f32(mrec::kPostTimeout), 0.75f);
  EXPECT_EQ(getruntimes(6, &f), 2);
  // A stopped camera adds no ramp time instead of dividing by zero.
  move_state().camspeed[0] = 0.0f;
  ASSERT_EQ(getruntimes(0, &f), 0);
  EXPECT_FLOAT_EQ(f, 1.0f);
}

TEST_F(JobFlagsTest, RigValuesFromLensAndRig) {
  root::LensModel lens;
  lens.data.x_nodal_offset = 0.12f;
  lens.data.focal_length = 0.05f;
  // The host merely borrows the local lens, which has to outlive the calls below.
  host.lenses[0].lens = &lens;
  float f = 0;
  ASSERT_EQ(getrigvalue(0, &f), 0);
  EXPECT_EQ(f, 0.12f);
  ASSERT_EQ(getrigvalue(9, &f), 0);
  EXPECT_EQ(f, 0.05f);
  // The rig names axis 2 as its track, so that axis supplies the limit. The expected figure is
  // 10.0 / 2.0 * 0.5 = 2.5; with the two scales swapped it would be 40.
  host.rig.set_i32(rig::kAxisTrack, 2);
  host.axes[2].max_limit = 10.0f;
  host.axes[2].display_scale = 2.0f;
  host.axes[2].internal_scale = 0.5f;
  ASSERT_EQ(getrigvalue(13, &f), 0);
  EXPECT_FLOAT_EQ(f, 2.5f);
  host.rig.set_i32(rig::kModel, 11);
  // The offsets are in bytes and the setter takes a word index, hence the division by 4. For this
  // model the value is the sum 1 + 2 + 3 = 6.
  host.rig.set_f32(228 / 4, 1.0f);
  host.rig.set_f32(216 / 4, 2.0f);
  host.rig.set_f32(660 / 4, 3.0f);
  ASSERT_EQ(getrigvalue(15, &f), 0);
  EXPECT_FLOAT_EQ(f, 6.0f);
  EXPECT_EQ(getrigvalue(22, &f), 8);
  EXPECT_EQ(getrigvalue(-1, &f), 8);
}

TEST_F(JobFlagsTest, LensCoefficientsWriteLensZeroAndRebuildItsCurves) {
  root::LensModel lens;
  lens.data.zoom_positions.fill(blank_float());  // unused table slots are blank
  lens.data.zoom_focal_lengths.fill(blank_float());
  job.lens = &lens;
  // The slot chosen here stays selected for the setlenscoef calls that follow, until the next
  // setlensno.
  ASSERT_EQ(setlensno(11), 0);
  ASSERT_EQ(setlenscoef(0, 1.5f), 0);
  // Slot 11 of a table of 4-byte floats lies 44 bytes past the start of that table.
  EXPECT_EQ(lens_float_at(lens.data, 772 + 44), 1.5f);
  EXPECT_EQ(setlenscoef(10, 1.0f), 2);
  // A focal-length table written point by point gives a zoom curve.
  const float zpos[] = {0.0f, 1.0f, 2.0f};
  const float fl[] = {0.02f, 0.05f, 0.1f};
  for (std::int16_t s = 0; s < 3; ++s) {
    ASSERT_EQ(setlensno(s), 0);
    // Kind 6 writes the position and kind 5 the focal length of the selected slot, so both halves
    // of a point are filled before the next slot is chosen.
    ASSERT_EQ(setlenscoef(6, zpos[s]), 0);
    ASSERT_EQ(setlenscoef(5, fl[s]), 0);
  }
  EXPECT_FALSE(lens.zoom_curve.empty());
  EXPECT_NEAR(root::zpos2fl(1.0f, lens, 0.0f), 0.05f, 1e-4);
  // Moving the table offset switches autofocus off.
  job_state().record.set_i32(mrec::kAutofocusActive, 1);
  job_state().record.set_i32(mrec::kAutofocus, 1);
  ASSERT_EQ(setlenscoef(12, 0.3f), 0);
  EXPECT_EQ(lens.data.table_offset, 0.3f);
  EXPECT_EQ(job_state().record.i32(mrec::kAutofocusActive), 0);
  EXPECT_EQ(job_state().record.i32(mrec::kAutofocus), 0);
  EXPECT_TRUE(host.logged("O: Turned off Autofocus"));
  move_state().movelocked = 1;
  // The refusal has to come before the write: the lens must still hold its former distance.
  EXPECT_EQ(setlenscoef(7, 2.0f), 57);
  EXPECT_NE(lens.data.field_distance, 2.0f);
}

TEST_F(JobFlagsTest, LensSlotPastTheTableRebuildsOrMarksByKind) {
  root::LensModel lens;
  job.lens = &lens;
  // Complete tables written earlier: zoom positions 0..4 with focal lengths,
  // iris positions 0..4 with f-stops.
  for (int i = 0; i < 5; ++i) {
    lens.data.zoom_positions[i] = static_cast<float>(i);
    lens.data.zoom_focal_lengths[i] = 0.02f * static_cast<float>(i + 1);
    lens.data.iris_positions[i] = static_cast<float>(i);
    lens.data.iris_fstops[i] = 1.4f * static_cast<float>(i + 1);
  }
  // For these kinds a slot outside the table turns the value into a number of points to build the
  // curve from, instead of a coefficient to store.
  struct Case {
    std::int16_t kind;
    std::int16_t slot;
    float v;
    std::uint16_t status;
    std::int32_t Lensdata::*count;  // the curve's point count afterwards
    std::int32_t points;
  };
  const Case cases[] = {
      {5, 12, 3.0f, 0, &Lensdata::focal_length_points, 3},   // focal lengths through 3 points
      {5, -1, 5.0f, 0, &Lensdata::focal_length_points, 5},
      {5, 12, 1.0f, 0, &Lensdata::focal_length_points, 0},   // one point: no curve
      {5, 12, 21.0f, 0, &Lensdata::focal_length_points, 0},  // more than a table holds
      {9, 10, 4.0f, 0, &Lensdata::iris_points, 4},           // f-stops: ten slots
      {9, 11, 6.0f, 0, &Lensdata::iris_points, 0},           // six points, only five set: no curve
  };
  for (const Case& c : cases) {
    move_state().recalc.needmove = 0;
    // Starting at -1 tells a count that was set to 0 from one that was never touched.
    lens.data.*c.count = -1;
    ASSERT_EQ(setlensno(c.slot), 0);
    EXPECT_EQ(setlenscoef(c.kind, c.v), c.status) << c.kind << " v " << c.v;
    EXPECT_EQ(lens.data.*c.count, c.points) << c.kind << " v " << c.v;
    EXPECT_EQ(move_state().recalc.needmove, 1) << c.kind;
  }
  ASSERT_EQ(setlensno(12), 0);
  ASSERT_EQ(setlenscoef(5, 3.0f), 0);
  // Three points put 0.02, 0.04 and 0.06 at positions 0, 1 and 2, so position 1 reads 0.04.
  EXPECT_NEAR(root::zpos2fl(1.0f, lens, 0.0f), 0.04f, 1e-4);
  EXPECT_TRUE(lens.iris_curve.empty());

  // The position table past its end: only the move is marked for recalculation.
  const Lensdata before = lens.data;
  move_state().recalc.needmove = 0;
  // Slot 12 is still selected from the call above.
  EXPECT_EQ(setlenscoef(6, 7.0f), 0);
  EXPECT_EQ(move_state().recalc.needmove, 1);
  // Comparing the whole structure byte by byte catches a write past the position table into a
  // neighbouring one.
  EXPECT_EQ(std::memcmp(&before, &lens.data, sizeof before), 0);
  // Every other table refuses a slot past its end.
  for (std::int16_t kind : {0, 1, 2, 8, 13}) EXPECT_EQ(setlenscoef(kind, 1.0f), 2) << kind;
}

}  // namespace
}  // namespace tavix::engine
