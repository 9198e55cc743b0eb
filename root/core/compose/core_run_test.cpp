// A whole run through the controller core in one process: engage, a move
// planned from its curves, ready, go to the start, pre-roll, shoot and
// post-roll to a stop; and a stop sent while shooting. Every tick's demands
// are recorded and checked against the curves and the axes' acceleration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/core/testing/core_run_test_support.h"

namespace tavix::root {
namespace {

using namespace rs;
using testing::TickRow;

constexpr int kAxes = 4;
constexpr float kAmaxUnits = 300.0f;
constexpr double kAmaxCounts = kAmaxUnits * 1000.0;

class CoreRun : public ::testing::Test {
 protected:
  void SetUp() override {
    msgring().reset();
    rtk::set_console_sink([this](std::string_view line) { log_ += line; });
    CoreState& s = core.s;
    s.reset();
    s.start_system(kAxes, 1);
    s.run.r_runstate = R_STOP;
    for (std::size_t w = 1; w <= 12; ++w) s.rec.rig.set_i32(w, -1);  // a rig without roles
    for (int a = 0; a < kAxes; ++a) {
      s.axes.axis[static_cast<std::size_t>(a)] = testing::run_axis(kAmaxUnits);
      s.plan.movecurve[static_cast<std::size_t>(a)] = testing::run_curve_chain(a);
    }
    core.engage(20.0f);
    core.loop.start();
    MoveRecord m;
    m.set_f32(mvd::r_stime, 0.0f);
    m.set_f32(mvd::r_etime, 1.0f);
    m.set_f32(mvd::r_movetime, 4.0f);
    m.set_f32(mvd::r_fps, 25.0f);
    m.set_f32(mvd::r_framerate, 25.0f);
    m.set_f32(mvd::r_moveframes, 100.0f);
    m.set_f32(mvd::gotofac, 1.0f);
    m.set_i32(mvd::mimic_granularity, 2);
    ASSERT_EQ(core.planner.setmovedata(m.b.data(), m.b.size()), 0) << log_;
  }
  void TearDown() override { rtk::set_console_sink({}); }

  // Passes of the loop until `done` holds after a tick (or 60 s of virtual
  // time); every tick is recorded.
  template <class Pred>
  bool run_until(Pred done) {
    const rtk::KernelTime end = clock.now() + 60000 * rtk::kTicksPerMs;
    while (clock.now() < end) {
      const std::int32_t before = core.s.timing.total_ticks;
      core.loop.pass();
      if (core.s.timing.total_ticks == before) continue;
      rows.push_back(TickRow{core.s.run.r_runstate, core.s.run.ncycles - 1, core.s.run.r_rtime, demands()});
      if (done()) return true;
    }
    return false;
  }
  bool run_to(std::int16_t state) {
    return run_until([&] { return core.s.run.r_runstate == state; });
  }
  std::vector<std::int32_t> demands() const {
    std::vector<std::int32_t> d;
    for (int a = 0; a < kAxes; ++a) d.push_back(core.s.axes.cmd(a));
    return d;
  }
  // Largest |second difference| of the recorded demands, counts/s^2, and
  // where it was.
  double peak_acc(std::size_t from, std::string* where = nullptr) const {
    double peak = 0.0;
    const double dt = core.s.timing.r_ticktime;
    for (std::size_t k = from + 2; k < rows.size(); ++k) {
      for (std::size_t a = 0; a < kAxes; ++a) {
        const double d2 = static_cast<double>(rows[k].demand[a]) - 2.0 * rows[k - 1].demand[a] + rows[k - 2].demand[a];
        if (std::fabs(d2) / (dt * dt) > peak && where) {
          *where = "axis " + std::to_string(a) + " state " + std::to_string(rows[k].state) + " tick " +
                   std::to_string(rows[k].ncycles);
        }
        peak = std::max(peak, std::fabs(d2) / (dt * dt));
      }
    }
    return peak;
  }

  rtk::VirtualClock clock{1000};
  testing::InProcessCore core{clock};
  std::vector<TickRow> rows;
  std::string log_;
};

// Demands truncate to whole counts: a second difference may be off by up
// to two counts.
double truncation_slack(double dt) { return 2.0 / (dt * dt); }

TEST_F(CoreRun, WholeRunFollowsTheCurvesAndEndsStopped) {
  ASSERT_GT(core.s.run.goto_ticks, 0);
  core.messages.post(TM_SETREADY);
  ASSERT_TRUE(run_to(R_GRDY));
  core.messages.post(TM_GOTO);
  ASSERT_TRUE(run_to(R_RRDY)) << log_;
  const std::size_t start_row = rows.size();
  core.messages.post(TM_STARTMOVE);
  ASSERT_TRUE(run_to(R_RUNN));
  ASSERT_TRUE(run_to(R_PSTR));
  ASSERT_TRUE(run_to(R_STOP));

  // At chosen ticks of the shoot every axis is on its curve, in counts.
  int checked = 0;
  for (const TickRow& r : rows) {
    if (r.state != R_RUNN || (r.ncycles % 50) != 0) continue;
    for (int a = 0; a < kAxes; ++a) {
      EXPECT_NEAR(r.demand[static_cast<std::size_t>(a)], std::trunc(testing::run_curve(a, r.rtime)), 1.0)
          << "axis " << a << " tick " << r.ncycles;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 4);  // ticks 0, 50, 100, 150 of the 200
  // No tick from the rest before the pre-roll through the shoot and the
  // post-roll asks an axis for more than its acceleration.
  std::string where;
  EXPECT_LE(peak_acc(start_row - 2, &where), kAmaxCounts + truncation_slack(0.02)) << where;
  // At rest at the end of the move's curves.
  const auto& last = rows.back().demand;
  for (int a = 0; a < kAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    EXPECT_NEAR(last[i], rows[rows.size() - 2].demand[i], 1.0) << a;
    EXPECT_NEAR(last[i], testing::run_curve(a, 1.0), 1.0) << a;
  }
}

TEST_F(CoreRun, StopWhileShootingRestsWithinMaximumAcceleration) {
  core.messages.post(TM_SETREADY);
  core.messages.post(TM_GOTO);
  ASSERT_TRUE(run_to(R_RRDY));
  core.messages.post(TM_STARTMOVE);
  ASSERT_TRUE(run_to(R_RUNN));
  ASSERT_TRUE(run_until([&] { return core.s.run.r_runstate == R_RUNN && core.s.run.ncycles > 60; }));
  const std::size_t stop_row = rows.size();
  core.messages.post(TM_STOP, {});
  ASSERT_TRUE(run_to(R_STOP));
  EXPECT_EQ(log_.find("Emergency"), std::string::npos);
  // The stop went through the controlled stop and the post-roll.
  EXPECT_TRUE(std::any_of(rows.begin() + static_cast<long>(stop_row), rows.end(),
                          [](const TickRow& r) { return r.state == R_PSTR; }));
  ASSERT_LT(rows.size() - stop_row, static_cast<std::size_t>(kDemandHistory));
  // The controller's own demand history holds the whole stop.
  const std::vector<double> peak = testing::ring_peak_acc(core.s, kDemandHistory);
  for (int a = 0; a < kAxes; ++a) {
    EXPECT_LE(peak[static_cast<std::size_t>(a)], kAmaxCounts + truncation_slack(0.02)) << "axis " << a;
    EXPECT_EQ(core.s.axes.cmd(a, 0), core.s.axes.cmd(a, 1)) << "axis " << a << " not at rest";
  }
}

}  // namespace
}  // namespace tavix::root

namespace tavix::root {
namespace {

// A new tick's demand row starts as the last tick's: an axis no evaluator
// writes holds still, and a position read from another thread while the
// tick works is this tick's or the last one's, never 50 ticks old.
TEST(DemandRing, ANewRowStartsFromTheLastDemands) {
  auto state = std::make_unique<CoreState>();
  CoreState& s = *state;
  s.start_system(2, 1);
  for (int k = 0; k < kDemandHistory; ++k) {
    s.axes.rotate();
    s.axes.cmd(0) = 100 * k;
    s.axes.cmd(1) = -k;
  }
  s.axes.rotate();
  EXPECT_EQ(s.axes.cmd(0), 100 * (kDemandHistory - 1));
  EXPECT_EQ(s.axes.cmd(1), -(kDemandHistory - 1));
  EXPECT_EQ(s.axes.cmd(0, 1), 100 * (kDemandHistory - 1));
  EXPECT_EQ(s.axes.cmd(0, 2), 100 * (kDemandHistory - 2));
}

}  // namespace
}  // namespace tavix::root
