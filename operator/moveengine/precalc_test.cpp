/*
 * Runs the recalculation on small moves against a test host and checks the curves, status codes,
 * log lines and flags it leaves. Many tests start from the fixture's move of four waypoints and
 * three fitted axes; those that need another shape reset the move state, set the host again and
 * build their own waypoints. Curves are read at normalised time, so frame 25 of a 100-frame move
 * is read at 0.25. A test that recalculates after editing the move marks it as changed again,
 * since precalc otherwise returns 0 and keeps the old curves.
 */
#include "operator/moveengine/precalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/evaluators.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/moveengine/limit_check.h"
#include "testing/seeded_random.h"

namespace tavix::engine {
namespace {

// Takes normalised time, not frames. The segment is chosen by the time rounded to float, while the
// evaluation keeps the double.
double at(const root::cseg* c, double t) {
  return root::cseg_eval(root::cseg_find(c, nullptr, static_cast<float>(t)), t);
}
// The result is change per whole move, not per frame: a steady rise of 10 over the first 25 of 100
// frames gives 40.
double slope(const root::cseg* c, double t) {
  return root::cseg_vel(root::cseg_find(c, nullptr, static_cast<float>(t)), static_cast<float>(t));
}

class PrecalcTest : public JobTest {
 protected:
  // Three independent axes (0..2); axes 3..5 are of no kind the move fits.
  void SetUp() override {
    JobTest::SetUp();
    for (int a = 3; a < kAxes; ++a) host.axes[static_cast<std::size_t>(a)].type = 0;
    make_move({0, 25, 60, 100});
    // The rows give a steady climb, a fall with equal values at frames 25 and 60, and a zigzag, so
    // the curves have to cope with level stretches and reversals.
    const float pos[3][4] = {{0, 10, 40, 50}, {100, 80, 80, 20}, {-5, 5, -5, 5}};
    for (int a = 0; a < 3; ++a) {
      for (int i = 0; i < 4; ++i) {
        nth(i)->pos[static_cast<std::size_t>(a)] = pos[a][i];
        nth(i)->upfair[static_cast<std::size_t>(a)] = 0.0f;
        nth(i)->downfair[static_cast<std::size_t>(a)] = 0.0f;
        nth(i)->fairflag[static_cast<std::size_t>(a)] = 0;
      }
    }
    move_state().jobflags[13] = 1;  // fairings in percent
    move_state().recalc.needmove = 1;
  }
  // Valid just for moves that run from frame 0 to frame 100, as the fixture's does.
  static float u(float frame) { return frame / 100.0f; }
};

TEST_F(PrecalcTest, CurvesPassThroughEveryWaypointWithTheFairingsAsked) {
  // Axis 0 starts and ends at rest; axis 1 leaves its first waypoint moving.
  nth(0)->upfair[0] = 20.0f;
  nth(3)->downfair[0] = 20.0f;
  ASSERT_EQ(addchecked(0.0f, 1.0f), 0);  // a range checked before the move changed
  for (int type : {kCurveSplines, kCurveLinears, kCurveCubics, kCurveQuikCubics}) {
    SCOPED_TRACE(type);
    move_state().jobflags[kFlagCurveType] = static_cast<std::int16_t>(type);
    // Without this the second and later rounds would return at once and check the previous type's
    // curves again.
    move_state().recalc.needmove = 1;
    ASSERT_EQ(precalc(), 0);
    EXPECT_EQ(move_state().recalc.needmove, 0);
    for (int a = 0; a < 3; ++a) {
      const root::cseg* c = move_state().curves.fitted[static_cast<std::size_t>(a)].get();
      ASSERT_NE(c, nullptr) << a;
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(at(c, u(nth(i)->time)), nth(i)->pos[static_cast<std::size_t>(a)], 1e-3) << a << " wp " << i;
      }
    }
    for (int a = 3; a < kAxes; ++a) EXPECT_TRUE(move_state().curves.fitted[static_cast<std::size_t>(a)].empty());
    if (type != kCurveLinears) {
      const root::cseg* c0 = move_state().curves.fitted[0].get();
      EXPECT_NEAR(slope(c0, 0.0), 0.0, 1e-3);
      EXPECT_NEAR(slope(c0, 1.0), 0.0, 1e-3);
      // Axis 1 has no fairing and falls from 100 to 80 in the first quarter, an average slope of
      // -80, so a bound of 1 clearly tells a moving start from one at rest.
      EXPECT_GT(std::fabs(slope(move_state().curves.fitted[1].get(), 0.0)), 1.0);
    }
  }
  // The evaluators cover the axes without a fitted curve too, hence the full axis count and not 3.
  EXPECT_EQ(evaluator_table().count, kAxes);
  // The range added before the loop was checked against curves that have since been replaced, so a
  // successful run must drop it and ask for a new limit check.
  EXPECT_TRUE(move_state().runprep.checked.empty());
  EXPECT_TRUE(move_state().recalc.needlimchk);
}

TEST_F(PrecalcTest, NothingChangedCostsNothing) {
  ASSERT_EQ(precalc(), 0);
  const root::cseg* before = move_state().curves.fitted[0].get();
  move_state().recalc.needlimchk = 0;  // as the limit check leaves it
  job_state().move_downloaded = 1;
  ASSERT_EQ(precalc(), 0);
  // The same head pointer and the untouched download flag show that the second call did no work.
  EXPECT_EQ(move_state().curves.fitted[0].get(), before);
  EXPECT_EQ(job_state().move_downloaded, 1);
  // This mark alone does not rebuild the curves: the download flag drops to 0, yet the head
  // pointer stays the same.
  move_state().recalc.needwalk = 1;
  ASSERT_EQ(precalc(), 0);
  EXPECT_EQ(job_state().move_downloaded, 0);  // the next download sends every curve
  EXPECT_EQ(move_state().curves.fitted[0].get(), before);
}

// Takes one move through three failures in turn: too few waypoints (3), a run start below 0 (16)
// and a curve without points (1). Each cause is removed before the next is set up, so that an
// earlier check does not hide a later one.
TEST_F(PrecalcTest, FailuresKeepTheMoveMarkedChanged) {
  reset_move_state(kAxes);
  set_engine_host(&host);
  make_move({0});
  move_state().recalc.needmove = 1;
  EXPECT_EQ(precalc(), 3);
  EXPECT_EQ(move_state().recalc.needmove, 1);
  EXPECT_TRUE(host.logged("Z: Precalc failed code 3 \n"));
  // Adds to the waypoint already there, so the move now has two and gets past status 3.
  make_move({100});
  job_state().movestart = -0.5f;
  EXPECT_EQ(precalc(), 16);
  job_state().movestart = 0.0f;
  // Follow focus with no focus distance anywhere has nothing to fit.
  host.lenses[0].focus_axis = 4;
  move_state().jobflags[kFlagComputerFocus] = 1;
  const int before = evaluator_table().count;
  EXPECT_EQ(precalc(), 1);
  EXPECT_EQ(evaluator_table().count, before);  // the previous evaluators stay
}

TEST_F(PrecalcTest, HoldFramesAddAPointAtTheHoldsEnd) {
  reset_move_state(kAxes);
  set_engine_host(&host);
  make_move({0, 50, 100});
  const float pos[] = {0, 30, 10};
  for (int i = 0; i < 3; ++i) nth(i)->pos[0] = pos[i];
  nth(1)->holdframes = 10.0f;
  for (int a = 1; a < 3; ++a) job.positions[a] = 1.0f;  // the other axes stand still
  job_state().record.set_i32(mrec::kHoldFrames, 1);
  move_state().recalc.needmove = 1;
  ASSERT_EQ(precalc(), 0);
  const root::cseg* c = move_state().curves.fitted[0].get();
  // The hold of 10 frames from frame 50 gives points at 0.5 and 0.6, both at 30. Without the
  // second point the curve would already be heading for 10 at 0.6.
  EXPECT_NEAR(at(c, 0.5), 30.0, 1e-3);
  EXPECT_NEAR(at(c, 0.6), 30.0, 1e-3);
}

// The fitted curves are indexed for the graphs' and limit checks' searches
// all over the move; at every segment boundary (a float step either side
// too) and every frame, with and without a cache, the index finds the
// segment the walk along the links finds, for every curve type and with a
// hold's extra point.
TEST_F(PrecalcTest, FittedCurvesAreIndexedAndFoundAsTheWalkFindsThem) {
  const float inf = std::numeric_limits<float>::infinity();
  // Waypoint 1 is at frame 25, so the extra point falls at 0.35, but just in the rounds that
  // switch hold points on.
  nth(1)->holdframes = 10.0f;
  for (int hold : {0, 1}) {
    for (int type : {kCurveSplines, kCurveLinears, kCurveCubics, kCurveQuikCubics}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " hold " << hold);
      job_state().record.set_i32(mrec::kHoldFrames, hold);
      move_state().jobflags[kFlagCurveType] = static_cast<std::int16_t>(type);
      move_state().recalc.needmove = 1;
      ASSERT_EQ(precalc(), 0);
      for (int a = 0; a < 3; ++a) {
        root::cseg* head = move_state().curves.fitted[static_cast<std::size_t>(a)].get();
        ASSERT_NE(head, nullptr);
        EXPECT_NE(head->index, nullptr) << a;
        std::vector<float> times;
        // The null entry is the search without a cached segment. Starting from each segment as
        // well covers caches before, at and after the segment sought.
        std::vector<const root::cseg*> from = {nullptr};
        for (const root::cseg* s = head; s != nullptr; s = s->next) {
          from.push_back(s);
          for (float edge : {s->start, s->end}) {
            times.insert(times.end(), {edge, std::nextafter(edge, -inf), std::nextafter(edge, inf)});
          }
        }
        for (int f = 0; f <= 100; ++f) times.push_back(static_cast<float>(f) / 100.0f);
        for (const root::cseg* start : from) {
          for (float t : times) {
            const root::cseg* index_cache = start;
            const root::cseg* found = root::cseg_find(head, &index_cache, t);
            // Dropping the index forces the walk along the links, which serves as the reference
            // answer. The index is built again at the end of the loop body, so the next time is
            // again searched with it.
            root::cseg_unindex(head);
            const root::cseg* walk_cache = start;
            EXPECT_EQ(found, root::cseg_find(head, &walk_cache, t)) << "axis " << a << " t=" << t;
            // The cache left behind must agree too, because it is where a following search would
            // start.
            EXPECT_EQ(index_cache, walk_cache);
            ASSERT_TRUE(root::cseg_index(head));
          }
        }
      }
    }
  }
}

TEST_F(PrecalcTest, HoldRunningIntoTheNextWaypointIsATimesFault) {
  // A hold that ends on (or past) the next waypoint leaves an interval of no
  // length: the times status, not a memory failure.
  for (const float hold : {50.0f, 60.0f}) {
    reset_move_state(kAxes);
    set_engine_host(&host);
    // Clears the log so that a line from the previous round cannot satisfy this round's checks.
    host.lines.clear();
    make_move({0, 50, 100});
    const float pos[] = {0, 30, 10};
    for (int i = 0; i < 3; ++i) nth(i)->pos[0] = pos[i];
    nth(1)->holdframes = hold;
    for (int a = 1; a < 3; ++a) job.positions[a] = 1.0f;
    job_state().record.set_i32(mrec::kHoldFrames, 1);
    move_state().recalc.needmove = 1;
    EXPECT_EQ(precalc(), 16) << hold;
    EXPECT_FALSE(host.logged("Z: Out of memory on fitaxis within precalc module\n")) << hold;
    EXPECT_TRUE(host.logged("Z: Precalc failed code 16 \n")) << hold;
  }
}

// One move covers four cases: an inactive tracking axis (3) gets a flat curve, an inactive
// independent axis (0) gets none, pan and tilt (4 and 5) are left to tracking, and axis 1 is
// fitted as usual.
TEST_F(PrecalcTest, InactiveAxesAndTrackingModeThree) {
  host.axes[3].type = 4;  // target tracking
  host.axes[4].type = 4;
  host.axes[5].type = 4;
  host.rig.set_i32(rig::kAxisPan, 4);
  host.rig.set_i32(rig::kAxisTilt, 5);
  for (int i = 0; i < 4; ++i) {
    for (int a = 3; a < 6; ++a) nth(i)->pos[static_cast<std::size_t>(a)] = static_cast<float>(i);
  }
  move_state().axis_inactive[3] = 1;
  move_state().axis_inactive[0] = 1;
  job.positions[3] = 7.0f;
  host.axes[3].display_scale = 2.0f;
  move_state().jobflags[kFlagTargetTracking] = 3;
  ASSERT_EQ(precalc(), 0);
  EXPECT_EQ(job.ttprecalc_calls, 1);
  const root::cseg* flat = move_state().curves.fitted[3].get();
  ASSERT_NE(flat, nullptr);
  EXPECT_NEAR(at(flat, 0.3), 3.5, 1e-6);  // present position / Display Scale
  EXPECT_TRUE(move_state().curves.fitted[0].empty());  // inactive independent axis
  EXPECT_TRUE(move_state().curves.fitted[4].empty());  // left to tracking
  EXPECT_TRUE(move_state().curves.fitted[5].empty());
  EXPECT_FALSE(move_state().curves.fitted[1].empty());

  // The tracking stage's status comes back unchanged, not mapped to one of the recalculation's own
  // codes.
  job.ttprecalc_status = 6;
  move_state().recalc.needmove = 1;
  EXPECT_EQ(precalc(), 6);
}

TEST_F(PrecalcTest, MimicMoveStartingLateIsStretchedToTheStart) {
  host.mimic[2] = 2;
  // The first segment covers 0.2 to 0.3 and the second begins at 0.5, so the chain has both a late
  // start and a gap to close.
  root::CsegChain mimic = root::cseg_new(0.2f, 0.3f, 5.0f, 1.0f, 0.0f, 0.0f);
  root::cseg_append(0.5f, 1.0f, 5.3f, 1.0f, 0.0f, 6.0f, 0.0f, 0.0f, mimic.get());
  // Taken before the chain is moved into the move state. The move hands over ownership without
  // relocating the segments, so the pointer can still be compared afterwards.
  const root::cseg* second = mimic->next;
  move_state().curves.mimic[2] = std::move(mimic);
  ASSERT_EQ(precalc(), 0);
  const root::cseg* head = move_state().curves.mimic[2].get();
  EXPECT_EQ(head->start, 0.0f);
  EXPECT_EQ(head->end, 0.5f);
  EXPECT_EQ(head->next, second);
  EXPECT_EQ(second->prev, head);
  // The stretched head must end on the value at which the second segment begins, 5.3, or the axis
  // would jump at 0.5.
  EXPECT_NEAR(at(head, 0.5), 5.3, 1e-4);
  EXPECT_TRUE(host.logged("Z: Stretching axis 2 to make rtime 0.0\n"));
}

TEST_F(PrecalcTest, NotionalCurvesOfTheLensAndCamera) {
  // Mode 2 is the one in which the run's roll is read from notional curve 2; modes 0 and 1 do not
  // use that curve.
  ASSERT_EQ(setflag(2, kFlagKeepHorizon), 0);
  host.rig.set_i32(rig::kAxisRoll, 2);
  const float hz[] = {0.0f, 0.1f, 0.2f, 0.1f};
  for (int i = 0; i < 4; ++i) nth(i)->horizon = hz[i];
  move_state().jobflags[kFlagCamSpeedMode] = 1;
  move_state().camspeed[0] = 25.0f;
  job_state().record.set_f32(mrec::kFixedInterocular, 0.065f);
  ASSERT_EQ(precalc(), 0);
  const root::cseg* h = move_state().curves.notional[2].get();
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(at(h, u(nth(i)->time)), hz[i], 1e-5);
  ASSERT_NE(move_state().firstspnt, nullptr);  // two camera-speed points were made
  EXPECT_EQ(move_state().lastspnt->frame, 100.0f);
  EXPECT_NEAR(at(move_state().curves.notional[3].get(), 0.5), 25.0, 1e-3);
  // The fixed interocular distance of 0.065 appears in the curve with its sign turned.
  EXPECT_NEAR(at(job_state().interocular_curve.get(), 0.7), -0.065, 1e-6);
  EXPECT_NEAR(at(job_state().convergence_curve.get(), 0.7), 100.0, 1e-6);
}

}  // namespace
}  // namespace tavix::engine

namespace tavix::engine {
namespace {

// The first waypoint's ratio is 0, which the fitter cannot divide by, so the ratios must be
// dropped for the stage. The sweeps over the move would catch an infinity or NaN that got into a
// curve.
TEST_F(PrecalcTest, AutofocusPointsWithRatiosThatCannotDivide) {
  host.rig.set_i32(rig::kAxisTrack, 1);
  host.lenses[0].focus_axis = 2;
  ASSERT_EQ(setflag(1, 25), 0);
  move_state().jobflags[30] = 1;  // ratio-shaped fairings
  for (int i = 0; i < 4; ++i) {
    nth(i)->horizon = static_cast<float>(i);  // node position 0 at the first waypoint
    nth(i)->foc_target = 2.0f + static_cast<float>(i);
    nth(i)->upfair[1] = nth(i)->downfair[1] = 10.0f;
  }
  ASSERT_EQ(precalc(), 0);
  for (int k : {6, 7}) {
    const root::cseg* c = move_state().curves.notional[static_cast<std::size_t>(k)].get();
    ASSERT_NE(c, nullptr) << k;
    for (double t = 0.0; t <= 1.0; t += 0.05) EXPECT_TRUE(std::isfinite(at(c, t))) << k << " t " << t;
  }
  // Frame 60 is the third waypoint, whose focus target is 2 + 2 = 4.
  EXPECT_NEAR(at(move_state().curves.notional[7].get(), 0.6), 4.0, 1e-3);
  for (double t = 0.0; t <= 1.0; t += 0.05) EXPECT_TRUE(std::isfinite(at(move_state().curves.fitted[1].get(), t)));
}

}  // namespace
}  // namespace tavix::engine

namespace tavix::engine {
namespace {

TEST_F(PrecalcTest, KeepHeadLevelAddsTheLiftAngleToTheArm) {
  host.rig.set_i32(rig::kAxisLift, 1);
  host.rig.set_i32(rig::kAxisOuterArm, 5);
  host.rig.set_i32(rig::kLiftType, 3);  // the lift axis is the arm angle
  host.axes[5].type = 1;
  host.axes[1].internal_scale = 0.01f;  // lift: 100 internal units a radian
  for (int i = 0; i < 4; ++i) nth(i)->pos[5] = 0.5f;
  // The arm is left with points at frames 0, 25 and 100, which is why nothing is checked at 0.6.
  nth(2)->pos[1] = blank();  // left out of the arm's points
  ASSERT_EQ(setflag(3, 9), 0);
  ASSERT_EQ(precalc(), 0);
  const root::cseg* arm = move_state().curves.fitted[5].get();
  // Axis 1 stands at 100, 80 and 20 at the three remaining points, so the arm should read 1.5, 1.3
  // and 0.7 radians.
  EXPECT_NEAR(at(arm, 0.0), 0.5 + 100 * 0.01, 1e-4);
  EXPECT_NEAR(at(arm, 0.25), 0.5 + 80 * 0.01, 1e-4);
  EXPECT_NEAR(at(arm, 1.0), 0.5 + 20 * 0.01, 1e-4);
  EXPECT_TRUE(host.logged("Z: Cranp posn is 85.944 \n"));  // 1.5 rad in degrees
}

}  // namespace
}  // namespace tavix::engine


namespace tavix::engine {
namespace {

// Random moves: every fitted curve meets every waypoint at its frame and
// holds a finite value everywhere between.
TEST_F(PrecalcTest, RandomMovesPassThroughTheirWaypoints) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  auto rng = tavix::testing::seeded_rng();
  // At least two waypoints, because fewer give status 3, and gaps of at least one frame, because
  // equal times would leave an interval of no length.
  std::uniform_int_distribution<int> count(2, 20), gap(1, 40), type_pick(0, 4);
  std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f), fair(0.0f, 30.0f);
  const int types[] = {kCurveSplines, kCurveLinears, kCurveQuadratics, kCurveCubics, kCurveQuikCubics};
  for (int round = 0; round < 40; ++round) {
    reset_move_state(kAxes);
    set_engine_host(&host);
    // The fixture turned axes 3 to 5 off in the host, and here all of them take part.
    for (int a = 0; a < kAxes; ++a) host.axes[static_cast<std::size_t>(a)].type = 1;
    const int n = count(rng);
    float frame = 0.0f;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(addwayp(), 0);
      wayp& w = *move_state().cwayp;
      w.time = frame;
      // Advanced after it is stored, so the first waypoint is at frame 0 and the last waypoint's
      // time is also the span.
      frame += static_cast<float>(gap(rng));
      for (std::size_t a = 0; a < kAxes; ++a) {
        w.pos[a] = pos(rng);
        w.upfair[a] = fair(rng);
        w.downfair[a] = fair(rng);
        w.fairflag[a] = 0;
      }
    }
    const int type = types[type_pick(rng)];
    SCOPED_TRACE(::testing::Message() << "round " << round << " type " << type << " waypoints " << n);
    move_state().jobflags[kFlagCurveType] = static_cast<std::int16_t>(type);
    move_state().jobflags[13] = 1;
    move_state().recalc.needmove = 1;
    ASSERT_EQ(precalc(), 0);
    const float span = move_state().lastwayp->time;
    for (std::size_t a = 0; a < kAxes; ++a) {
      const root::cseg* c = move_state().curves.fitted[a].get();
      ASSERT_NE(c, nullptr);
      for (const wayp* w = move_state().firstwayp; w != nullptr; w = w->next) {
        // Positions reach 1000 and neighbours can be one frame apart, so rounding of the
        // normalised time weighs more here than in the fixed moves, and the tolerance is wider.
        EXPECT_NEAR(at(c, w->time / span), w->pos[a], 0.05) << "axis " << a << " frame " << w->time;
      }
      for (int k = 0; k <= 200; ++k) ASSERT_TRUE(std::isfinite(at(c, k / 200.0))) << "axis " << a;
    }
  }
}

}  // namespace
}  // namespace tavix::engine
