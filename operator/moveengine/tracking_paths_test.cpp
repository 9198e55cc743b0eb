#include "operator/moveengine/tracking_paths.h"

#include <gtest/gtest.h>

#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/test_move.h"
#include "operator/moveengine/tracking_points.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"

namespace tavix::engine {
namespace {

// A flat rig: axes 0 and 1 carry the camera along x and y at height 1; it
// looks along x, the target the target distance ahead.
int flat_forward(std::span<const float> axes, float td, float roll, root::CartPose& out, Rigdata&, const Lensdata&) {
  out.fill(0.0f);
  out[0] = axes[0];
  out[1] = axes[1];
  out[2] = 1.0f;
  out[3] = axes[0] + td;
  out[4] = axes[1];
  out[5] = 1.0f;
  out[8] = roll;
  out[9] = axes[0];
  out[10] = axes[1];
  out[11] = 2.0f;
  return 0;
}

// Its inverse: the camera point gives the axes, the target's lead the
// distance; a camera beyond x 100 is out of reach.
int flat_inverse(const root::CartPose& wanted, float& td, std::span<float> axes, float, Rigdata&, const Lensdata&) {
  if (wanted[0] > 100.0f) return 31;
  axes[0] = wanted[0];
  axes[1] = wanted[1];
  td = wanted[3] - wanted[0];
  return 0;
}

double at(const root::CsegChain& c, double t) {
  return root::cseg_eval(root::cseg_find(c.get(), nullptr, static_cast<float>(t)), t);
}

// A tracking move of three waypoints on the flat rig, its empty job host (the
// engine's own tracking stages).
class TrackingPaths : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    reset_job_state();
    root::reset_kinematic_models();
    root::set_kinematic_model(3, {flat_forward, nullptr});
    host.rig.set_i32(rig::kModel, 3);
    host.axes[0].type = 4;  // target tracking
    host.axes[1].type = 4;
    for (int a = 2; a < kAxes; ++a) host.axes[static_cast<std::size_t>(a)].type = 0;
    make_move({0, 50, 100});
    const float xs[3] = {0.0f, 2.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
      nth(i)->pos[0] = xs[i];
      nth(i)->pos[1] = static_cast<float>(i);
      nth(i)->target = 2.0f;
      for (std::size_t c = 0; c < kVirtualAxes; ++c) {
        nth(i)->vupfair[c] = 0.0f;
        nth(i)->vdownfair[c] = 0.0f;
      }
    }
    MoveState& m = move_state();
    m.jobflags[kFlagTargetTracking] = 1;
    m.jobflags[13] = 1;
    m.recalc.needmove = 1;
  }
  void TearDown() override {
    root::reset_kinematic_models();
    reset_job_state();
    MoveTest::TearDown();
  }
};

TEST_F(TrackingPaths, AxesLeadTheCartesianCurvesOfANonFairedMove) {
  // 0 and 2 both take the axes branch: the waypoints' values are overwritten.
  for (std::int16_t flag2 : {2, 0}) {
    SCOPED_TRACE(flag2);
    nth(1)->cart[0] = 99.0f;
    move_state().jobflags[2] = flag2;
    move_state().recalc.needmove = 1;
    ASSERT_EQ(precalc(), 0);
    const MoveCurves& c = move_state().curves;
    EXPECT_EQ(move_state().nttwayp, 3);
    ASSERT_TRUE(c.tt_curve[0]);
    EXPECT_NEAR(at(c.tt_curve[0], 0.5), 2.0, 1e-4);
    EXPECT_NEAR(at(c.tt_curve[1], 1.0), 2.0, 1e-4);
    EXPECT_NEAR(at(c.tt_curve[3], 0.5), 4.0, 1e-4);  // 2 m ahead
    EXPECT_FLOAT_EQ(nth(1)->cart[0], 2.0f);
    for (std::size_t v = 16; v < kVirtualAxes; ++v) EXPECT_FALSE(c.tt_curve[v]) << v;
  }
}

TEST_F(TrackingPaths, StoredValuesLeadWhenAskedAndAMissingValueDropsOnlyItself) {
  MoveState& m = move_state();
  m.jobflags[2] = 1;
  for (int i = 0; i < 3; ++i) {
    for (std::size_t c = 0; c < kVirtualAxes; ++c) nth(i)->cart[c] = static_cast<float>(10 * i) + static_cast<float>(c);
  }
  nth(1)->cart[4] = blank();
  nth(1)->holdframes = 10.0f;
  ASSERT_EQ(precalc(), 0);
  const TrackingTables& t = tracking_state().tables;
  EXPECT_EQ(t.cart[0].count, 4);  // the hold adds a point
  EXPECT_EQ(t.cart[4].count, 2);  // the waypoint without value 4 adds none, nor its hold
  EXPECT_FLOAT_EQ(t.cart[0].times[2], 0.6f);
  EXPECT_NEAR(at(m.curves.tt_curve[0], 0.5), 10.0, 1e-4);
  EXPECT_EQ(nth(1)->cart[0], 10.0f);  // nothing written back
}

TEST_F(TrackingPaths, FairedMoveBuildsBezierPathsAndTheirLookups) {
  MoveState& m = move_state();
  m.jobflags[kFlagCurveType] = 1;
  ASSERT_EQ(precalc(), 0);
  ASSERT_NE(m.cambez, nullptr);
  ASSERT_NE(m.trgbez, nullptr);
  ASSERT_NE(m.upbez, nullptr);
  EXPECT_EQ(m.cambez->parent, nth(0)->campnts.data());
  for (std::size_t p = 0; p < 3; ++p) {
    ASSERT_TRUE(m.curves.bez_lookup[p]) << p;
    EXPECT_EQ(m.curves.bez_lookup[p].tail()->end, 1.0f);
    ASSERT_EQ(m.curves.path_distance[p].size(), 3u);
    EXPECT_GT(m.curves.bez_length[p], 0.0f);
  }
  EXPECT_NEAR(at(m.curves.bez_lookup[0], 1.0), 2.0, 1e-4);
  EXPECT_EQ(m.recalc.needbez, 0);
  EXPECT_NE(m.camvelpath, nullptr);
}

TEST_F(TrackingPaths, ProfileLookupsComeFromTheCartesianCurves) {
  MoveState& m = move_state();
  m.jobflags[22] = 1;
  ASSERT_EQ(precalc(), 0);
  for (std::size_t p = 0; p < 3; ++p) {
    ASSERT_TRUE(m.curves.bez_lookup[p]) << p;
    EXPECT_EQ(m.curves.bez_lookup[p].tail()->end, 1.0f);
    EXPECT_NEAR(at(m.curves.bez_lookup[p], 1.0), 1.0, 1e-4);  // the time on the curves
  }
}

struct PointCase {
  int mode;
  float target;
  bool tracking;
};

TEST_F(TrackingPaths, TargetDecidesWhatIsATrackingPoint) {
  MoveState& m = move_state();
  const PointCase cases[] = {{1, 0.0f, false}, {2, 0.0f, false}, {3, 0.0f, false}, {1, -1.0f, false},
                             {1, blank(), false}, {2, blank(), true}, {3, blank(), true}, {1, 2.0f, true}};
  for (const PointCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " target " << k.target);
    m.jobflags[kFlagTargetTracking] = static_cast<std::int16_t>(k.mode);
    nth(1)->target = k.target;
    if (!k.tracking) nth(1)->pos[0] = nth(1)->pos[1] = blank();
    const std::uint16_t s = initxyzpos();
    EXPECT_EQ(s, 0);
    EXPECT_EQ(nth(1)->ttpoint, k.tracking ? 1 : 0);
    EXPECT_EQ(m.nttwayp, k.tracking ? 3 : 2);
    nth(1)->pos[0] = 2.0f;
    nth(1)->pos[1] = 1.0f;
  }
  // The ends must track; a tracking point must hold every tracked axis.
  nth(0)->target = 0.0f;
  EXPECT_EQ(initxyzpos(), 4);
  EXPECT_EQ(tracking_state().err_wayp, 0);
  nth(0)->target = 2.0f;
  nth(2)->pos[1] = blank();
  EXPECT_EQ(initxyzpos(), 6);
  EXPECT_EQ(tracking_state().err_wayp, 2);
  EXPECT_EQ(tracking_state().err_axis, 1);
  host.axes[0].type = host.axes[1].type = 5;
  EXPECT_EQ(initxyzpos(), 15);
}

TEST_F(TrackingPaths, MountingAngleDecidesOverslung) {
  host.rig.set_i32(rig::kAxisOuterArm, 2);
  for (auto [angle, over] : {std::pair{1.6f, 1}, std::pair{1.5707964f, 0}}) {
    nth(0)->pos[2] = angle;
    ASSERT_EQ(initxyzpos(), 0);
    EXPECT_EQ(tracking_state().overslung, over) << angle;
  }
}

TEST_F(TrackingPaths, TrackingValueAtTheCurrentWaypoint) {
  MoveState& m = move_state();
  m.cwayp = nth(1);
  float v = 0.0f;
  ASSERT_EQ(getttpos(3, &v), 0);
  EXPECT_FLOAT_EQ(v, 4.0f);  // the target 2 m ahead of the camera at x 2
  // A Master axis the waypoint does not hold comes from its fitted curve.
  host.axes[1].type = 5;
  nth(1)->pos[1] = blank();
  m.curves.fitted[1] = root::cseg_const(7.0f, 0.0f);
  m.curves.fitted[1]->end = 1.0f;
  ASSERT_EQ(getttpos(1, &v), 0);
  EXPECT_FLOAT_EQ(v, 7.0f);
  nth(1)->target = 0.0f;
  ASSERT_EQ(getttpos(0, &v), 0);
  EXPECT_EQ(bits(v), bits(blank()));
  EXPECT_EQ(getttpos(24, &v), 2);
}

TEST_F(TrackingPaths, EditingATrackingPointSolvesItsAxesAgain) {
  root::set_kinematic_model(3, {flat_forward, root::single_head_inverse<flat_inverse>});
  MoveState& m = move_state();
  m.cwayp = nth(1);
  m.recalc.needmove = 0;
  // The camera moves to x 2.5 and keeps its target at x 4: the tracked axes
  // follow, the target distance becomes the solved 1.5 through the lens.
  float v = 2.5f;
  ASSERT_EQ(editttpoint(0, &v), 0);
  EXPECT_FLOAT_EQ(nth(1)->pos[0], 2.5f);
  EXPECT_FLOAT_EQ(nth(1)->pos[1], 1.0f);
  EXPECT_EQ(nth(1)->target, root::td2md(1.5f, lens0_record(), host.rig));
  EXPECT_EQ(m.recalc.needmove, 1);
  EXPECT_FLOAT_EQ(nth(0)->pos[0], 0.0f);  // other waypoints untouched

  // Refusals leave the waypoint as it was.
  const auto positions = [&] { return std::vector<float>(nth(1)->pos.get(), nth(1)->pos.get() + kAxes); };
  const std::vector<float> pos = positions();
  const auto cart = nth(1)->cart;
  const float target = nth(1)->target;
  const auto same = [&] {
    EXPECT_EQ(positions(), pos);
    EXPECT_EQ(bits(nth(1)->target), bits(target));
    EXPECT_EQ(nth(1)->cart, cart);
  };
  v = 200.0f;  // out of the rig's reach
  EXPECT_EQ(editttpoint(0, &v), 31);
  same();
  v = 1.0f;
  EXPECT_EQ(editttpoint(24, &v), 2);
  nth(1)->target = blank();  // a tracking point without a target in mode 1
  EXPECT_EQ(editttpoint(0, &v), 4);
  nth(1)->target = target;
  m.movelocked = 1;
  EXPECT_EQ(editttpoint(0, &v), 57);
  m.movelocked = 0;
  same();
}

TEST_F(TrackingPaths, WithCartesiansInChargeAnEditStoresTheValues) {
  MoveState& m = move_state();
  m.cwayp = nth(1);
  m.jobflags[2] = 1;
  m.jobflags[kFlagKeepHorizon] = 2;  // the roll is the waypoint's horizon
  float v = 30.0f;  // tilt, in degrees
  ASSERT_EQ(editttpoint(7, &v), 0);
  EXPECT_FLOAT_EQ(nth(1)->cart[7], 30.0f / 57.295776f);
  EXPECT_FLOAT_EQ(nth(1)->cart[0], 2.0f);  // the rest from the axes
  EXPECT_FLOAT_EQ(nth(1)->pos[0], 2.0f);   // axes not solved
  v = 90.0f;  // roll: into the horizon too
  ASSERT_EQ(editttpoint(8, &v), 0);
  EXPECT_FLOAT_EQ(nth(1)->horizon, 90.0f / 57.295776f);
  EXPECT_FLOAT_EQ(nth(1)->cart[8], nth(1)->horizon);
}

TEST_F(TrackingPaths, RedistributionEvensTheCameraSpeed) {
  MoveState& m = move_state();
  // Camera at (0, 0), (2, 1), (3, 2): sqrt 5 of sqrt 5 + sqrt 2 lies before
  // the middle waypoint, 61.3 % of the 100 frames.
  ASSERT_EQ(precalc(), 0);
  ASSERT_EQ(redistribute(-1), 0);
  EXPECT_EQ(nth(0)->time, 0.0f);
  EXPECT_EQ(nth(1)->time, 61.0f);  // whole frames
  EXPECT_EQ(nth(2)->time, 100.0f);
  EXPECT_EQ(m.recalc.needmove, 1);
  // One axis: handed to the per-axis re-timing, which refuses an axis with
  // no run velocity or acceleration set (as here) with 12.
  EXPECT_EQ(redistribute(1), 12);
  // Without tracking and without the planar rig nothing is measured.
  m.jobflags[kFlagTargetTracking] = 0;
  nth(1)->time = 30.0f;
  m.recalc.needmove = 1;
  EXPECT_EQ(redistribute(-1), 7);
  EXPECT_EQ(nth(1)->time, 30.0f);
  m.movelocked = 1;
  EXPECT_EQ(redistribute(-1), 57);
  m.movelocked = 0;
  m.runstate = 5;
  EXPECT_EQ(redistribute(-1), 10);
}

}  // namespace
}  // namespace tavix::engine
