#include "operator/moveengine/limit_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "common/axis_types.h"
#include "common/log.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/precalc.h"
#include "testing/seeded_random.h"

namespace tavix::engine {
namespace {

class LimitCheckTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    for (auto& ax : host.axes) {
      ax.max_limit = blank();
      ax.min_limit = blank();
      ax.max_velocity = 1e9f;
      ax.max_acceleration = 1e9f;
      ax.run_factor = 1.0f;
    }
    move_state().runprep.high_speed = 1;  // speeds as the move has them
    move_state().camspeed[0] = 25.0f;
  }

  // A move through the given positions of axis 0 (others stay at 0), fitted
  // with the curve type, fairings off.
  void fit(const std::vector<float>& frames, const std::vector<std::vector<float>>& pos, int curvetype) {
    MoveState& m = move_state();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(addwayp(), 0);
      wayp* w = m.cwayp;
      w->time = frames[i];
      for (int a = 0; a < kAxes; ++a) {
        const auto k = static_cast<std::size_t>(a);
        w->pos[k] = k < pos.size() ? pos[k][i] : 0.0f;
        w->upfair[k] = w->downfair[k] = 0.0f;
        w->fairflag[k] = 0;
      }
    }
    m.jobflags[13] = 1;
    m.jobflags[kFlagCurveType] = static_cast<std::int16_t>(curvetype);
    m.movedur = (frames.back() - frames.front()) / 25.0f;
    m.recalc.needmove = 1;
    ASSERT_EQ(precalc(), 0) << "curve type " << curvetype;
  }

  static const AxisLimits& axis(int a) { return move_state().runprep.axes[static_cast<std::size_t>(a)]; }
};

TEST(LimitSteps, FollowTheMoveLengthBelow300Frames) {
  struct Case {
    float frames;
    int steps;
  };
  for (const Case c : {Case{299, 598}, Case{300, 300}, Case{5, 20}, Case{10.6f, 21}, Case{1000, 300}, Case{0, 20},
                       Case{-4, 20}}) {
    EXPECT_EQ(limit_steps(c.frames), c.steps) << c.frames;
  }
}

TEST_F(LimitCheckTest, AZeroLengthRunChecksNothing) {
  fit({0, 100}, {{0, 500}}, kCurveSplines);
  move_state().runprep.axes[0].flags[kFlagAboveMax] = 1;
  job_state().movestart = job_state().moveend = 0.5f;
  EXPECT_EQ(limitscheck(0), 0);
  EXPECT_EQ(axis(0).flags[kFlagAboveMax], 1);
  EXPECT_TRUE(move_state().runprep.checked.empty());
}

TEST_F(LimitCheckTest, PositionLimitsFlagOnlyWhatIsSetAndBroken) {
  fit({0, 50, 100}, {{0, 500, -200}, {10, 20, 30}}, kCurveLinears);
  host.axes[0].max_limit = 400.0f;    // broken
  host.axes[0].min_limit = -100.0f;   // broken
  host.axes[1].min_limit = 0.0f;      // kept; its Maximum Limit is blank
  EXPECT_EQ(limitscheck(1), 18);
  EXPECT_EQ(axis(0).flags[kFlagAboveMax], 1);
  EXPECT_EQ(axis(0).flags[kFlagBelowMin], 1);
  EXPECT_NEAR(axis(0).ext.maxpos, 500.0f, 1.0f);
  EXPECT_NEAR(axis(0).ext.maxpos_t, 0.5f, 0.01f);
  EXPECT_NEAR(axis(0).ext.minpos, -200.0f, 1.0f);
  EXPECT_EQ(axis(1).flags, (std::array<std::int16_t, kLimitFlags>{}));
  EXPECT_EQ(move_state().runprep.any_position_flag, 1);
  // A failed check leaves no checked range.
  EXPECT_TRUE(move_state().runprep.checked.empty());
  EXPECT_EQ(ischecked(), 0);
}

TEST_F(LimitCheckTest, InactiveAxisHoldsItsPlaceAndIsNeverFlagged) {
  fit({0, 100}, {{0, 1000}}, kCurveLinears);
  job.positions[0] = 40.0f;
  move_state().axis_inactive[0] = 2;  // any non-zero mark de-activates
  host.axes[0].max_limit = 10.0f;
  host.axes[0].max_velocity = 0.001f;
  EXPECT_EQ(limitscheck(0), 0);
  EXPECT_EQ(axis(0).ext.maxvel, 0.0f);
  EXPECT_EQ(axis(0).ext.minacc, 0.0f);
  EXPECT_EQ(axis(0).ext.maxpos, 40.0f);
  EXPECT_EQ(axis(0).flags, (std::array<std::int16_t, kLimitFlags>{}));
}

TEST_F(LimitCheckTest, SpeedLimitsUseRunFactorAndSlowRunsCountSixTimes) {
  // 100000 units over 4 s, straight: 25000 units/s (whole units make the
  // sampled speed a little noisy).
  fit({0, 100}, {{0, 100000}}, kCurveLinears);
  host.axes[0].max_velocity = 30000.0f;
  host.axes[0].run_factor = 1.0f;
  EXPECT_EQ(limitscheck(0), 0);
  EXPECT_NEAR(axis(0).ext.maxvel, 25000.0f, 50.0f);
  EXPECT_NEAR(axis(0).ratio, 25000.0f / 30000.0f, 0.01f);
  EXPECT_EQ(ischecked(), 1);

  host.axes[0].run_factor = 0.5f;
  EXPECT_EQ(limitscheck(0), 18);
  EXPECT_EQ(axis(0).flags[kFlagOverSpeed], 1);
  EXPECT_EQ(axis(0).flags[kFlagReverseSpeed], 0);

  // With job flag 8 the excess is flagged but does not fail, and the
  // range is not remembered as checked.
  freechecked();
  move_state().jobflags[8] = 1;
  EXPECT_EQ(limitscheck(0), 0);
  EXPECT_EQ(axis(0).flags[kFlagOverSpeed], 1);
  EXPECT_EQ(ischecked(), 0);

  move_state().jobflags[8] = 0;
  host.axes[0].run_factor = 1.0f;
  move_state().runprep.high_speed = 0;
  EXPECT_EQ(limitscheck(0), 18);
  EXPECT_NEAR(axis(0).ext.maxvel, 150000.0f, 300.0f);
}

TEST_F(LimitCheckTest, CheckedRangesCoverSubRanges) {
  ASSERT_EQ(addchecked(0.2f, 0.8f), 0);
  struct Case {
    float start, end;
    int inside;
  };
  for (const Case c : {Case{0.2f, 0.8f, 1}, Case{0.3f, 0.5f, 1}, Case{0.1f, 0.5f, 0}, Case{0.5f, 0.9f, 0}}) {
    job_state().movestart = c.start;
    job_state().moveend = c.end;
    EXPECT_EQ(ischecked(), c.inside) << c.start << ".." << c.end;
  }
  freechecked();
  job_state().movestart = 0.3f;
  EXPECT_EQ(ischecked(), 0);
}

// A quartic through 0, 10, 20 at frames 0, 1 and 1000 swings far out
// between its waypoints: the check must see it there.
TEST_F(LimitCheckTest, SwingBetweenWaypointsIsRefused) {
  fit({0, 1, 1000}, {{0, 10, 20}}, kCurveQuartics);
  host.axes[0].max_limit = 100.0f;
  host.axes[0].min_limit = -100.0f;
  EXPECT_EQ(limitscheck(1), 18);
  const float swing = std::max(std::fabs(axis(0).ext.maxpos), std::fabs(axis(0).ext.minpos));
  EXPECT_GT(swing, 100000.0f);
  EXPECT_TRUE(axis(0).flags[kFlagAboveMax] != 0 || axis(0).flags[kFlagBelowMin] != 0);
}

// A quick step between two waypoints three frames apart in a 1,200-frame
// move: the even samples (every four frames) straddle it and see a third of
// its speed; the check still finds the step's full speed.
TEST_F(LimitCheckTest, BurstOfSpeedBetweenCloseWaypointsIsFlagged) {
  fit({0, 600, 603, 1200}, {{0, 0, 3000, 3000}}, kCurveLinears);
  host.axes[0].max_velocity = 20000.0f;  // the step runs at 25000 units/s
  EXPECT_EQ(limitscheck(0), 18);
  EXPECT_EQ(axis(0).flags[kFlagOverSpeed], 1);
  EXPECT_NEAR(axis(0).ext.maxvel, 25000.0f, 10.0f);
  EXPECT_GE(axis(0).ext.maxvel_t, 0.5f);
  EXPECT_LT(axis(0).ext.maxvel_t, 0.503f);
}

// Seeded random moves on every curve type: the true extremes come from a
// dense walk over the same positions (and the curve's own speed); a limit a
// little inside them must be flagged, one a little outside must not.
TEST_F(LimitCheckTest, RandomMovesAreFlaggedExactlyWhenTheyLeaveALimit) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  std::uniform_int_distribution<int> count(3, 7);
  std::uniform_real_distribution<float> gap(5.0f, 150.0f);
  std::uniform_real_distribution<float> place(-5000.0f, 5000.0f);
  for (int curvetype = 0; curvetype < kCurveTypeCount; ++curvetype) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("curve type " + std::to_string(curvetype) + " round " + std::to_string(round));
      reset_move_state(kAxes);
      set_engine_host(&host);
      reset_job_state();
      set_job_host(&job);
      move_state().runprep.high_speed = 1;
      std::vector<float> frames{0.0f};
      const int n = curvetype == kCurveRamps ? 4 : count(rng);  // a ramp move has four keys
      for (int i = 1; i < n; ++i) frames.push_back(std::round(frames.back() + gap(rng)));
      std::vector<std::vector<float>> pos(2);
      for (auto& p : pos) {
        for (int i = 0; i < n; ++i) p.push_back(std::round(place(rng)));
      }
      fit(frames, pos, curvetype);
      if (HasFatalFailure()) return;

      for (int a = 0; a < 2; ++a) {
        float hi = -1e30f, lo = 1e30f;
        for (int k = 0; k <= 20000; ++k) {
          const float p = axispos(a, static_cast<float>(k) / 20000.0f);
          hi = std::max(hi, p);
          lo = std::min(lo, p);
        }
        const float margin = std::max(2.0f, 0.02f * (hi - lo));
        struct Case {
          float max_limit, min_limit;
          bool flagged;
        };
        for (const Case c : {Case{hi + margin, lo - margin, false}, Case{hi - margin, blank(), true},
                             Case{blank(), lo + margin, true}}) {
          auto& rec = host.axes[static_cast<std::size_t>(a)];
          rec.max_limit = c.max_limit;
          rec.min_limit = c.min_limit;
          freechecked();
          const std::uint16_t s = limitscheck(1);
          EXPECT_EQ(s, c.flagged ? 18 : 0) << "axis " << a << " range " << lo << ".." << hi;
          const bool flag = axis(a).flags[kFlagAboveMax] != 0 || axis(a).flags[kFlagBelowMin] != 0;
          EXPECT_EQ(flag, c.flagged) << "axis " << a;
          rec.max_limit = rec.min_limit = blank();
        }

        // Speed: the curve's own fastest point, a tenth either side.
        const root::cseg* chain = move_state().curves.fitted[static_cast<std::size_t>(a)].get();
        float vmax = 0.0f;
        double before = root::cseg_eval(root::cseg_find(chain, nullptr, 0.0f), 0.0);
        for (int k = 1; k <= 20000; ++k) {
          const float t = static_cast<float>(k) / 20000.0f;
          const double p = root::cseg_eval(root::cseg_find(chain, nullptr, t), t);
          vmax = std::max(vmax, static_cast<float>(std::fabs(p - before) * 20000.0 / move_state().movedur));
          before = p;
        }
        // Positions are whole units: a sampled speed may be off by up to four
        // units over the sample spacing (the one-sided differences at the ends).
        const float spacing = move_state().movedur / static_cast<float>(limit_steps(frames.back()));
        const float noise = 4.0f / spacing;
        auto& rec = host.axes[static_cast<std::size_t>(a)];
        for (const bool over : {false, true}) {
          rec.max_velocity = over ? 0.9f * vmax - noise : 1.1f * vmax + noise;
          if (!(rec.max_velocity > 0.0f)) continue;
          freechecked();
          (void)limitscheck(0);
          const bool flag = axis(a).flags[kFlagOverSpeed] != 0 || axis(a).flags[kFlagReverseSpeed] != 0;
          EXPECT_EQ(flag, over) << "axis " << a << " fastest " << vmax << " sampled " << axis(a).ext.maxvel << " "
                                << axis(a).ext.minvel;
        }
        rec.max_velocity = 1e9f;
      }
    }
  }
}

TEST_F(LimitCheckTest, RollCheckFlagsPreAndPostRollBeyondTheSoftLimits) {
  fit({0, 100}, {{0, 100}}, kCurveLinears);
  host.axes[0].max_limit = 150.0f;
  host.axes[0].min_limit = -20.0f;
  MoveCurves& c = move_state().curves;
  // Pre-roll from -50 at -1 s up to 0 at 0 s; post-roll from 100 up to 180 over 1 s.
  c.preroll[0] = root::cseg_new(-1.0f, 1.0f, -50.0f, 50.0f, 0.0f, 0.0f);
  c.postroll[0] = root::cseg_new(0.0f, 1.0f, 100.0f, 80.0f, 0.0f, 0.0f);
  job_state().record.set_i32(mrec::kPreTicks, 50);
  job_state().record.set_i32(mrec::kPostTicks, 0);

  struct Sink : LogSink {
    void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
  } sink;
  LogSink* before = set_log_sink(&sink);
  EXPECT_EQ(rollcheck(0), 0);
  EXPECT_EQ(rollcheck(1), 0);
  set_log_sink(before);
  EXPECT_EQ(axis(0).roll_flags[kPreBelow], 1);
  EXPECT_EQ(axis(0).roll_flags[kPreAbove], 0);
  EXPECT_LT(axis(0).pre_min, -40.0f);
  // A post-roll of no length: nothing beyond the run end.
  EXPECT_EQ(axis(0).roll_flags[kPostAbove], 0);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].rfind("Z: Preroll exceeds min posn ax 0 by ", 0), 0u) << sink.lines[0];

  // One second of post-roll whose sample count was not reported: sampled all the same.
  job_state().record.set_f32(mrec::kPostTimeout, 1.0f);
  sink.lines.clear();
  set_log_sink(&sink);
  EXPECT_EQ(rollcheck(1), 0);
  set_log_sink(before);
  EXPECT_EQ(axis(0).roll_flags[kPostAbove], 1);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].rfind("Z: Pstroll exceeds max posn ax 0 by ", 0), 0u) << sink.lines[0];
}

TEST_F(LimitCheckTest, SpeedFactorSlowsTheCameraToTheFastestAxisLimit) {
  fit({0, 100}, {{0, 100000}}, kCurveLinears);  // 25000 units/s
  host.axes[0].max_velocity = 12500.0f;           // half as fast as the move
  float t = 0.5f;
  EXPECT_EQ(speedfactor(0, &t), 0);
  EXPECT_NEAR(t, 12.5f, 0.2f);
  // No axis taking part: the camera speed as it is.
  for (auto& ax : host.axes) ax.type = kTypeCamera;
  t = 0.5f;
  EXPECT_EQ(speedfactor(0, &t), 0);
  EXPECT_EQ(t, 25.0f);
}

}  // namespace
}  // namespace tavix::engine
