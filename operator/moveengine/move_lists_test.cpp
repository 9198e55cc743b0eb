/*
 * Checks that creating, inserting and deleting records keeps the two linked lists, the cursors and
 * the recalculation flags consistent, also when memory runs out. Tests change the shared move
 * state through the list calls, then walk the list with chain() or spnt_chain(), which verify the
 * links as they go. The fixture starts each test with an empty six-axis move and clears it
 * afterwards. Tests that install their own memory source must also empty the move before that
 * source goes out of scope.
 */
#include "operator/moveengine/move_lists.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "common/blank.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_memory.h"

namespace tavix::engine {
namespace {

// The waypoints in list order, checking that the backward links mirror the
// forward ones and that first/last/nwayp agree with the chain.
std::vector<wayp*> chain() {
  const MoveState& m = move_state();
  std::vector<wayp*> out;
  wayp* prev = nullptr;
  for (wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    // Each record must point back at the one just visited, and the first at null; a link repaired
    // in one direction only is caught here.
    EXPECT_EQ(w->prev, prev);
    out.push_back(w);
    prev = w;
  }
  // After the walk prev is the final record, or null for an empty list, so this covers both cases.
  EXPECT_EQ(m.lastwayp, prev);
  EXPECT_EQ(m.nwayp, static_cast<int>(out.size()));
  return out;
}

std::vector<speedpnt*> spnt_chain() {
  const MoveState& m = move_state();
  std::vector<speedpnt*> out;
  speedpnt* prev = nullptr;
  for (speedpnt* p = m.firstspnt; p != nullptr; p = p->next) {
    EXPECT_EQ(p->prev, prev);
    out.push_back(p);
    prev = p;
  }
  // Speed points have no counter to compare, unlike the waypoints, so only the links and the last
  // pointer are checked.
  EXPECT_EQ(m.lastspnt, prev);
  return out;
}

class MoveLists : public ::testing::Test {
 protected:
  void SetUp() override { reset_move_state(6); }
  void TearDown() override { reset_move_state(); }
};

TEST_F(MoveLists, NewWaypointIsBlankWithZeroFairings) {
  WaypPtr w = wayp_new();
  ASSERT_TRUE(w);
  for (float f : {w->time, w->target, w->foc_target, w->horizon, w->focal, w->fstop, w->holdframes,
                  w->moveframes}) {
    // Compares bits, because this asks for the one standard blank pattern and not for just any
    // value that counts as blank.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f), kBlankBits);
  }
  for (int a = 0; a < 6; ++a) {
    EXPECT_TRUE(isblankf(&w->pos[a]));
    EXPECT_TRUE(isblankf(&w->tension[a]));
    EXPECT_TRUE(isblankf(&w->gradient[a]));
    // Fairings start at zero, not blank, even though they sit beside arrays that are blanked.
    EXPECT_EQ(w->upfair[a], 0.0f);
    EXPECT_EQ(w->fairflag[a], 0);
  }
  for (int v = 0; v < kVirtualAxes; ++v) {
    EXPECT_TRUE(isblankf(&w->cart[v]) && isblankf(&w->vel[v]) && isblankf(&w->wparam[v]));
    EXPECT_EQ(w->vupfair[v], 0.0f);
  }
  EXPECT_TRUE(isblankf(&w->campnts[5]) && isblankf(&w->trgpnts[0]) && isblankf(&w->uppnts[3]));
  EXPECT_EQ(w->fdxlen, 0.0f);
  EXPECT_EQ(w->prev, nullptr);
  EXPECT_EQ(w->next, nullptr);
  EXPECT_EQ(move_state().nwayp, 0);  // not linked
}

TEST_F(MoveLists, AddAppendsWithAxisDefaultsAndMakesCurrent) {
  MoveState& m = move_state();
  m.Fairup[2] = 4.0f;
  m.Fairdn[2] = 5.0f;
  // The low 16 bits of 0x10007 are 7, the value expected in the waypoint.
  m.Flags[2] = 0x10007;  // narrowed to int16
  m.VFairup[23] = 6.0f;
  m.VFlags[23] = 3;
  ASSERT_EQ(addwayp(), 0);
  EXPECT_EQ(m.firstwayp, m.cwayp);
  EXPECT_EQ(m.lastwayp, m.cwayp);
  EXPECT_EQ(m.nwayp, 1);
  EXPECT_EQ(m.recalc.needmove, 1);
  EXPECT_EQ(m.recalc.needbez, 1);
  EXPECT_EQ(m.cwayp->upfair[2], 4.0f);
  EXPECT_EQ(m.cwayp->downfair[2], 5.0f);
  EXPECT_EQ(m.cwayp->fairflag[2], 7);
  EXPECT_EQ(m.cwayp->vupfair[23], 6.0f);
  EXPECT_EQ(m.cwayp->vfairflag[23], 3);
  wayp* first = m.cwayp;
  // The second add checks the other branch of linking, where a last record already exists and
  // first must stay put.
  ASSERT_EQ(addwayp(), 0);
  auto c = chain();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], first);
  EXPECT_EQ(m.cwayp, c[1]);
}

TEST_F(MoveLists, InsertBeforeFirstBecomesFirstWithCopiedFairings) {
  MoveState& m = move_state();
  ASSERT_EQ(addwayp(), 0);
  wayp* old_first = m.cwayp;
  old_first->upfair[1] = 2.5f;
  old_first->fairflag[1] = 9;
  old_first->vdownfair[4] = 1.5f;
  ASSERT_EQ(addwayp(), 0);
  // Moves the cursor back to the first record, so the insertion has to replace the first pointer.
  m.cwayp = old_first;
  // The adds set needbez; without this reset the check below that inserting leaves it alone could
  // not pass.
  m.recalc = {};
  ASSERT_EQ(inswayp(), 0);
  auto c = chain();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], m.cwayp);
  EXPECT_EQ(c[1], old_first);
  EXPECT_EQ(m.cwayp->upfair[1], 2.5f);
  EXPECT_EQ(m.cwayp->fairflag[1], 9);
  EXPECT_EQ(m.cwayp->vdownfair[4], 1.5f);
  // The source is checked too, to show that its fairings were copied and not moved away.
  EXPECT_EQ(old_first->upfair[1], 2.5f);
  EXPECT_EQ(m.recalc.needmove, 1);
  EXPECT_EQ(m.recalc.needbez, 0);  // inserting does not touch the paths
}

TEST_F(MoveLists, InsertInMiddleAndIntoEmptyList) {
  MoveState& m = move_state();
  ASSERT_EQ(inswayp(), 0);  // empty: first, last and current
  EXPECT_EQ(m.firstwayp, m.cwayp);
  EXPECT_EQ(m.lastwayp, m.cwayp);
  ASSERT_EQ(addwayp(), 0);
  wayp* second = m.cwayp;
  // The list now holds the first record and second, with second current. Inserting before it gives
  // three records with the new one in the middle.
  ASSERT_EQ(inswayp(), 0);
  auto c = chain();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1], m.cwayp);
  EXPECT_EQ(c[2], second);
}

TEST_F(MoveLists, DeleteMovesCursorToSuccessorOrPredecessor) {
  MoveState& m = move_state();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(addwayp(), 0);
  auto c = chain();
  // Starting from the middle of three, the deletions remove the second, then the third and then
  // the first record, which covers each way of choosing the next cursor.
  m.cwayp = c[1];
  ASSERT_EQ(delwayp(), 0);
  EXPECT_EQ(m.cwayp, c[2]);  // middle: successor
  ASSERT_EQ(delwayp(), 0);
  EXPECT_EQ(m.cwayp, c[0]);  // last: predecessor
  EXPECT_EQ(chain().size(), 1u);
  ASSERT_EQ(delwayp(), 0);  // only one: empty move
  EXPECT_EQ(m.cwayp, nullptr);
  EXPECT_EQ(m.firstwayp, nullptr);
  EXPECT_EQ(m.lastwayp, nullptr);
  EXPECT_EQ(m.nwayp, 0);
  // An empty move has no current waypoint, so a further delete reports 2 and stores it.
  EXPECT_EQ(delwayp(), 2);
  EXPECT_EQ(m.engstatus, 2);
}

TEST_F(MoveLists, DeletingTargetPointAsksForNewPaths) {
  MoveState& m = move_state();
  ASSERT_EQ(addwayp(), 0);
  ASSERT_EQ(addwayp(), 0);
  m.recalc = {};
  // Removes the second waypoint, whose target is still blank; the first then becomes current.
  ASSERT_EQ(delwayp(), 0);  // target blank: paths untouched
  EXPECT_EQ(m.recalc.needbez, 0);
  EXPECT_EQ(m.recalc.needmove, 1);
  // Gives the remaining waypoint a target, so deleting it must raise all three path flags.
  m.cwayp->target = 3.0f;
  ASSERT_EQ(delwayp(), 0);
  EXPECT_EQ(m.recalc.newbez, 1);
  EXPECT_EQ(m.recalc.needbez, 1);
  EXPECT_EQ(m.recalc.needvel, 1);
}

// Every allocation of a waypoint (the record and its six per-axis arrays)
// may fail: the call reports 1, links nothing and keeps no memory.
TEST_F(MoveLists, AllocationFailureAnywhereLinksNothing) {
  CountingMemory mem;
  move_state().memory = &mem;
  ASSERT_EQ(addwayp(), 0);
  // Measured on a successful add and then fixed at seven: one for the record and six for its
  // arrays. A change in the count shows that the loop below must cover a new allocation.
  const int per_waypoint = mem.allocations_seen();
  ASSERT_EQ(per_waypoint, 7);
  for (auto op : {&addwayp, &inswayp}) {
    // Fails each allocation in turn: 1 is the record itself, and 2 to 7 are its arrays in the
    // order wayp_new requests them.
    for (int k = 1; k <= per_waypoint; ++k) {
      SCOPED_TRACE(k);
      MoveState& m = move_state();
      wayp* before_first = m.firstwayp;
      wayp* before_current = m.cwayp;
      const int live = mem.live();
      // The successful add set needmove, so it is cleared to show that a failing call does not set
      // it.
      m.recalc = {};
      mem.fail_at(k);
      EXPECT_EQ(op(), 1);
      EXPECT_EQ(m.engstatus, 1);
      // The live count must return to its earlier value, which proves that the arrays obtained
      // before and after the failing one were released.
      EXPECT_EQ(mem.live(), live);
      EXPECT_EQ(m.firstwayp, before_first);
      EXPECT_EQ(m.cwayp, before_current);
      EXPECT_EQ(chain().size(), 1u);
      EXPECT_EQ(m.recalc.needmove, 0);
    }
  }
  mem.fail_at(0);
  // Frees the remaining waypoint while mem still exists. Left to TearDown, this would happen after
  // the local source had been destroyed.
  reset_move_state(6);
  EXPECT_EQ(mem.live(), 0);
}

TEST_F(MoveLists, PointAllocationFailuresReportOne) {
  CountingMemory mem;
  move_state().memory = &mem;
  mem.fail_at(1);
  EXPECT_EQ(addspnt(), 1);
  EXPECT_EQ(move_state().firstspnt, nullptr);
  // The failure is armed again before each call, so every call meets it on its first request.
  mem.fail_at(1);
  // With no current point insspnt goes through addspnt, so this checks that the status survives
  // that detour.
  EXPECT_EQ(insspnt(), 1);
  EXPECT_EQ(move_state().firstspnt, nullptr);
  mem.fail_at(1);
  EXPECT_FALSE(bezpnt_new());
  EXPECT_EQ(move_state().engstatus, 1);
  mem.fail_at(0);
  reset_move_state(6);
}

TEST_F(MoveLists, SpeedPointsFirstTakesMoveCameraSpeed) {
  MoveState& m = move_state();
  m.camspeed[0] = 24.0f;
  ASSERT_EQ(addspnt(), 0);
  speedpnt* a = m.cspnt;
  EXPECT_EQ(a->speed, 24.0f);
  EXPECT_TRUE(isblankf(&a->rampend));
  // The list is no longer empty, so this point does not take the speed of 24 and stays blank.
  ASSERT_EQ(addspnt(), 0);
  speedpnt* b = m.cspnt;
  EXPECT_TRUE(isblankf(&b->speed));
  ASSERT_EQ(insspnt(), 0);  // between a and b: keeps its blank speed
  speedpnt* mid = m.cspnt;
  EXPECT_TRUE(isblankf(&mid->speed));
  // With a current again, the next insertion lands at the front, giving the order front, a, mid,
  // b.
  m.cspnt = a;
  ASSERT_EQ(insspnt(), 0);  // before the first: the new first gets the move speed
  speedpnt* front = m.cspnt;
  EXPECT_EQ(front->speed, 24.0f);
  auto c = spnt_chain();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0], front);
  EXPECT_EQ(c[1], a);
  EXPECT_EQ(c[2], mid);
  EXPECT_EQ(c[3], b);

  // Deleting the last point and then the first leaves a and mid, with a current.
  m.cspnt = b;
  ASSERT_EQ(delspnt(), 0);
  EXPECT_EQ(m.cspnt, mid);  // last deleted: predecessor
  m.cspnt = front;
  ASSERT_EQ(delspnt(), 0);
  EXPECT_EQ(m.cspnt, a);  // first deleted: successor, which becomes first
  EXPECT_EQ(m.firstspnt, a);
  EXPECT_EQ(spnt_chain().size(), 2u);
  // Removes a and then mid, which empties the list before the final delete reports 2.
  ASSERT_EQ(delspnt(), 0);
  ASSERT_EQ(delspnt(), 0);
  EXPECT_EQ(m.firstspnt, nullptr);
  EXPECT_EQ(delspnt(), 2);
}

TEST_F(MoveLists, BezierPointsStartWithDefaultMagnitude) {
  BezPtr p = bezpnt_new();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mag, 0.3f);
  // kind and parent are not set by bezpnt_new; they rely on the zeroed allocation.
  EXPECT_EQ(p->kind, 0);
  EXPECT_EQ(p->parent, nullptr);
  BezPtr v = bezpnt_newvel();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, 2);
}

TEST_F(MoveLists, CopyingWaypointKeepsEveryBlankPattern) {
  ASSERT_EQ(addwayp(), 0);
  ASSERT_EQ(addwayp(), 0);
  MoveState& m = move_state();
  wayp& src = *m.firstwayp;
  wayp& dst = *m.lastwayp;
  std::uint32_t i = 0;
  // Steps through the blank patterns and starts over at the end, so neighbouring fields get
  // different patterns when there is more than one.
  auto next_blank = [&i] { return std::bit_cast<float>(kBlankPatterns[i++ % kBlankPatterns.size()]); };
  src.time = next_blank();
  src.target = next_blank();
  src.fstop = next_blank();
  src.holdframes = next_blank();
  for (int a = 0; a < 6; ++a) {
    src.pos[a] = next_blank();
    src.tension[a] = next_blank();
    src.gradient[a] = next_blank();
    // Fairings normally hold numbers, but the copy must carry a blank pattern here unchanged as
    // well.
    src.upfair[a] = next_blank();
  }
  for (int v = 0; v < kVirtualAxes; ++v) src.cart[v] = next_blank();
  src.campnts[1] = next_blank();
  wayp_copy_values(dst, src, 6);
  // Float equality will not do: a NaN is unequal to itself, and 0.0 equals -0.0 although their
  // bits differ.
  auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  EXPECT_TRUE(same(dst.time, src.time));
  EXPECT_TRUE(same(dst.target, src.target));
  EXPECT_TRUE(same(dst.fstop, src.fstop));
  EXPECT_TRUE(same(dst.holdframes, src.holdframes));
  for (int a = 0; a < 6; ++a) {
    EXPECT_TRUE(same(dst.pos[a], src.pos[a]));
    EXPECT_TRUE(same(dst.tension[a], src.tension[a]));
    EXPECT_TRUE(same(dst.gradient[a], src.gradient[a]));
    EXPECT_TRUE(same(dst.upfair[a], src.upfair[a]));
  }
  for (int v = 0; v < kVirtualAxes; ++v) EXPECT_TRUE(same(dst.cart[v], src.cart[v]));
  EXPECT_TRUE(same(dst.campnts[1], src.campnts[1]));
  // Copying the links along with the values would make dst point to itself as next and lose its
  // way back to src.
  EXPECT_EQ(dst.prev, &src);  // links untouched
  EXPECT_EQ(dst.next, nullptr);
}

}  // namespace
}  // namespace tavix::engine
