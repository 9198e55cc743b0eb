// Recording live moves: with g = 2 a segment spans 9 ticks and shares its
// first sample with the segment before; the recorded move replays the
// axis's path; an axis that is its own controller is placed 3 ticks
// earlier; a stop before the end closes the move to 1.0; a learning axis
// that recorded nothing answers 12 once the others are closed; a new move
// frees only the learning axes' old recordings. The pre-roll keeps raw
// samples, joined to the shoot by its first sample; Cartesian values in
// mimic learn record their live values and carry on to 1.0 at a stop.
#include "root/hardware/live/live_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/rtk/console.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/state/controller_log.h"
#include "root/curves/cseg.h"

namespace tavix::hw {
namespace {

using namespace root::rs;  // NOLINT

constexpr double kStep = 0.001;  // move clock per tick

// The axis's path while it is driven live: a cubic in move time, counts.
std::int32_t path(double t) { return static_cast<std::int32_t>(std::lround(1000.0 * t + 4e5 * t * t - 2e6 * t * t * t)); }

class RecorderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    s.reset();
    s.start_system(2, 1);
    for (Axisdata& a : s.axes.axis) a.mimic_controller = -1;
    s.axes.mimic_state[0] = 1;
    rtk::set_console_sink([this](std::string_view t) { console += t; });
    s.run.r_runstate = R_RUNN;
    s.run.r_timeinc = kStep;
    s.run.r_rtime = 0.0;
  }
  void TearDown() override {
    rtk::set_console_sink({});
    root::curve_store().reset();
  }
  // One tick: the clock moves on, axis 0 takes its path, the recorder samples.
  void tick() {
    s.run.r_rtime += kStep;
    ++s.timing.total_ticks;
    s.axes.rotate();
    s.axes.cmd(0) = path(s.run.r_rtime);
    rec.recordaxes();
  }
  const root::CsegChain& move(int a) { return s.eval.curves.recorded[static_cast<std::size_t>(a)]; }

  root::CoreState s;
  LiveRecorder rec{s};
  std::string console;
};

TEST_F(RecorderFixture, SegmentsSpanNineTicksShareASampleAndReplayThePath) {
  rec.posrecs_ini(2);
  for (int i = 0; i < 9; ++i) tick();
  EXPECT_FALSE(move(0)) << "the first sample is taken on the third tick: no segment yet";
  for (int i = 0; i < 3; ++i) tick();
  ASSERT_EQ(move(0).size(), 1u);
  const root::cseg* first = move(0).get();
  EXPECT_NEAR(first->end - first->start, 9 * kStep, 1e-6);
  EXPECT_NEAR(first->end, s.run.r_rtime, 1e-6);
  for (int i = 0; i < 9; ++i) tick();
  ASSERT_EQ(move(0).size(), 2u);
  const root::cseg* second = first->next;
  EXPECT_FLOAT_EQ(second->start, first->end) << "the next segment starts where this one ends";
  EXPECT_NEAR(root::cseg_eval(second, second->start), root::cseg_eval(first, first->end), 0.5)
      << "one sample shared";
  for (int i = 0; i < 90; ++i) tick();
  // The recorded move replays the path within a count wherever it was recorded.
  for (double t = move(0)->start; t <= move(0).tail()->end; t += kStep / 2) {
    const root::cseg* seg = root::cseg_find(move(0).get(), nullptr, static_cast<float>(t));
    ASSERT_NE(seg, nullptr) << t;
    EXPECT_NEAR(root::cseg_eval(seg, t), 1000.0 * t + 4e5 * t * t - 2e6 * t * t * t, 1.0) << t;
  }
  EXPECT_FALSE(move(1)) << "an axis not in mimic learn records nothing";

  // An early stop closes the move to the end of the move.
  tick();
  ASSERT_EQ(rec.mimlearn_stopaxes(), 0);
  EXPECT_EQ(move(0).tail()->end, 1.0f);
}

// The host's granularity is the recording's: a segment spans 3(g + 1)
// ticks for any g the move record gives, only bounded at its ends.
TEST_F(RecorderFixture, TheMoveRecordsGranularitySetsTheSegmentSpan) {
  struct Case {
    int given, spans;  // spans: ticks per segment
  };
  for (const Case& k : {Case{0, 3}, Case{2, 9}, Case{3, 12}, Case{5, 18}, Case{-4, 3}}) {
    SCOPED_TRACE(k.given);
    s.eval.curves.recorded[0].reset();
    s.run.r_rtime = 0.0;
    rec.posrecs_ini(k.given);
    for (int i = 0; i < 4 * k.spans; ++i) tick();
    ASSERT_GE(move(0).size(), 2u);
    const root::cseg* second = move(0)->next;
    EXPECT_NEAR(second->end - second->start, k.spans * kStep, 1e-6);
  }
  EXPECT_EQ(bounded_granularity(1 << 30), kMaxMimicGranularity);
}

TEST_F(RecorderFixture, AnAxisThatIsItsOwnControllerIsPlacedThreeTicksEarlier) {
  s.axes.axis[0].mimic_controller = 0;
  rec.posrecs_ini(2);
  for (int i = 0; i < 12; ++i) tick();
  ASSERT_EQ(move(0).size(), 1u);
  EXPECT_NEAR(move(0)->end, s.run.r_rtime - 3 * kStep, 1e-6);
  EXPECT_NEAR(move(0)->end - move(0)->start, 9 * kStep, 1e-6);
}

TEST_F(RecorderFixture, APrerollKeepsRawSamplesJoinedToTheShootByItsFirstSample) {
  rec.posrecs_ini(2);
  s.run.r_runstate = R_PRER;
  s.run.r_rtime = -0.02;
  std::vector<std::int32_t> taken;
  for (int i = 0; i < 14; ++i) {
    tick();
    if (i % 3 == 0) taken.push_back(s.axes.cmd(0));  // the first on the first tick, then every third
  }
  const root::CsegChain& pre = root::curve_store().axis_mimic_preroll[0];
  ASSERT_EQ(pre.size(), 1u) << "samples 0..3 make one record; 4 pending";
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(pre->coef[k], static_cast<float>(taken[k])) << k;
  EXPECT_NEAR(pre->end - pre->start, 9 * kStep, 1e-6);
  EXPECT_FALSE(move(0)) << "nothing goes into the move while pre-rolling";

  // The shoot's first sample closes the pre-roll: the pending sample placed
  // last, after the record's own last three.
  s.run.r_runstate = R_RUNN;
  for (int i = 0; i < 3; ++i) tick();
  ASSERT_EQ(pre.size(), 2u);
  const root::cseg* join = pre->next;
  EXPECT_EQ(join->start, pre->end);
  EXPECT_NEAR(join->end, s.run.r_rtime, 1e-6);
  EXPECT_EQ(join->coef[0], pre->coef[1]);
  EXPECT_EQ(join->coef[2], pre->coef[3]);
  EXPECT_EQ(join->coef[3], static_cast<float>(taken[4]));
  for (int i = 0; i < 30; ++i) tick();
  EXPECT_EQ(pre.size(), 2u) << "the shoot adds nothing more to the pre-roll";
  EXPECT_GE(move(0).size(), 3u);

  // The next move starts its pre-roll afresh.
  rec.posrecs_ini(2);
  EXPECT_FALSE(pre);
}

TEST_F(RecorderFixture, LearningCartesianValuesRecordTheirLiveValuesAndCarryOnToTheEnd) {
  constexpr int kCart = 6;
  s.axes.cart_mimic_state[kCart] = 1;
  s.axes.cart_mimic_state[kCart + 1] = 1;
  rec.cartposrecs_ini(2);
  const auto pan = [](double t) { return static_cast<float>(0.5 * t + 3.0 * t * t); };
  const auto carts = [&](int n) {
    for (int i = 0; i < n; ++i) {
      s.run.r_rtime += kStep;
      ++s.timing.total_ticks;
      s.axes.cart_values[kCart] = pan(s.run.r_rtime);
      rec.recordcarts();
    }
  };
  carts(10);
  const root::CsegChain& m = root::curve_store().cart_mimic[kCart];
  ASSERT_EQ(m.size(), 1u) << "first sample on the first tick, the fourth nine ticks on";
  EXPECT_EQ(m->start, 0.0f) << "an empty move starts at 0";
  carts(300);
  for (const root::cseg* c = m.get(); c != nullptr; c = c->next) {
    const double mid = (c->start + c->end) / 2;
    if (c->start > 0.0f) {
      EXPECT_NEAR(root::cseg_eval(c, mid), pan(mid), 1e-4) << mid;
    }
  }
  // Stopped early: the last segment ends now and a last one carries the
  // value on at its velocity to the end of the move.
  const double now = s.run.r_rtime;
  EXPECT_EQ(rec.mimlearn_stopcarts(), 0);
  const root::cseg* end = m.tail();
  EXPECT_NEAR(end->start, now, 1e-6);
  EXPECT_EQ(end->end, 1.0f);
  EXPECT_NEAR(end->coef[0], pan(now), 1e-5);
  EXPECT_NEAR(end->coef[1], 0.5 + 6.0 * now, 0.02);
  EXPECT_EQ(end->prev->end, static_cast<float>(now));
  EXPECT_TRUE(root::curve_store().cart_mimic[kCart + 1]) << "a still value records too";

  // A value in learn without a segment answers 12; the others are still closed.
  s.axes.cart_mimic_state[kCart + 2] = 2;
  rec.cartposrecs_ini(2);
  carts(12);
  root::curve_store().cart_mimic[kCart + 2].reset();  // as the host's replacement would
  rec.forget_cart(kCart + 2);
  s.run.r_rtime = 1.0;
  EXPECT_EQ(rec.mimlearn_stopcarts(), 12);
  EXPECT_NE(console.find("Z: No mimic CSEGs for a learn cart 8"), std::string::npos) << console;
  EXPECT_EQ(m.tail()->end, 1.0f) << "at the move's end the last segment ends at 1.0";
}

TEST_F(RecorderFixture, ANewMoveFreesTheLearningAxesRecordingsAndAnEmptyOneAnswersTwelve) {
  s.eval.curves.recorded[0] = root::cseg_new(0, 1, 5, 0, 0, 0);
  s.eval.curves.recorded[1] = root::cseg_new(0, 1, 7, 0, 0, 0);
  rec.posrecs_ini(2);
  EXPECT_FALSE(move(0)) << "the learning axis's old recording is replaced";
  ASSERT_TRUE(move(1)) << "an axis not learning keeps its recording";
  tick();
  EXPECT_EQ(rec.mimlearn_stopaxes(), 12);
  EXPECT_NE(console.find("Z: No mimic CSEGs for a learn axis I:0"), std::string::npos) << console;

  // Axis 0 recorded, axis 1's recording went: 12, and axis 0 is closed all the same.
  s.axes.mimic_state[1] = 1;
  rec.posrecs_ini(2);
  for (int i = 0; i < 12; ++i) tick();
  s.eval.curves.recorded[1].reset();
  s.timing.total_ticks += 5;  // the host's change came between ticks
  EXPECT_EQ(rec.mimlearn_stopaxes(), 12);
  EXPECT_EQ(move(0).tail()->end, 1.0f);
  s.axes.mimic_state[1] = 0;
  // A recorded move of a playing axis that starts late is redrawn from 0.
  s.axes.mimic_state[0] = 0;
  rec.posrecs_ini(2);
  s.eval.curves.recorded[1] = root::cseg_new(0.2f, 0.4f, 7, 10, 0, 0);
  EXPECT_EQ(rec.mimlearn_stopaxes(), 0);
  EXPECT_EQ(move(1)->start, 0.0f);
  EXPECT_NEAR(root::cseg_eval(move(1).get(), 0.3), 8.0, 1e-4) << "through the old segment's own values";
}

}  // namespace
}  // namespace tavix::hw
