// A browse armed off the path first goes onto it (GOTO BROWSING): the
// go-to runs only while the browse is held, at the browse's ramped pace,
// and the browse follows once the rig is on the path.

#include <gtest/gtest.h>

#include <algorithm>

#include "root/core/testing/run_state_test_fakes.h"
#include "root/core/tick/run_state.h"

namespace tavix::root {
namespace {

using namespace rs;

// The browse input as the hand-held box's filter gives it: nothing while
// nothing is held; held, the next step of a run of which `position` is the
// share done, at the run's own pace (its clock increment), never past its
// end.
struct HeldBrowse : LiveInputs {
  explicit HeldBrowse(const CoreState& s) : s_(s) {}
  double browse_filter(double /*old_velocity*/, double position) override {
    if (!held) return 0.0;
    return std::clamp(s_.run.r_timeinc, 0.0, std::max(0.0, 1.0 - position));
  }
  bool held = false;

 private:
  const CoreState& s_;
};

struct BrowseRig {
  CoreState s;
  testing::FakeDevices dev;
  testing::FakePlanning plan;
  testing::CurveEvals evals;
  HeldBrowse live{s};
  RunSeams seams{&plan, &evals, &dev, nullptr, &live};

  BrowseRig() {
    s.reset();
    s.start_system(2, 1);
    s.timing.engaged = 1;
    s.timing.r_ticktime = 0.02f;
    for (auto& a : s.axes.axis) a.type = 1;
    s.run.hhb_on = 1;
    s.run.browse_on = 1;
    s.run.r_stime = 0.0f;
    s.run.r_etime = 1.0f;
    s.run.r_moveticks = 100;
    // A go-to of three seconds onto the path, as the browse go-to starts it.
    s.run.r_runstate = R_BRGO;
    s.run.r_gotolen = 3.0f;
    s.run.r_rtime = 0.0;
    s.run.r_timeinc = s.timing.r_ticktime;
    s.run.ncycles = 0;
  }
  void tick() { runstatetick(s, seams); }
};

TEST(BrowseGoto, RunsOntoThePathOnlyWhileHeldThenBrowses) {
  BrowseRig r;
  for (int k = 0; k < 50; ++k) r.tick();
  EXPECT_EQ(r.s.run.r_runstate, R_BRGO);
  EXPECT_EQ(r.s.run.r_rtime, 0.0) << "nothing held: the go-to waits";

  // Held: the go-to's whole three seconds run (150 ticks at its pace).
  r.live.held = true;
  int ticks = 0;
  while (r.s.run.r_runstate == R_BRGO && ticks < 400) {
    const double before = r.s.run.r_rtime;
    r.tick();
    ++ticks;
    if (r.s.run.r_runstate == R_BRGO) {
      ASSERT_GE(r.s.run.r_rtime, before);
    }
  }
  EXPECT_EQ(r.s.run.r_runstate, R_BRWS) << "stopped " << r.s.run.r_rtime << " s into the go-to";
  EXPECT_LE(ticks, 160);

  // On the path, still held: the browse travels along the move.
  for (int k = 0; k < 20; ++k) r.tick();
  EXPECT_EQ(r.s.run.r_runstate, R_BRWS);
  EXPECT_GT(r.s.run.r_rtime, 0.0);
}

TEST(BrowseGoto, LetGoHalfWayTheGotoHolds) {
  BrowseRig r;
  r.live.held = true;
  for (int k = 0; k < 75; ++k) r.tick();
  ASSERT_EQ(r.s.run.r_runstate, R_BRGO);
  const double at = r.s.run.r_rtime;
  EXPECT_NEAR(at, 1.5, 0.05);
  r.live.held = false;
  for (int k = 0; k < 50; ++k) r.tick();
  EXPECT_EQ(r.s.run.r_runstate, R_BRGO);
  EXPECT_EQ(r.s.run.r_rtime, at);
}

}  // namespace
}  // namespace tavix::root
