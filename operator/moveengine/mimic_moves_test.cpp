/*
 * Checks the mimic move operations against moves whose answer is known beforehand: straight ramps,
 * a cubic and seeded random cubics. A test usually lays out a move with make_move, puts a curve
 * into the shared move state, converts it with convertmimic, edits it and reads the chain back
 * through value_at. Structure is checked apart from values, by expect_sound. Run state and mimic
 * states live in the move state and the fixture's host, and must be set before the edit that tests
 * them. The last group starts from hand-built table segments instead, with a learnt pre-roll to
 * join in front.
 */
#include "operator/moveengine/mimic_moves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/mimic_editing.h"
#include "testing/seeded_random.h"

namespace tavix::engine {
namespace {

using root::cseg;
using root::CsegChain;

// A straight fitted curve of axis 1 over the whole move: 10 units a unit of time.
CsegChain ramp(float slope = 10.0f) { return root::cseg_new(0.0f, 1.0f, 0.0f, slope, 0.0f, 0.0f); }

std::vector<std::pair<float, float>> spans(const cseg* s) {
  std::vector<std::pair<float, float>> out;
  for (; s != nullptr; s = s->next) out.emplace_back(s->start, s->end);
  return out;
}

// Joined, inside 0..1, ending exactly at 1.
void expect_sound(const cseg* head, const char* what) {
  SCOPED_TRACE(what);
  // A failed ASSERT leaves only this helper; the calling test carries on with its next statement.
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->prev, nullptr);
  const cseg* s = head;
  for (; s->next != nullptr; s = s->next) {
    // Joins are compared exactly, not within a tolerance: neighbours must hold the very same
    // float, so that no time between 0 and 1 falls into a gap or an overlap.
    EXPECT_EQ(s->end, s->next->start);
    EXPECT_EQ(s->next->prev, s);
    EXPECT_GE(s->start, 0.0f);
    EXPECT_LE(s->end, 1.0f);
  }
  EXPECT_EQ(s->end, 1.0f);
}

double value_at(const cseg* head, float t) { return seg_value(root::cseg_find(head, nullptr, t), t); }

class MimicTest : public JobTest {};

TEST_F(MimicTest, ConversionSamplesEveryFrameInFourPointSegments) {
  make_move({100, 110});  // 10 frames
  move_state().curves.fitted[1] = ramp();
  ASSERT_EQ(convertmimic(0, 1), 0);
  const cseg* m = move_state().curves.mimic[1].get();
  // Three frames make one segment, and the odd frame gets a short segment before the last one: 10
  // frames split as 3 + 3 + 1 + 3, so the joins fall at 0.3, 0.6 and 0.7.
  const std::vector<std::pair<float, float>> want{{0.0f, 0.3f}, {0.3f, 0.6f}, {0.6f, 0.7f}, {0.7f, 1.0f}};
  const auto got = spans(m);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-6);
    EXPECT_NEAR(got[i].second, want[i].second, 1e-6);
  }
  expect_sound(m, "10 frames");
  for (float t : {0.0f, 0.15f, 0.65f, 0.85f, 1.0f}) EXPECT_NEAR(value_at(m, t), 10.0 * t, 1e-4) << t;
  // Once a mimic move, always: a second conversion is refused.
  EXPECT_EQ(convertmimic(0, 1), 30);
  EXPECT_TRUE(host.logged("Z: Axis is already a mimic axis?? 1 \n"));
}

TEST_F(MimicTest, ShortMovesAndRefusals) {
  make_move({0, 2});
  move_state().curves.fitted[2] = ramp(4.0f);
  ASSERT_EQ(convertmimic(0, 2), 0);
  EXPECT_TRUE(host.logged("Z: This is silly - a move that is less than 4 frames long ??\n"));
  expect_sound(move_state().curves.mimic[2].get(), "2 frames");
  EXPECT_NEAR(value_at(move_state().curves.mimic[2].get(), 0.5f), 2.0, 1e-5);
  EXPECT_EQ(convertmimic(0, kAxes), 15);
  EXPECT_EQ(convertmimic(1, 24), 15);
  // Status 30 covers a missing source curve as well as an existing mimic move; the log line tells
  // the two apart.
  EXPECT_EQ(convertmimic(0, 3), 30);  // no fitted curve, no tracking
  EXPECT_TRUE(host.logged("Z: Error cannot convert a NULL move ax 3 \n"));
  move_state().runstate = 4;
  EXPECT_EQ(convertmimic(0, 1), 10);
}

TEST_F(MimicTest, ReverseTwiceGivesBackTheMove) {
  make_move({0, 30});
  // The ends of this curve differ in value, so a reverse that did nothing would already fail the
  // check at time 0.
  move_state().curves.fitted[1] = root::cseg_new(0.0f, 1.0f, 1.0f, 2.0f, -6.0f, 30.0f);
  ASSERT_EQ(convertmimic(0, 1), 0);
  move_state().runstate = 0;  // reversing wants the controller idle
  std::vector<double> before;
  for (int k = 0; k <= 30; ++k) before.push_back(value_at(move_state().curves.mimic[1].get(), k / 30.0f));
  ASSERT_EQ(mimicreverse(0, 1), 0);
  EXPECT_NEAR(value_at(move_state().curves.mimic[1].get(), 0.0f), before.back(), 1e-4);
  ASSERT_EQ(mimicreverse(0, 1), 0);
  for (int k = 0; k <= 30; ++k) EXPECT_NEAR(value_at(move_state().curves.mimic[1].get(), k / 30.0f), before[k], 1e-4) << k;
  EXPECT_EQ(mimicreverse(0, 2), 2);  // no mimic move
  move_state().runstate = 1;
  EXPECT_EQ(mimicreverse(0, 1), 10);
}

TEST_F(MimicTest, OffsetIsWholeCountsAndNeedsTheSaveState) {
  make_move({0, 30});
  move_state().curves.mimic[1] = ramp();
  host.axes[1].display_scale = 0.5f;
  move_state().caxis = 1;
  EXPECT_EQ(mimicoffset(0, 1.3f), 12);  // state 0
  host.mimic[1] = 3;
  // 1.3 display units at a scale of 0.5 are 2.6 counts, and the fraction is cut, not rounded: the
  // ramp's first coefficient goes from 0 to 2.
  ASSERT_EQ(mimicoffset(0, 1.3f), 0);
  EXPECT_EQ(move_state().curves.mimic[1]->coef[0], 2.0f);
  // Cartesian angles go in degrees.
  move_state().caxis = 7;
  host.cart_mimic[7] = 3;
  move_state().curves.cart_mimic[7] = ramp();
  // 90 degrees arrive as pi/2 radians, and the fraction survives: the cut to whole counts applies
  // to the axis offset above, not to this angle.
  ASSERT_EQ(mimicoffset(1, 90.0f), 0);
  EXPECT_NEAR(move_state().curves.cart_mimic[7]->coef[0], 1.5707964f, 1e-6);
}

TEST_F(MimicTest, BumpRaisesOnlyItsZone) {
  make_move({0, 100});
  move_state().curves.fitted[1] = ramp();
  ASSERT_EQ(convertmimic(0, 1), 0);
  cseg* m = move_state().curves.mimic[1].get();
  mimicbump(m, 0.4f, 0.6f, 5.0f);
  for (float t : {0.1f, 0.3f, 0.39f, 0.61f, 0.9f}) EXPECT_NEAR(value_at(m, t), 10.0 * t, 1e-4) << t;
  // The half-sine peaks in the middle of the zone, so at 0.5 the full amplitude of 5 sits on the
  // ramp's own 5.
  EXPECT_NEAR(value_at(m, 0.5f), 10.0 * 0.5 + 5.0, 1e-3);
}

TEST_F(MimicTest, SeededChainsStayJoinedThroughEveryEdit) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  std::uniform_real_distribution<float> coef(-5.0f, 5.0f), zone(0.0f, 1.0f);
  // Starts at 4 because shorter moves take the special case tested in ShortMovesAndRefusals.
  std::uniform_int_distribution<int> frames(4, 120);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // A converted axis is refused with 30 the next time, so every round needs the fixture set up
    // afresh.
    SetUp();
    make_move({0, static_cast<float>(frames(rng))});
    move_state().curves.fitted[1] = root::cseg_new(0.0f, 1.0f, coef(rng), coef(rng), coef(rng), coef(rng));
    ASSERT_EQ(convertmimic(0, 1), 0);
    move_state().runstate = 0;
    // A reference to the engine's own slot, so the smoothed chain moved into it below is what
    // mimicreverse and mimictruncate then work on.
    CsegChain& m = move_state().curves.mimic[1];
    expect_sound(m.get(), "converted");
    float a = zone(rng), b = zone(rng);
    if (a > b) std::swap(a, b);
    CsegChain smooth = mimicsmooth(m.get(), a, b);
    expect_sound(smooth.get(), "smoothed");
    // The temporary chain owns the new segments until the end of the full statement, which keeps
    // the raw pointer valid while expect_sound walks it.
    expect_sound(CsegChain(mimicsmoothend(smooth.get(), a, b)).get(), "smoothed end");
    expect_sound(CsegChain(mimicfit(smooth.get(), 0.0f, 1.0f)).get(), "fitted");
    m = std::move(smooth);
    ASSERT_EQ(mimicreverse(0, 1), 0);
    ASSERT_EQ(mimicreverse(0, 1), 0);
    expect_sound(m.get(), "reversed twice");
    mimicbump(m.get(), a, b, coef(rng));
    expect_sound(m.get(), "bumped");
    host.mimic[1] = 2;
    set_mimic_trunc_fraction(1.0f);
    ASSERT_EQ(mimictruncate(), 0);
    expect_sound(m.get(), "truncated");
    host.mimic[1] = 0;
  }
}

// A learnt pre-roll of four recorded segments (the last holding two of its
// three steps) in front of a 100-frame move at 25 fps, one sample every
// tick: 0.22 s, 5.5 frames, go in front of the move.
class InsertPreroll : public MimicTest {
 protected:
  void SetUp() override {
    MimicTest::SetUp();
    make_move({0, 100});
    move_state().camspeed[0] = 25.0f;
    job_state().record.set_i32(mrec::kMimicGranularity, 0);
    host.mimic[1] = 1;
    CsegChain learnt;
    for (int k = 0; k < 3; ++k) {
      const float a = static_cast<float>(k) / 3.0f;
      learnt.append(root::cseg_table(10 * a, 10 * (a + 1 / 9.0f), 10 * (a + 2 / 9.0f), 10 * (a + 1 / 3.0f), a, 1 / 3.0f));
    }
    // Adding thirds in single precision may miss 1 by rounding, and expect_sound wants exactly 1.
    learnt.tail()->end = 1.0f;
    move_state().curves.mimic[1] = std::move(learnt);
    CsegChain pre;
    for (int k = 0; k < 4; ++k) {
      const float v = -4.0f + static_cast<float>(k);
      // Each segment spans 0.06 s in three steps of 0.02 s. Four segments give 12 steps, less the
      // one the last segment lacks: 11 steps, 0.22 s, or 5.5 frames at 25 fps. Values climb by
      // 0.25 a step from -4, so each segment starts where the previous one's climb leads.
      pre.append(root::cseg_table(v, v + 0.25f, v + 0.5f, v + 0.75f, -0.3f + 0.06f * k, 0.06f));
    }
    move_state().curves.mimic_preroll[1] = std::move(pre);
    host.insert_info = {0.0f, 2.0f, 0.0f, 2.0f, 0.0f, 0.5f};
  }
};

TEST_F(InsertPreroll, ThePrerollGoesInFrontAndTheMoveIsSqueezedBehindIt) {
  // Sampled first, because the insert squeezes this chain in time.
  std::vector<double> before;
  for (int k = 0; k <= 10; ++k) before.push_back(value_at(move_state().curves.mimic[1].get(), k / 10.0f));
  float frames = 0.0f;
  ASSERT_EQ(insmimicdata(&frames), 0);
  EXPECT_NEAR(frames, 5.5f, 1e-4);
  EXPECT_NEAR(nth(1)->time, 105.5f, 1e-4);
  EXPECT_EQ(nth(0)->time, 0.0f);
  // The insert uses up the learnt pre-roll, so it cannot be joined a second time.
  EXPECT_FALSE(move_state().curves.mimic_preroll[1]);
  const cseg* m = move_state().curves.mimic[1].get();
  expect_sound(m, "pre-roll and move");
  // Four pre-roll segments and three of the move; the join adds none.
  EXPECT_EQ(move_state().curves.mimic[1].size(), 7u);
  EXPECT_EQ(m->start, 0.0f);
  // The learnt pre-roll runs from its first recorded value into the move.
  EXPECT_NEAR(value_at(m, 0.0f), -4.0, 1e-4);
  // After the join (where the pre-roll's last value meets the move's first)
  // the move runs as it did, in the later 100 of its 105.5 frames.
  const float ratio = 100.0f / 105.5f;
  for (int k = 1; k <= 10; ++k) {
    // Maps an old time to its place in the longer move, measured back from the end, which stays at
    // 1. For k = 5, 1 - 0.5 * 100 / 105.5 is about 0.526, which is frame 55.5 of 105.5: old frame
    // 50 moved on by 5.5.
    const float t = 1.0f - (1.0f - k / 10.0f) * ratio;
    EXPECT_NEAR(value_at(m, t), before[static_cast<std::size_t>(k)], 1e-3) << k;
  }
  EXPECT_TRUE(host.logged("Z: Preroll of 5 frames inserted \n"));
}

TEST_F(InsertPreroll, ARefusedInsertChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(TestHost&)> set;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"running", [](TestHost&) { move_state().runstate = 5; }, 10},
      {"locked", [](TestHost&) { move_state().movelocked = 1; }, 57},
      {"no camera speed", [](TestHost&) { move_state().camspeed[0] = 0.0f; }, 12},
      {"no values from the controller", [](TestHost& h) { h.insert_status = 13; }, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Has to follow SetUp, which sets the camera speed to 25 and would undo the third case.
    c.set(host);
    const cseg* mimic = move_state().curves.mimic[1].get();
    // No insert reports -1 frames, so finding it afterwards shows that a refusal leaves the output
    // alone.
    float frames = -1.0f;
    EXPECT_EQ(insmimicdata(&frames), c.status);
    EXPECT_EQ(frames, -1.0f);
    EXPECT_EQ(nth(1)->time, 100.0f);
    EXPECT_TRUE(move_state().curves.mimic_preroll[1]);
    // Comparing addresses shows that the chain's head was not replaced, even by one of equal
    // values.
    EXPECT_EQ(move_state().curves.mimic[1].get(), mimic);
  }
}

TEST_F(InsertPreroll, WithoutALearntPrerollOneFrameIsReportedAndNothingMoves) {
  move_state().curves.mimic_preroll[1].reset();
  float frames = 0.0f;
  ASSERT_EQ(insmimicdata(&frames), 0);
  // Nothing to insert counts as success: the status is 0 and the frame count is overwritten with
  // 1, although the move keeps its 100 frames. A caller cannot take the 1 as growth.
  EXPECT_EQ(frames, 1.0f);
  EXPECT_EQ(nth(1)->time, 100.0f);
  EXPECT_TRUE(host.logged("Z: No mimic learning axes to insert 6 try carts \n"));
}

}  // namespace
}  // namespace tavix::engine
