// Recording live moves: with g = 2 a segment spans 9 ticks and shares its
// first sample with the segment before; the recorded move replays the
// axis's path; an axis that is its own controller is placed 3 ticks
// earlier; a stop before the end closes the move to 1.0; a learning axis
// that recorded nothing answers 12; a new move frees only the learning
// axes' old recordings.
#include "root/hardware/live_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/rtk/console.h"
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
  void TearDown() override { rtk::set_console_sink({}); }
  // One shooting tick: the clock moves on, axis 0 takes its path, the recorder samples.
  void tick() {
    s.run.r_rtime += kStep;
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

TEST_F(RecorderFixture, AnAxisThatIsItsOwnControllerIsPlacedThreeTicksEarlier) {
  s.axes.axis[0].mimic_controller = 0;
  rec.posrecs_ini(2);
  for (int i = 0; i < 12; ++i) tick();
  ASSERT_EQ(move(0).size(), 1u);
  EXPECT_NEAR(move(0)->end, s.run.r_rtime - 3 * kStep, 1e-6);
  EXPECT_NEAR(move(0)->end - move(0)->start, 9 * kStep, 1e-6);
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
