#include "root/curves/target_tracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "root/curves/curve_test_support.h"
#include "root/curves/kinematics_models.h"

namespace tavix::root {
namespace {

// A tracking move of constant Cartesian curves (value i = base + slope t)
// on a rig of `model` with pan, tilt and roll on axes 0, 1, 2.
class Tracking : public testing::CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    reset_kinematic_models();
    install_kinematic_models();
    for (std::size_t w = 0; w < Rigdata::kFieldCount; ++w) rig.set_i32(w, 0);
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kCartIndex3Axis, -1);
    for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, -1);
    rig.set_i32(rig::kModel, 4);  // a pan/tilt head at the origin
    rig.set_i32(rig::kAxisPan, 0);
    rig.set_i32(rig::kAxisTilt, 1);
    move.set_i32(ttw::kTtFlag, 2);
    move.set_i32(ttw::kHorizonMode, 1);
    for (auto& a : axes) {
      a.internal_scale = a.display_scale = 0.001f;
    }
    in.axis = axes;
    in.move_curve = move_curves;
    in.prev_demand = prev.data();
    in.move = &move;
    in.rig = &rig;
    ectx = make_eval_context(st, in, -1, nullptr);
    c.move = &move;
    c.rig = &rig;
    c.lens[0] = &lens;
    c.eval = &ectx;
    c.axis = axes;
    c.mem = &mem;
    c.src.cart = cart;
  }
  void TearDown() override {
    for (CsegChain& k : cart) k.reset();  // freed while the test's allocator counts
    reset_kinematic_models();
    CurveTest::TearDown();
  }
  void curve(int i, float base, float slope) {
    cart[static_cast<std::size_t>(i)] = cseg_new(0.0f, 1.0f, base, slope, 0.0f, 0.0f);
  }

  Movedata move{};
  Rigdata rig{};
  Lensdata lens{};
  std::array<Axisdata, 3> axes{};
  std::array<CsegChain, 3> move_curves;
  std::array<std::int32_t, 3> prev{};
  std::array<CsegChain, kTrackingValues> cart;
  EvalState st;
  EvalInputs in;
  EvalContext ectx{};
  TrackingMemory mem;
  TrackingContext c;
};

TEST_F(Tracking, AnglesPlaceTheTargetFourMetresAlongTheView) {
  struct Case {
    float pan, tilt;
    float x, y, z;  // the target from a camera at (1, 2, 3)
  };
  const float q = static_cast<float>(std::acos(-1.0) / 2);
  for (const Case k : {Case{0.0f, 0.0f, 5.0f, 2.0f, 3.0f}, Case{q, 0.0f, 1.0f, 6.0f, 3.0f},
                       Case{0.0f, q, 1.0f, 2.0f, 7.0f}}) {
    curve(0, 1.0f, 0.0f), curve(1, 2.0f, 0.0f), curve(2, 3.0f, 0.0f);
    curve(6, k.pan, 0.0f), curve(7, k.tilt, 0.0f);
    mem.clear_caches();
    TrackingPose p{};
    ttpositions(c, 0.5, p, kTrackPlay);
    EXPECT_NEAR(p[3], k.x, 1e-5) << k.pan << " " << k.tilt;
    EXPECT_NEAR(p[4], k.y, 1e-5);
    EXPECT_NEAR(p[5], k.z, 1e-5);
  }
}

TEST_F(Tracking, TimeOutsideTheMoveIsHeldToItsEnds) {
  curve(0, 1.0f, 2.0f), curve(1, 0.0f, 0.0f), curve(2, 0.0f, 0.0f);
  curve(6, 0.0f, 0.0f), curve(7, 0.0f, 0.0f);
  std::array<float, 3> out{};
  std::array<float, kEvalHeads> focus{};
  for (const auto& [t, x] : {std::pair{1.3, 3.0f}, std::pair{-0.2, 1.0f}, std::pair{std::nan(""), 1.0f}}) {
    TrackingPose p{};
    mem.clear_caches();
    ASSERT_EQ(TTruntime(c, t, out, p, focus, kTrackPlay), 0) << t;
    EXPECT_FLOAT_EQ(p[0], x) << t;
  }
}

TEST_F(Tracking, WithoutTrackingNothingIsWritten) {
  move.set_i32(ttw::kTtFlag, 0);
  std::array<float, 3> out{7.0f, 7.0f, 7.0f};
  std::array<float, kEvalHeads> focus{};
  TrackingPose p{};
  p.fill(9.0f);
  EXPECT_EQ(TTruntime(c, 0.5, out, p, focus, kTrackPlay), 0);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(p[0], 9.0f);
  EXPECT_EQ(lines().back(), "Z: TTruntime called without tt_flag ? \n");
}

TEST_F(Tracking, LiveValuesReplaceTheirsThroughAllTwentyFourValues) {
  curve(0, 1.0f, 0.0f), curve(1, 2.0f, 0.0f), curve(2, 3.0f, 0.0f);
  std::array<std::int16_t, kTrackingValues> states{};
  std::array<float, kTrackingValues> live{};
  live.fill(-5.0f);
  states[1] = 4;   // live
  states[20] = 1;  // beyond the pose: only the live mode writes it
  c.src.cart_mimic_state = states;
  c.src.live = live;
  TrackingPose p{};
  p.fill(0.5f);
  ttpositions(c, 0.5, p, kTrackLive);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[1], -5.0f);
  EXPECT_EQ(p[20], -5.0f);
  EXPECT_EQ(p[21], 0.5f);
}

TEST_F(Tracking, ArmRigWithoutControlledRollRefusesTheRightEyeOnce) {
  rig.set_i32(rig::kModel, 1);
  move.set_i32(ttw::kStereoRight, 1);
  curve(0, 1.0f, 0.0f), curve(13, 0.065f, 0.0f);
  TrackingPose p{};
  ttpositions(c, 0.5, p, kTrackPlay);
  EXPECT_EQ(move.i32(ttw::kStereoRight), 0);
  EXPECT_EQ(p[0], 1.0f);  // the camera is not moved sideways
  const std::size_t warned = lines().size();
  ttpositions(c, 0.5, p, kTrackPlay);
  EXPECT_EQ(lines().size(), warned);
}

TEST_F(Tracking, TheRightEyeMovesSidewaysByTheInteraxial) {
  move.set_i32(ttw::kStereoRight, 1);
  curve(0, 1.0f, 0.0f), curve(13, 0.065f, 0.0f);  // looking along x
  TrackingPose p{};
  ttpositions(c, 0.5, p, kTrackPlay);
  EXPECT_NEAR(p[0], 1.0f, 1e-6);
  EXPECT_NEAR(std::fabs(p[1]), 0.065f, 1e-6);
  EXPECT_NEAR(p[3], 5.0f, 1e-5);  // the view's angles are the pose's own
}

TEST_F(Tracking, APoseTheRigCannotTakeAnswersTheInversesStatus) {
  rig.set_i32(rig::kModel, -1);  // no model: nothing can be solved
  curve(0, 1.0f, 0.0f);
  std::array<float, 3> out{};
  std::array<float, kEvalHeads> focus{};
  TrackingPose p{};
  EXPECT_EQ(TTruntime(c, 0.5, out, p, focus, kTrackPlay), kKinematicsNoModel);
  EXPECT_EQ(mem.last_status, kKinematicsNoModel);
}

// Transform modes 3 and 4: the rig's auxiliary axes' own moves (counts x
// display scale) offset the pose. Axis 0 never counts as an auxiliary axis.
TEST_F(Tracking, AuxiliaryAxesOffsetThePoseInTransformModesThreeAndFour) {
  std::array<Axisdata, 7> aux_axes{};
  std::array<CsegChain, 7> aux_curves;
  std::array<std::int32_t, 7> aux_prev{};
  for (auto& a : aux_axes) a.internal_scale = 0.001f, a.display_scale = 0.01f;
  const float counts[7] = {999.0f, 0.0f, 0.0f, 100.0f, 200.0f, 300.0f, 0.0f};
  for (std::size_t a = 0; a < 7; ++a) {
    if (counts[a] != 0.0f) aux_curves[a] = cseg_new(0.0f, 1.0f, counts[a], 0.0f, 0.0f, 0.0f);
  }
  in.axis = aux_axes;
  in.move_curve = aux_curves;
  in.prev_demand = aux_prev.data();
  const int named[6] = {3, 4, -1, 5, 6, 0};  // XV, YV, ZV, XT, YT, ZT
  for (std::size_t k = 0; k < 6; ++k) rig.set_i32(rig::kAxisAuxXV + k, named[k]);
  ectx = make_eval_context(st, in, -1, nullptr);
  c.axis = aux_axes;
  st.demand_units[3] = 42.0f;
  curve(0, 1.0f, 0.0f), curve(1, 2.0f, 0.0f), curve(2, 3.0f, 0.0f);  // camera (1, 2, 3)
  curve(3, 5.0f, 0.0f), curve(4, 2.0f, 0.0f), curve(5, 3.0f, 0.0f);  // target (5, 2, 3)

  struct Case {
    int mode, tt;
    std::array<float, 3> camera, target, up;
    float pan;  // degrees
  };
  for (const Case k : {Case{3, 2, {2, 4, 3}, {6, 4, 3}, {1, 2, 0}, 0.0f},
                       Case{4, 2, {2, 4, 3}, {5, 2, 3}, {0, 0, 0}, 3.0f},
                       Case{4, 1, {2, 4, 3}, {9, 4, 3}, {1, 2, 0}, 0.0f},
                       Case{0, 2, {1, 2, 3}, {5, 2, 3}, {0, 0, 0}, 0.0f}}) {
    move.set_i32(ttw::kTransformMode, k.mode);
    move.set_i32(ttw::kTtFlag, k.tt);
    mem.clear_caches();
    TrackingPose p{};
    ttpositions(c, 0.5, p, kTrackPlay);
    const std::string at = "mode " + std::to_string(k.mode) + " tt " + std::to_string(k.tt);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(p[i], k.camera[i], 1e-5) << at;
      EXPECT_NEAR(p[3 + i], k.target[i], 1e-5) << at;
      EXPECT_NEAR(p[9 + i], k.up[i], 1e-5) << at;
    }
    if (k.tt == 2) {
      EXPECT_NEAR(p[pose::kPan] * 57.29577951308232, k.pan, 1e-4) << at;
    }
  }
  EXPECT_EQ(st.demand_units[3], 42.0f);  // the axis's reported demand is its own evaluator's
}

}  // namespace
}  // namespace tavix::root
