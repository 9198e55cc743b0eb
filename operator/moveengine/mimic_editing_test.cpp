#include "operator/moveengine/mimic_editing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/mimic_moves.h"

namespace tavix::engine {
namespace {

using root::cseg;
using root::CsegChain;

class MimicEditTest : public JobTest {
 protected:
  // Axis 1 learnt a mimic move of three quintic segments over 0..1.
  void learnt(int axis = 1) {
    CsegChain c = root::cseg_new(0.0f, 0.25f, 1.0f, 2.0f, 4.0f, 6.0f);
    c->coef[4] = 8.0f;
    c->coef[5] = 10.0f;
    c.append(root::cseg_new(0.25f, 0.5f, 3.0f, 1.0f, 0.0f, 0.0f));
    c.append(root::cseg_new(0.75f, 0.25f, 3.5f, 0.0f, 0.0f, 0.0f));
    c.tail()->end = 1.0f;
    move_state().curves.mimic[static_cast<std::size_t>(axis)] = std::move(c);
    host.mimic[static_cast<std::size_t>(axis)] = 2;
  }
};

TEST_F(MimicEditTest, TruncatingAtAFractionStretchesTheMimicMove) {
  make_move({0, 50, 100});
  learnt();
  std::vector<cseg> before;
  for (const cseg* s = move_state().curves.mimic[1].get(); s != nullptr; s = s->next) before.push_back(*s);
  set_mimic_trunc_fraction(0.5f);
  ASSERT_EQ(mimictruncate(), 0);
  EXPECT_TRUE(host.logged("Z: Move is OK to truncate\n"));
  std::size_t i = 0;
  for (const cseg* s = move_state().curves.mimic[1].get(); s != nullptr; s = s->next, ++i) {
    EXPECT_EQ(s->start, before[i].start * 2.0f);
    if (s->next != nullptr) {
      EXPECT_EQ(s->end, before[i].end * 2.0f);
    }
    for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(s->coef[j], before[i].coef[j] * std::pow(0.5f, static_cast<float>(j)));
  }
  EXPECT_EQ(move_state().curves.mimic[1].tail()->end, 1.0f);
  EXPECT_EQ(move_state().lastwayp->time, 50.0f);
  EXPECT_EQ(move_state().recalc.needmove, 1);
}

TEST_F(MimicEditTest, AStopThatCannotBeTruncatedStopsTheMimicMovesInstead) {
  for (const float fraction : {0.2f, 0.0f}) {  // before the last waypoint's predecessor; nothing recorded
    SCOPED_TRACE(fraction);
    SetUp();
    make_move({0, 50, 100});
    learnt();
    host.axes[1].max_acceleration = 100.0f;
    host.axes[1].postroll_factor = 1.0f;
    set_mimic_trunc_fraction(fraction);
    EXPECT_EQ(mimictruncate(), 18);
    EXPECT_EQ(move_state().lastwayp->time, 100.0f);
    // The last segment now brakes from the end of the one before it.
    const cseg* last = move_state().curves.mimic[1].tail();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->end, 1.0f);
    EXPECT_EQ(last->prev->start, 0.75f);  // the braking segment starts where the old last one did
  }
}

TEST_F(MimicEditTest, AStillMovingAxisRefusesTheTruncation) {
  make_move({0, 50, 100});
  learnt();
  move_state().curves.fitted[3] = root::cseg_new(0.0f, 1.0f, 0.0f, 5.0f, 0.0f, 0.0f);
  set_mimic_trunc_fraction(0.75f);
  EXPECT_EQ(mimictruncate(), 18);
  EXPECT_TRUE(host.logged("Z: Axis 3 had a vel or acc - ie it was still moving\n"));
  move_state().runstate = 5;
  EXPECT_EQ(mimictruncate(), 10);
}

TEST_F(MimicEditTest, StopOnOneSegmentStartsFromThatSegment) {
  make_move({0, 100});
  move_state().curves.mimic[1] = root::cseg_new(0.0f, 1.0f, 2.0f, 4.0f, 0.0f, 0.0f);
  host.mimic[1] = 3;
  host.axes[1].max_acceleration = 2.0f;
  host.axes[1].postroll_factor = 1.0f;
  move_state().movedur = 4.0f;
  ASSERT_EQ(mimicstop(), 0);
  const cseg* s = move_state().curves.mimic[1].get();
  ASSERT_NE(s, nullptr);
  // v' = 4 / 4 s = 1 a second, b = 2: T = 2 s, stop at 2 + 1 = 3 after half the move.
  EXPECT_EQ(s->start, 0.0f);
  EXPECT_FLOAT_EQ(s->end, 0.5f);
  EXPECT_NEAR(seg_value(s, 0.5f), 3.0, 1e-5);
  ASSERT_NE(s->next, nullptr);
  EXPECT_EQ(s->next->end, 1.0f);
  EXPECT_NEAR(seg_value(s->next, 0.9f), 3.0, 1e-6);
}

TEST_F(MimicEditTest, SmoothingEntries) {
  make_move({0, 30});
  move_state().caxis = 1;
  EXPECT_EQ(supersmooth(0x10), 12);
  EXPECT_TRUE(host.logged("Z:\tError no curve to smooth axis 1\n"));
  learnt();
  move_state().curves.mimic_smooth[1] = root::cseg_new(0.0f, 1.0f, 7.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_EQ(setsmoothing(0, -0.5f), 0);  // used as 0
  ASSERT_EQ(setsmoothing(1, 1.0f), 0);
  ASSERT_EQ(supersmooth(0), 0);
  EXPECT_FALSE(move_state().curves.mimic_smooth[1]);
  ASSERT_TRUE(move_state().curves.mimic[1]);
  EXPECT_NEAR(seg_value(move_state().curves.mimic[1].get(), 0.0f), 7.0, 1e-5);  // from the smoothed copy
  ASSERT_EQ(supersmooth(0x10), 0);
  EXPECT_TRUE(host.logged("Z:\tSuper smooth Axis\t1\n"));
  EXPECT_EQ(setsmoothing(4, 0.0f), 30);
  EXPECT_TRUE(host.logged("Z: Illegal param for smoothing - 4\n"));
  move_state().movelocked = 1;
  EXPECT_EQ(setsmoothing(0, 0.0f), 57);
}

TEST_F(MimicEditTest, BumpEditThroughMimicEdit) {
  make_move({100, 200});
  ASSERT_EQ(mimicedit(4, 2.0f), 0);
  ASSERT_EQ(mimicedit(5, 0.0f), 0);  // axis 2 has no curve: logged, nothing done
  EXPECT_TRUE(host.logged("Z:\tError no curve to edit axis\t2\n"));
  move_state().curves.fitted[2] = root::cseg_new(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_EQ(convertmimic(0, 2), 0);  // a segment every three frames
  host.axes[2].display_scale = 0.5f;
  ASSERT_EQ(mimicedit(0, 140.0f), 0);
  ASSERT_EQ(mimicedit(1, 160.0f), 0);
  ASSERT_EQ(mimicedit(2, 3.0f), 0);
  ASSERT_EQ(mimicedit(5, 0.0f), 0);
  const cseg* mid = root::cseg_find(move_state().curves.mimic[2].get(), nullptr, 0.5f);
  EXPECT_NEAR(seg_value(mid, 0.5f), 6.0, 1e-4);  // 3 display units
  EXPECT_EQ(mimicedit(6, 0.0f), 30);
}

TEST_F(MimicEditTest, SegmentsAreReadAndWrittenOneByOne) {
  learnt();
  EXPECT_EQ(selmimcurve(3), 2);
  ASSERT_EQ(selmimcurve(1), 0);
  float v = 0.0f;
  ASSERT_EQ(getmimseg(2, &v), 0);
  EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(move_state().valkind, 0x80);
  EXPECT_EQ(getmimseg(8, &v), 8);
  EXPECT_EQ(nextmimseg(0x101), 15);
  ASSERT_EQ(nextmimseg(1), 0);
  ASSERT_EQ(getmimseg(0, &v), 0);
  EXPECT_EQ(v, 0.25f);
  ASSERT_EQ(nextmimseg(1), 0);
  EXPECT_EQ(nextmimseg(1), 2);
  // A curve written segment by segment onto Cartesian value 5.
  ASSERT_EQ(setmimseg(0, 0.0f), 0);
  ASSERT_EQ(setmimseg(1, 1.0f), 0);
  ASSERT_EQ(setmimseg(2, 9.0f), 0);
  ASSERT_EQ(addmimseg(0x105), 0);
  ASSERT_TRUE(move_state().curves.cart_mimic[5]);
  EXPECT_EQ(move_state().curves.cart_mimic[5]->coef[0], 9.0f);
  EXPECT_EQ(move_state().curves.cart_mimic[5]->table, 0);
  EXPECT_EQ(addmimseg(0x118), 15);
  EXPECT_EQ(addmimseg(kAxes), 15);
}

}  // namespace
}  // namespace tavix::engine
