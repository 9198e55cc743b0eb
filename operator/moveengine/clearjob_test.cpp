/*
 * Checks that clearing a job releases what it held, keeps the settings and respects the guards.
 * The fixture puts a counting allocator into the move state, the tests build moves and hand-made
 * bezier paths on top of it, and teardown requires the live count to be back at zero. A leak in a
 * test therefore fails it even when its own checks pass.
 */
#include "operator/moveengine/clearjob.h"

#include "operator/moveengine/test_memory.h"
#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

class ClearJob : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    // Installed after the base setup and before a test builds anything, so that the nodes a test
    // allocates are counted.
    move_state().memory = &mem;
  }
  void TearDown() override {
    MoveTest::TearDown();
    // Read after the base teardown, so that nodes released there no longer count as live.
    EXPECT_EQ(mem.live(), 0);
  }
  // A bezier path of n points.
  static bezpnt* path(int n) {
    bezpnt* head = nullptr;
    bezpnt* tail = nullptr;
    for (int i = 0; i < n; ++i) {
      // release() gives up ownership, because the path is linked by raw pointers; clearjob has to
      // free it.
      bezpnt* p = bezpnt_new().release();
      p->prev = tail;
      (tail != nullptr ? tail->next : head) = p;
      tail = p;
    }
    return head;
  }
  CountingMemory mem;
};

TEST_F(ClearJob, EmptyMoveAsksForEverything) {
  MoveState& m = move_state();
  ASSERT_EQ(clearjob(), 0);
  EXPECT_EQ(m.recalc.needmove, 1);
  EXPECT_EQ(m.recalc.needbez, 1);
  EXPECT_EQ(m.recalc.newbez, 1);
  EXPECT_EQ(m.recalc.needwalk, 1);
  EXPECT_EQ(m.recalc.needvel, 1);
}

TEST_F(ClearJob, FreesWholeJobAndKeepsSettings) {
  MoveState& m = move_state();
  make_move({0, 10, 20});
  nth(1)->target = 2.0f;
  ASSERT_EQ(addspnt(), 0);
  ASSERT_EQ(addspnt(), 0);
  m.cambez = path(3);
  m.trgbez = path(2);
  m.camvelpath = path(2);
  m.trgvelpath = m.camvelpath;  // profile locked: one shared list
  m.horvelpath = path(1);
  m.cfbezp = &m.cambez;
  // Points into the middle of a path, to show that the cursor is cleared along with the list it
  // refers to.
  m.cbezp = m.cambez->next;
  m.curves.fitted[0] = root::cseg_new(0, 1, 0, 1, 0, 0);
  // Axis 4 is the number expected in the log line below.
  m.curves.mimic_smooth[4] = root::cseg_new(0, 1, 0, 1, 0, 0);
  m.curves.notional[3] = root::cseg_new(0, 1, 25, 0, 0, 0);
  m.curves.preroll[1] = root::cseg_new(-1, 1, 0, 0, 0, 0);
  m.curves.bez_lookup[0] = root::cseg_new(0, 1, 0, 1, 0, 0);
  m.curves.bez_length[0] = 7.0f;
  m.curves.tt_times[2] = {0.0f, 1.0f};
  m.camspeed[0] = 24.0f;
  m.jobflags[kFlagHandleMode] = 1;
  // Set next to the handle-mode flag to show that only that one of the two is zeroed.
  m.jobflags[kFlagCurveType] = 4;
  m.Fairup[0] = 3.0f;
  m.Readjob = 1;

  ASSERT_EQ(clearjob(), 0);
  EXPECT_EQ(m.firstwayp, nullptr);
  EXPECT_EQ(m.cwayp, nullptr);
  EXPECT_EQ(m.nwayp, 0);
  EXPECT_EQ(m.firstspnt, nullptr);
  EXPECT_EQ(m.cspnt, nullptr);
  for (bezpnt* head : {m.cambez, m.trgbez, m.upbez, m.camvelpath, m.trgvelpath, m.horvelpath, m.cbezp}) {
    EXPECT_EQ(head, nullptr);
  }
  EXPECT_FALSE(m.curves.fitted[0]);
  EXPECT_FALSE(m.curves.notional[3]);
  EXPECT_FALSE(m.curves.preroll[1]);
  EXPECT_FALSE(m.curves.bez_lookup[0]);
  EXPECT_EQ(m.curves.bez_length[0], 0.0f);
  EXPECT_TRUE(m.curves.tt_times[2].empty());
  EXPECT_TRUE(host.logged("Z:\tDelete mimic smooth\tmove ax\t4\n"));
  EXPECT_EQ(mem.live(), 0);  // the shared velocity path was freed once

  EXPECT_EQ(m.camspeed[0], 24.0f);
  EXPECT_EQ(m.jobflags[kFlagHandleMode], 0);
  EXPECT_EQ(m.jobflags[kFlagCurveType], 4);
  EXPECT_EQ(m.Fairup[0], 3.0f);
  EXPECT_EQ(m.Readjob, 0);
  EXPECT_EQ(m.recalc.newbez, 1);
}

// The lock answers 57 and the run state 10. Both come from the guard ahead of the first deletion,
// so the two waypoints remain after each call.
TEST_F(ClearJob, LockedOrRunningMoveIsKept) {
  make_move({0, 10});
  MoveState& m = move_state();
  m.movelocked = 1;
  EXPECT_EQ(clearjob(), 57);
  EXPECT_EQ(m.nwayp, 2);
  m.movelocked = 0;
  m.runstate = 4;
  EXPECT_EQ(clearjob(), 10);
  EXPECT_EQ(m.nwayp, 2);
}

}  // namespace
}  // namespace tavix::engine
