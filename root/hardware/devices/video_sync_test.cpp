// Video sync: the pulse times, frequency and phase, and a synced run's lock
// and loss against a simulated sync source.

#include "root/hardware/devices/video_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "root/core/state/controller_log.h"

namespace tavix::hw {
namespace {

using namespace root::rs;

BoardPacket reply_with(std::array<std::uint32_t, 4> words, std::uint32_t timecode = 0) {
  BoardPacket r;
  r.set_header(BC_VIDEO_SYNC, 0);
  for (int i = 0; i < 4; ++i) r.w[static_cast<std::size_t>(i + 1)] = words[static_cast<std::size_t>(i)];
  r.w[5] = timecode;
  return r;
}

TEST(VideoSyncFigures, MeasurementWordsOfThePreviousTick) {
  struct Case {
    const char* what;
    std::array<std::uint16_t, 4> words;
    int history_index;  // where the first word's time lands
    std::int32_t time;  // 64 us units, tick counter 1
  };
  const Case cases[] = {
      {"a larger second word: 62,600 counts into this tick", {62600, 63000, 63500, 64000}, 3, 625},
      {"a smaller second word: 100 counts", {62600, 100, kUnusedWord, kUnusedWord}, 1, 313},
      {"0xFFFE in the fourth word: 100 counts", {62600, kUnusedWord, kUnusedWord, kUnusedWord}, 0, 313},
  };
  for (const Case& c : cases) {
    root::CoreState s;
    VideoSync v;
    v.measure(s, c.words);
    EXPECT_EQ(v.history(c.history_index), c.time) << c.what;
  }
}

TEST(VideoSyncFigures, PhaseWrapAndTrim) {
  EXPECT_NEAR(wrap_phase(0.7), -0.3, 1e-12);
  EXPECT_NEAR(wrap_phase(-0.7), 0.3, 1e-12);
  EXPECT_NEAR(wrap_phase(0.2), 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(trim_ratio(1.05, 1.0), 1.02);
  EXPECT_DOUBLE_EQ(trim_ratio(0.5, 1.0), 0.98);
  EXPECT_DOUBLE_EQ(trim_ratio(1.01, 1.0), 1.01);
  EXPECT_DOUBLE_EQ(trim_ratio(5.0, 0.0), 1.0);
}

TEST(VideoSyncFigures, SyncWindowAveragesTheFilledEntriesOnly) {
  SyncAverage a;
  EXPECT_DOUBLE_EQ(a.add(25.0, 4), 25.0) << "a fresh window is not pulled toward 0";
  EXPECT_DOUBLE_EQ(a.add(27.0, 4), 26.0);
  (void)a.add(25.0, 4);
  (void)a.add(25.0, 4);
  EXPECT_DOUBLE_EQ(a.add(25.0, 4), 25.5);
}

// A run waiting for sync, then pre-rolling, against a sync source of `hz`
// (0: silent) stepped one tick at a time as the run-state machine would.
class SyncedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root::msgring().reset();
    s.timing.r_ticktime = 0.02f;
    s.rec.move.set_f32(mvd::r_fps, 25.0f);
    s.rec.move.set_f32(mvd::r_movetime, 4.0f);
    s.rec.move.set_f32(mvd::r_stime, 0.0f);
    s.rec.move.set_f32(mvd::r_etime, 1.0f);
    s.rec.camera.ramp_frames = 2;
    s.rec.camera.sync_frames = 3;
    s.plan.sync_mode = 1;
    s.run.r_runstate = R_SYNC;
    s.run.r_preticks = 150;
    s.run.r_timeinc = 0.02;
    s.run.r_rtime = -103.0;
    s.run.r_rtime_base = -103.0f;
    v.stop_move = [] { ++stops; };
    stops = 0;
  }
  // One tick: the board's pulses for it, the exchange (its reply lost on the
  // way when `delivered` is false), the state machine.
  void tick(double hz, bool delivered = true) {
    std::array<std::uint32_t, 4> w{kNoPulse, kUnusedWord, kUnusedWord, kUnusedWord};
    if (hz > 0.0) {
      std::size_t k = 0;
      while (next_ < 62500.0) {
        if (k < 4) w[k++] = static_cast<std::uint32_t>(next_);
        next_ += 3125000.0 / hz;
      }
      next_ -= 62500.0;
    }
    v.take_reply(s, delivered, reply_with(w));
    root::RunStateVars& r = s.run;
    ++r.ncycles;
    if (r.r_runstate == R_SYNC && v.ramp_count() <= 0 && v.sync_count() <= 0) {
      r.r_runstate = R_PRER;
      r.ncycles = 0;
    } else if (r.r_runstate == R_PRER) {
      r.r_rtime += r.r_timeinc;
    }
  }
  root::CoreState s;
  VideoSync v;
  double next_ = 1000.0;
  static inline int stops = 0;
};

TEST_F(SyncedRun, A25HzSourceLocksTheRunAndKeepsItInPhase) {
  for (int i = 0; i < 40; ++i) tick(25.0);
  EXPECT_EQ(s.run.r_runstate, R_PRER);
  EXPECT_TRUE(v.one_shot_done());
  EXPECT_EQ(v.report(), 1);
  EXPECT_EQ(v.sync_state(), 1);
  EXPECT_NEAR(v.frequency(), 25.0, 1e-9);
  // The ticks it took to sync: those of the wait for the ramp and sync frames.
  const std::int32_t took = v.ticks_to_sync();
  EXPECT_GT(took, 0);
  EXPECT_LT(took, 40);
  for (int i = 0; i < 200; ++i) tick(25.0);
  EXPECT_EQ(v.sync_state(), 1) << "stop reason " << s.run.stop_reason;
  EXPECT_EQ(v.report(), 1);
  EXPECT_LT(std::fabs(v.phase()), 0.25);
  EXPECT_NEAR(s.run.r_timeinc, 0.02, 0.0005);
  EXPECT_EQ(v.ticks_to_sync(), took) << "kept from the jump, not counted on";
  // The next synced run starts from none.
  v.request(s);
  EXPECT_EQ(v.ticks_to_sync(), 0);
}

// A reply lost on the link takes the pulses it carried with it: the gap from
// the last pulse seen to the next spans the lost one and is no period of the
// source, so a locked run keeps its lock and its measured frequency.
TEST_F(SyncedRun, ALostReplyKeepsTheLockAndTheFrequency) {
  for (int i = 0; i < 40; ++i) tick(25.0);
  ASSERT_EQ(v.report(), 1);
  for (int loss = 0; loss < 6; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    // One reply lost, then two lost in a row (one of them had a pulse).
    tick(25.0, false);
    if (loss % 2 == 1) tick(25.0, false);
    for (int i = 0; i < 10; ++i) tick(25.0);
    EXPECT_EQ(v.sync_state(), 1) << "stop reason " << s.run.stop_reason;
    EXPECT_EQ(s.run.stop_reason, 0);
    EXPECT_NEAR(v.frequency(), 25.0, 1e-9);
  }
  EXPECT_EQ(v.report(), 1);
}

TEST_F(SyncedRun, OneShotSyncingReleasesSyncAfterTheJump) {
  s.rec.camera.one_shot_syncing = 1;
  for (int i = 0; i < 40; ++i) tick(25.0);
  EXPECT_TRUE(v.one_shot_done());
  EXPECT_EQ(v.report(), 2);
  EXPECT_EQ(v.sync_state(), -1);
}

TEST_F(SyncedRun, ThirtyHertzIsNotSpeedLocked) {
  for (int i = 0; i < 40; ++i) tick(30.0);
  EXPECT_EQ(v.sync_state(), -1);
  EXPECT_EQ(s.run.stop_reason, kStopNotSpeedLocked);
  EXPECT_EQ(v.report(), 0);
}

TEST_F(SyncedRun, SilenceDropsSyncAndStopsARunWaitingForIt) {
  tick(25.0);  // sync is asked for as the run starts waiting
  for (int i = 0; i < 150 && v.sync_state() == 1; ++i) tick(0.0);
  EXPECT_EQ(v.sync_state(), -1);
  EXPECT_EQ(s.run.stop_reason, kStopMissedPulse);
  EXPECT_EQ(stops, 1) << "a run waiting for sync is stopped";
}

}  // namespace
}  // namespace tavix::hw
