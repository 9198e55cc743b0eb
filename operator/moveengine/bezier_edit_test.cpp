#include "operator/moveengine/bezier_edit.h"

#include <gtest/gtest.h>

#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/move_lists.h"

namespace tavix::engine {
namespace {

class BezierEditTest : public JobTest {
 protected:
  // A camera path of three points along x, and one velocity path.
  void SetUp() override {
    JobTest::SetUp();
    bezpnt* last = nullptr;
    for (int k = 0; k < 3; ++k) {
      bezpnt* p = bezpnt_new().release();
      p->cp[1] = {static_cast<float>(k), static_cast<float>(k * k), 0.0f};
      p->prev = last;
      if (last != nullptr) last->next = p; else move_state().cambez = p;
      last = p;
    }
    move_state().camvelpath = bezpnt_newvel().release();
    move_state().camvelpath->mag = 0.7f;
  }
  static int count(const bezpnt* p) {
    int n = 0;
    for (; p != nullptr; p = p->next) ++n;
    return n;
  }
};

TEST_F(BezierEditTest, SelectingAndWalking) {
  EXPECT_EQ(selbezpath(0, 3), 2);
  EXPECT_EQ(bezp_first(), 2);
  EXPECT_EQ(selbezpath(1, 0), 2);
  ASSERT_EQ(selbezpath(0, 0), 0);
  EXPECT_EQ(bezp_prev(), 2);
  ASSERT_EQ(bezp_get(2), 0);
  EXPECT_EQ(move_state().cbezp->cp[1][1], 4.0f);
  EXPECT_EQ(bezp_next(), 2);
  EXPECT_EQ(bezp_get(3), 2);
}

TEST_F(BezierEditTest, EndPointsCannotBeDeletedAndNothingGoesBeforeTheFirst) {
  ASSERT_EQ(selbezpath(0, 0), 0);
  EXPECT_EQ(delbezp(), 2);
  EXPECT_EQ(insbezp(0), 2);
  ASSERT_EQ(bezp_get(2), 0);
  EXPECT_EQ(delbezp(), 2);
  EXPECT_EQ(count(move_state().cambez), 3);
  ASSERT_EQ(bezp_get(1), 0);
  ASSERT_EQ(insbezp(0), 0);
  EXPECT_EQ(count(move_state().cambez), 4);
  EXPECT_EQ(move_state().cbezp->mag, 0.3f);
  ASSERT_EQ(delbezp(), 0);
  EXPECT_EQ(count(move_state().cambez), 3);
  EXPECT_EQ(move_state().cbezp->cp[1][0], 1.0f);  // its successor is current
  EXPECT_EQ(move_state().recalc.needwalk, 1);
}

TEST_F(BezierEditTest, SetbezpntMovesAPointOrRefusesAnIndex) {
  ASSERT_EQ(selbezpath(0, 0), 0);
  ASSERT_EQ(bezp_get(1), 0);
  ASSERT_EQ(selcpntr(1), 0);
  const bezpnt before = *move_state().cbezp;
  EXPECT_EQ(Setbezpnt(0x06, 9.0f), 2);
  EXPECT_EQ(move_state().cbezp->cp, before.cp);
  ASSERT_EQ(Setbezpnt(0x11, 3.0f), 0);
  EXPECT_EQ(move_state().cbezp->cp[1][1], 3.0f);
  EXPECT_NE(move_state().cbezp->cp[0], before.cp[0]);  // the handles follow
  float v = 0.0f;
  ASSERT_EQ(getbezp(10, &v), 0);
  EXPECT_EQ(v, 3.0f);
  EXPECT_EQ(getbezp(6, &v), 2);
  EXPECT_EQ(selcpntr(7), 2);
  move_state().runstate = 7;
  EXPECT_EQ(Setbezpnt(0x01, 1.0f), 10);
}

TEST_F(BezierEditTest, AnglesMagnitudeAndReset) {
  ASSERT_EQ(selbezpath(0, 0), 0);
  EXPECT_EQ(setviewangle(4, 1.0f), 12);
  ASSERT_EQ(setviewangle(2, 0.5f), 0);
  float v = 0.0f;
  ASSERT_EQ(getviewangle(2, &v), 0);
  EXPECT_EQ(v, 0.5f);
  ASSERT_EQ(setbezmag(0.6f), 0);
  ASSERT_EQ(getbezmag(&v), 0);
  EXPECT_EQ(v, 0.6f);
  ASSERT_EQ(resetbezp(), 0);
  EXPECT_EQ(move_state().cbezp->mag, 0.3f);
  EXPECT_EQ(move_state().cbezp->angle[1], 0.0f);
  ASSERT_EQ(markbezp(), 0);
  EXPECT_EQ(move_state().recalc.newbez, 1);
}

TEST_F(BezierEditTest, VelocityCopyNeedsUnlockedProfiles) {
  move_state().trgvelpath = move_state().camvelpath;
  EXPECT_EQ(velcopy(), 12);
  EXPECT_EQ(move_state().trgvelpath, move_state().camvelpath);
  move_state().trgvelpath = nullptr;
  ASSERT_EQ(velcopy(), 0);
  ASSERT_NE(move_state().trgvelpath, nullptr);
  EXPECT_NE(move_state().trgvelpath, move_state().camvelpath);
  EXPECT_EQ(move_state().trgvelpath->mag, 0.7f);
  EXPECT_EQ(move_state().trgvelpath->kind, 2);
}

TEST_F(BezierEditTest, AddRebuildsAPathPointByPoint) {
  bezfree(move_state().upbez);
  move_state().upbez = nullptr;
  ASSERT_EQ(selbezpath(0, 2), 0);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(addbezp(0), 0);
  EXPECT_EQ(count(move_state().upbez), 3);
  EXPECT_EQ(move_state().cbezp->next, nullptr);  // the last one is current
  EXPECT_EQ(move_state().Readjob, 1);
}

}  // namespace
}  // namespace tavix::engine
