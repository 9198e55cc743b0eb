#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/blank.h"
#include "root/curves/curve_test_support.h"
#include "root/curves/kinematics_rig_test_support.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {
namespace {

using namespace rigtest;

// ------------------------------------------------------------ dolly with jib

class DollyArmTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 0);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5},
         {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    rig.set_f32(rig::kSwanNeck, 0.2f);
  }
};

TEST_F(DollyArmTest, StraightAheadAtJibHeightIsTheLevelJib) {
  lens.x_nodal_offset = 0.0f;
  // Pivot 2.5 m ahead of the track at 0: jib + swan neck + pivot offset.
  std::vector<float> axes{0.5f, 0.3f, 0.4f, 0, 0, 0.2f, 0.1f, 0};
  float dist = 0.0f;
  ASSERT_EQ(invkine(looking(3.0, 0, 1.2, 9, 0, 1.2), dist, axes, 3.0f, rig, lens), 0);
  EXPECT_NEAR(axes[2], 0.0f, 1e-6);  // rotate
  EXPECT_NEAR(axes[5], 0.0f, 1e-6);  // pan
  EXPECT_NEAR(axes[1], 0.0f, 1e-6);  // the level jib's lift position
  EXPECT_NEAR(axes[0], 0.5f, 1e-6);  // track
  EXPECT_NEAR(dist, 6.0f, 1e-6);
}

TEST_F(DollyArmTest, OverTheTopTheDirectionTermsTurnAndThePanFlips) {
  // The head looks back over the top: tilt 120 degrees with pan 0.
  const std::vector<float> axes{0.5f, 0.2f, 0.1f, 0, 0, 0.0f, static_cast<float>(2 * kPi / 3), 0};
  lens.z_nodal_offset = 0.1f;
  const CartPose want = forward(axes);
  // Remembering a tilt near 180 degrees the head stays over the top.
  rig.set_f32(kword::kLastTilt, static_cast<float>(2 * kPi / 3));
  rig.set_f32(kword::kLastPan, 0.0f);
  rig.set_f32(kword::kLastRotate, 0.1f);
  std::vector<float> solved(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  EXPECT_NEAR(solved[5], 0.0f, 1e-4);
  EXPECT_NEAR(solved[6], 2 * kPi / 3, 1e-4);
  const CartPose got = forward(solved);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << k;
}

TEST_F(DollyArmTest, SeededRoundTrips) {
  auto axes_of = [](float lift_lo, float lift_hi) {
    return [=](const std::function<float(double, double)>& uni) {
      return std::vector<float>{uni(-2, 2),       uni(lift_lo, lift_hi), uni(-1.2, 1.2), 0, 0, uni(-2.5, 2.5),
                                uni(-0.8, 0.8),   uni(-0.5, 0.5)};
    };
  };
  auto lift_geometry = [](Rigdata& r) {
    r.set_f32(rig::kLiftConstant, 0.5f);
    r.set_f32(rig::kRailRadius, 0.1f);
    r.set_f32(rig::kStrutLengthAtZero, 0.6f);
    r.set_f32(rig::kBackLength, 0.4f);
  };
  const std::vector<std::size_t> solved{0, 1, 2, 5, 6, 7};
  const std::vector<std::size_t> unique{0, 1, 2, 5, 6};
  std::vector<Trip> trips{
      {"lift is the arm angle", [](Rigdata&, Lensdata&) {}, axes_of(-0.6f, 0.6f), solved, unique},
      {"lens offsets", [](Rigdata&, Lensdata& l) { l.y_nodal_offset = 0.05f; l.z_nodal_offset = -0.08f; },
       axes_of(-0.6f, 0.6f), solved, unique},
      {"vertical lift", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 1); }, axes_of(-0.5f, 0.8f), solved,
       unique},
      // The column's height search converges for a jib of 1 m.
      {"column lift",
       [&](Rigdata& r, Lensdata&) {
         r.set_i32(rig::kLiftType, 0);
         r.set_f32(kword::kArmLengthAtZero, 1.0f);
         lift_geometry(r);
       },
       axes_of(0.0f, 0.3f), solved, unique},
      // Without a sub-arm the dolly lift's shift is 0: its travel is twice
      // the jib's angle.
      {"dolly sub-arm lift", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 7); }, axes_of(-1.0f, 1.0f),
       solved, unique},
      {"strut lift", [&](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 2); lift_geometry(r); },
       axes_of(-0.1f, 0.1f), solved, unique},
      {"strut lift, shortening", [&](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 4); lift_geometry(r); },
       axes_of(-0.1f, 0.1f), solved, unique},
      {"strut foot moves", [&](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 6); lift_geometry(r); },
       axes_of(-0.05f, 0.05f), solved, unique},
      {"strut lift, reversed", [&](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 8); lift_geometry(r); },
       axes_of(-0.1f, 0.1f), solved, unique},
      // A snorkel's view offset lies along its own axis in the inverse and
      // along the head in the forward model: without one the two agree.
      {"snorkel", [](Rigdata&, Lensdata& l) { l.snorkel = 1; l.z_nodal_offset = 0.04f; },
       [&](const std::function<float(double, double)>& uni) {
         std::vector<float> a = axes_of(-0.6f, 0.6f)(uni);
         a[6] = uni(-1.4, -0.1);
         return a;
       },
       solved, unique},
      {"tiltfold 0, pan jump", [](Rigdata&, Lensdata&) {}, axes_of(-0.6f, 0.6f), solved, {0, 1, 2}, true},
      {"tiltfold 1, pan jump", [](Rigdata& r, Lensdata&) { r.set_i32(kword::kTiltFold, 1); },
       axes_of(-0.6f, 0.6f), solved, {0, 1, 2}, true},
      {"tiltfold 2, pan jump", [](Rigdata& r, Lensdata&) { r.set_i32(kword::kTiltFold, 2); },
       axes_of(-0.6f, 0.6f), solved, {0, 1, 2}, true},
  };
  round_trips(*this, rig, lens, trips);
}

// ------------------------------------------------------------ simple dolly

class SimpleDollyTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 2);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}});
    rig.set_i32(rig::kLiftType, 3);
    rig.set_i32(rig::kJibPosition, 1);
    rig.set_f32(rig::kSwanNeck, 0.2f);
  }
};

TEST_F(SimpleDollyTest, SeededRoundTrips) {
  // The inverse leaves out the lift pivot offset that the arm rigs' forward
  // model adds (0 here); the jib points along the track (position 1).
  auto draw = [](const std::function<float(double, double)>& uni) {
    return std::vector<float>{uni(-2, 2), uni(-0.6, 0.6), 0, 0, 0, uni(-2.5, 2.5), uni(-0.8, 0.8), 0};
  };
  std::vector<Trip> trips{
      {"jib forward", [](Rigdata&, Lensdata&) {}, draw, {0, 1, 5, 6}, {0, 1, 5, 6}},
      {"jib forward, lens offsets", [](Rigdata&, Lensdata& l) { l.y_nodal_offset = 0.05f; l.z_nodal_offset = -0.08f; },
       draw, {0, 1, 5, 6}, {0, 1, 5, 6}},
      {"vertical lift", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 1); }, draw, {0, 1, 5, 6},
       {0, 1, 5, 6}},
      {"snorkel", [](Rigdata&, Lensdata& l) { l.snorkel = 1; l.z_nodal_offset = 0.04f; },
       [&](const std::function<float(double, double)>& uni) {
         std::vector<float> a = draw(uni);
         a[6] = uni(-1.4, -0.1);
         return a;
       },
       {0, 1, 5, 6}, {0, 1, 5, 6}},
      {"pan jump", [](Rigdata&, Lensdata&) {}, draw, {0, 1, 5, 6}, {0, 1}, true, false},
      // Mostly only the head as drawn reaches the camera sideways; in a few
      // draws the head over the top reaches it too, from another track and
      // lift, and the flip rule takes that one: the pose alone is compared.
      {"pan jump, lens offsets", [](Rigdata&, Lensdata& l) { l.y_nodal_offset = 0.05f; l.z_nodal_offset = -0.08f; },
       draw, {0, 1, 5, 6}, {}, true, false},
      {"jib to the left, lens offsets",
       [](Rigdata& r, Lensdata& l) {
         r.set_i32(rig::kJibPosition, 2);
         l.y_nodal_offset = 0.05f;
         l.z_nodal_offset = -0.08f;
       },
       draw, {0, 1, 5, 6}, {0, 1, 5, 6}},
      {"jib back, lift pivot offset",
       [](Rigdata& r, Lensdata&) {
         r.set_i32(rig::kJibPosition, 3);
         r.set_f32(rig::kLiftPivotOffset, 0.3f);
       },
       draw, {0, 1, 5, 6}, {0, 1, 5, 6}},
      {"jib to the right", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kJibPosition, 4); }, draw, {0, 1, 5, 6},
       {0, 1, 5, 6}},
  };
  round_trips(*this, rig, lens, trips);
}

TEST_F(SimpleDollyTest, JibPositionsAndTheIllegalOne) {
  lens.x_nodal_offset = 0.0f;
  struct Case {
    int jp;
    double side;  // where the camera stands beside the track
    float track;
    double pan;
    bool illegal;
  };
  // The jib's reach (2 m + 0.2 m swan neck) points along the track, to its
  // left, back or to its right (an illegal position turns it as the forward
  // does: 7 is three quarter turns past 1); the head's pan is the view's less
  // the jib's heading.
  for (const Case c : {Case{1, 0.0, 4.0f - 2.2f, 0.0, false}, Case{3, 0.0, 4.0f + 2.2f, -kPi, false},
                       Case{2, 2.2, 4.0f, -kPi / 2, false}, Case{4, -2.2, 4.0f, kPi / 2, false},
                       Case{7, 0.0, 4.0f + 2.2f, -kPi, true}}) {
    SCOPED_TRACE(c.jp);
    clear_lines();
    rig.set_i32(rig::kJibPosition, c.jp);
    rig.set_f32(kword::kLastPan, static_cast<float>(c.pan));
    std::vector<float> axes(8, 0.0f);
    float dist = 0.0f;
    ASSERT_EQ(invkine(looking(4.0, c.side, 1.2, 9, c.side, 1.2), dist, axes, 3.0f, rig, lens), 0);
    EXPECT_NEAR(axes[0], c.track, 1e-5);
    EXPECT_NEAR(std::remainder(axes[5] - c.pan, 2 * kPi), 0.0, 1e-5);
    EXPECT_EQ(logged("Z: Illegal rptr->jibpos 7\n"), c.illegal);
    // A camera the jib cannot reach sideways is refused.
    EXPECT_EQ(invkine(looking(4.0, c.side + 0.3, 1.2, 9, c.side + 0.3, 1.2), dist, axes, 3.0f, rig, lens),
              kKinematicsBadMove);
  }
}

TEST_F(SimpleDollyTest, APanMoreThanAQuarterTurnAwayFlipsAndMirrorsTheTilt) {
  rig.set_f32(kword::kLastPan, static_cast<float>(kPi));
  rig.set_f32(kword::kLastTilt, 0.0f);
  std::vector<float> axes(8, 0.0f);
  float dist = 0.0f;
  // Looking ahead and 0.3 rad up.
  ASSERT_EQ(invkine(looking(3, 0, 1.2, 3 + std::cos(0.3), 0, 1.2 + std::sin(0.3)), dist, axes, 3.0f, rig, lens), 0);
  EXPECT_NEAR(axes[5], kPi, 1e-5);
  EXPECT_NEAR(axes[6], -kPi - 0.3, 1e-5);
}

TEST_F(SimpleDollyTest, AMountedCameraIsAimedAsIfMountedNormally) {
  // The simple dolly's inverse has no camera mount: the head takes the
  // view's own tilt, where the forward model aimed the lens along the head's
  // z axis.
  lens.x_nodal_offset = 0.0f;
  rig.set_i32(rig::kCameraMount, 1);
  const std::vector<float> axes{1.0f, 0.2f, 0, 0, 0, 0, -0.5f, 0};
  const CartPose want = forward(axes);
  std::vector<float> solved(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  EXPECT_NEAR(solved[6], kPi / 2 - 0.5, 1e-5);
}

// ------------------------------------------------------------ orthogonal axes

class OrthoTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 3);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisLateral, 4}, {rig::kAxisPan, 5},
         {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_f32(rig::kCameraSideOffsetAt0, 0.4f);
  }
};

// A Blender camera on the orthogonal rig: pan 120 / tilt -10 and pan -60 /
// tilt -170 over the top show the same view (and so does pan 120 less a whole
// turn). The model takes the way nearest the last pan; with soft limits the
// way inside them is taken, the nearest to where the axes stand of those
// inside, and never one outside while one inside exists. Ranges in radians
// (both scales 1).
TEST_F(OrthoTest, OfTheWaysToOneViewTheOneInsideTheAxisLimitsIsTaken) {
  lens.y_nodal_offset = 0.03f;  // the carriage stands elsewhere for the other way
  const double deg = kPi / 180;
  const std::vector<float> axes{1.0f, 0.5f, 0, 0, 0.2f, static_cast<float>(120 * deg), static_cast<float>(-10 * deg),
                                0.1f};
  const CartPose pose = forward(axes);
  constexpr double kNone = 1e9;
  struct Case {
    const char* name;
    double last_pan;                        // degrees: where the pan stands
    double pan_lo, pan_hi, tilt_lo, tilt_hi;  // degrees; kNone: no limits
    double pan, tilt;                       // the answer, degrees
  };
  const Case cases[] = {
      {"no limits: the way nearest the pan", 100, kNone, kNone, kNone, kNone, 120, -10},
      {"no limits, pan standing behind", -80, kNone, kNone, kNone, kNone, -60, -170},
      {"the pan's limit turns the head over the top", 100, -180, 90, kNone, kNone, -60, -170},
      {"the nearest way is inside: kept", -80, -180, 90, kNone, kNone, -60, -170},
      {"the pan's limit keeps the head from going over", -80, 0, 180, kNone, kNone, 120, -10},
      {"a whole turn round", 100, -270, -200, kNone, kNone, -240, -10},
      {"no way inside: the nearest way stands", 100, -180, 90, -90, 90, 120, -10},
      {"the other way just inside the pan's limit", 100, -60.01, 90, kNone, kNone, -60, -170},
      {"the other way just beyond the pan's limit: the nearest way stands", 100, -59.99, 90, kNone, kNone, 120, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Axisdata> limits(axes.size());
    for (Axisdata& r : limits) {
      r.display_scale = r.internal_scale = 1.0f;
      r.min_limit = r.max_limit = blank_float();
    }
    if (c.pan_lo != kNone) {
      limits[5].min_limit = static_cast<float>(c.pan_lo * deg);
      limits[5].max_limit = static_cast<float>(c.pan_hi * deg);
    }
    if (c.tilt_lo != kNone) {
      limits[6].min_limit = static_cast<float>(c.tilt_lo * deg);
      limits[6].max_limit = static_cast<float>(c.tilt_hi * deg);
    }
    rig.set_f32(kword::kLastPan, static_cast<float>(c.last_pan * deg));
    rig.set_f32(kword::kLastTilt, static_cast<float>((c.last_pan > 0 ? -10 : -170) * deg));
    std::vector<float> solved{0.0f, 0.0f, 0, 0, 0.0f, static_cast<float>(c.last_pan * deg), 0.0f, 0.1f};
    HeadDistances d{};
    InverseInputs in;
    in.limits = limits;
    ASSERT_EQ(invkine(pose, d, solved, 3.0f, rig, lens, in), 0);
    EXPECT_NEAR(solved[5] / deg, c.pan, 1e-3);
    EXPECT_NEAR(solved[6] / deg, c.tilt, 1e-3);
    // Whichever way, the rig shows the pose asked.
    const CartPose back = forward(solved);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(back[k], pose[k], 1e-5) << "value " << k;
    // The memory words follow the answer.
    EXPECT_NEAR(rig.f32(kword::kLastPan), solved[5], 1e-6);
  }
}

TEST_F(OrthoTest, ZeroOffsetsPutTheCameraOnTheAxes) {
  lens.x_nodal_offset = 0.0f;
  const std::vector<float> axes{1.5f, 0.7f, 0, 0, -0.3f, 0, 0, 0};
  const CartPose p = forward(axes);
  EXPECT_FLOAT_EQ(p[0], 1.5f);
  EXPECT_FLOAT_EQ(p[1], -0.3f + 0.4f);
  EXPECT_FLOAT_EQ(p[2], 0.7f + 1.2f);
  // The up point is the target.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(p[pose::kUp + k], p[pose::kTarget + k]);
  std::vector<float> solved(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(p, dist, solved, 3.0f, rig, lens), 0);
  for (std::size_t k : {0u, 1u, 4u, 5u, 6u}) EXPECT_NEAR(solved[k], axes[k], 1e-6) << k;
}

TEST_F(OrthoTest, ASnorkelAtTiltZeroLooksStraightUp) {
  lens.snorkel = 1;
  lens.view_offset = 0.1f;
  const CartPose p = forward({1, 0.5f, 0, 0, 0, 0.3f, 0, 0});
  const float d = p[5] - p[2];
  EXPECT_GT(d, 0.0f);
  EXPECT_NEAR(p[3], p[0], 1e-6);
  EXPECT_NEAR(p[4], p[1], 1e-6);
  // The view offset lies along the snorkel's Z offset.
  EXPECT_NEAR(p[2], 0.5f + 1.2f + 0.1f, 1e-6);
}

TEST_F(OrthoTest, SeededRoundTrips) {
  auto draw = [](double tilt_lo, double tilt_hi) {
    return [=](const std::function<float(double, double)>& uni) {
      return std::vector<float>{uni(-2, 2), uni(-1, 1), 0, 0, uni(-2, 2), uni(-2.5, 2.5), uni(tilt_lo, tilt_hi),
                                uni(-0.5, 0.5)};
    };
  };
  const std::vector<std::size_t> solved{0, 1, 4, 5, 6};
  std::vector<Trip> trips{
      {"nodal offsets", [](Rigdata&, Lensdata& l) { l.y_nodal_offset = 0.05f; l.z_nodal_offset = -0.08f; },
       draw(-1.4, 1.4), solved, solved},
      {"view offset", [](Rigdata&, Lensdata& l) { l.view_offset = 0.07f; }, draw(-1.4, 1.4), solved, solved},
      {"snorkel", [](Rigdata&, Lensdata& l) { l.snorkel = 1; l.view_offset = 0.07f; l.z_nodal_offset = 0.03f; },
       draw(-1.4, -0.1), solved, solved},
      // A flipped head carries its side and up offsets mirrored.
      {"pan jump", [](Rigdata&, Lensdata&) {}, draw(-1.4, 1.4), solved, {0, 1, 4}, true},
      // (the carriage then stands elsewhere to put the camera where it was).
      {"pan jump, nodal offsets", [](Rigdata&, Lensdata& l) { l.y_nodal_offset = 0.05f; l.z_nodal_offset = -0.08f; },
       draw(-1.4, 1.4), solved, {}, true},
  };
  round_trips(*this, rig, lens, trips);
}

// ------------------------------------------------------------ large rig

class BigRigTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 8);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisExtend, 3},
         {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    rig.set_i32(rig::kOuterArmMode, 2);
  }
};

TEST_F(BigRigTest, VerticalLiftStraightAheadIsRotateZeroAndTheDistance) {
  rig.set_i32(rig::kLiftType, 1);
  rig.set_f32(rig::kLiftPivotOffset, 0.0f);
  lens.x_nodal_offset = 0.0f;
  std::vector<float> axes{0.5f, 0, 0.3f, 0, 0, 0, 0, 0};
  float dist = 0.0f;
  ASSERT_EQ(invkine(looking(4.0, 0, 2.0, 8, 0, 2.0), dist, axes, 3.0f, rig, lens), 0);
  EXPECT_NEAR(axes[2], 0.0f, 1e-6);
  EXPECT_NEAR(axes[3] + 2.0f, 3.5f, 1e-5);  // arm length: the pivot's distance
  EXPECT_NEAR(axes[1], 2.0f - 1.2f, 1e-5);  // the column
  // The rig's own outer-arm mode is back.
  EXPECT_EQ(rig.i32(rig::kOuterArmMode), 2);
}

TEST_F(BigRigTest, ColumnHeightIsAddedOnce) {
  rig.set_i32(rig::kLiftType, 1);
  const CartPose p = forward({0, 0.6f, 0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(p[2], 0.6f + 1.2f, 1e-6);
}

TEST_F(BigRigTest, RollingSnorkelIsLoggedOnEveryForwardCall) {
  lens.snorkel = 1;
  lens.snorkel_rolls = 1;
  for (int i = 0; i < 2; ++i) {
    clear_lines();
    (void)forward({0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(logged("Z: Rolling snorkel - this is not tested\n"));
  }
}

TEST_F(BigRigTest, SeededRoundTrips) {
  auto draw = [](double lift_lo, double lift_hi) {
    return [=](const std::function<float(double, double)>& uni) {
      return std::vector<float>{uni(-2, 2),     uni(lift_lo, lift_hi), uni(-1.2, 1.2), uni(0, 1.5), 0,
                                uni(-2.5, 2.5), uni(-0.8, 0.8),        uni(-0.5, 0.5)};
    };
  };
  auto lift_geometry = [](Rigdata& r) {
    r.set_f32(rig::kLiftConstant, 0.5f);
    r.set_f32(rig::kRailRadius, 0.1f);
    r.set_f32(rig::kStrutLengthAtZero, 0.6f);
    r.set_f32(rig::kBackLength, 0.4f);
  };
  const std::vector<std::size_t> track_held{1, 2, 3, 5, 6, 7};
  const std::vector<std::size_t> extend_held{0, 1, 2, 5, 6, 7};
  const std::vector<std::size_t> unique{0, 1, 2, 3, 5, 6};
  auto extend = [](Rigdata& r, Lensdata&) { r.set_i32(rig::kMasterTrackExtend, 1); };
  std::vector<Trip> trips{
      {"track held", [](Rigdata&, Lensdata&) {}, draw(-0.6, 0.6), track_held, unique},
      {"extend held", extend, draw(-0.6, 0.6), extend_held, unique},
      {"outer arm", [](Rigdata& r, Lensdata&) { r.set_f32(rig::kOuterArmLength, 0.4f); r.set_f32(rig::kOuterArmPivotOffset, 0.1f); },
       draw(-0.6, 0.6), track_held, unique},
      {"outer arm, extend held",
       [&](Rigdata& r, Lensdata& l) {
         extend(r, l);
         r.set_f32(rig::kOuterArmLength, 0.4f);
         r.set_f32(rig::kOuterArmPivotOffset, 0.1f);
       },
       draw(-0.6, 0.6), extend_held, unique},
      // The head's angle to the horizontal, with no outer arm to carry it.
      {"head angle", [](Rigdata& r, Lensdata&) { r.set_f32(rig::kHeadAngle, 20.0f); }, draw(-0.6, 0.6), track_held,
       unique},
      {"lens offsets", [](Rigdata&, Lensdata& l) { l.y_nodal_offset = 0.05f; l.z_nodal_offset = -0.08f; },
       draw(-0.6, 0.6), track_held, unique},
      {"head angle, outer arm",
       [](Rigdata& r, Lensdata&) {
         r.set_f32(rig::kHeadAngle, 20.0f);
         r.set_f32(rig::kOuterArmLength, 0.4f);
         r.set_f32(rig::kOuterArmPivotOffset, 0.1f);
       },
       draw(-0.6, 0.6), track_held, unique},
      {"head angle, outer arm, extend held",
       [&](Rigdata& r, Lensdata& l) {
         extend(r, l);
         r.set_f32(rig::kHeadAngle, 20.0f);
         r.set_f32(rig::kOuterArmLength, 0.4f);
         r.set_f32(rig::kOuterArmPivotOffset, 0.1f);
       },
       draw(-0.6, 0.6), extend_held, unique},
      // The keep-level solutions leave out the swan neck: only the head's
      // angle takes part.
      {"swan neck, head angle", [](Rigdata& r, Lensdata&) { r.set_f32(rig::kSwanNeck, 1e-6f); r.set_f32(rig::kHeadAngle, 20.0f); },
       draw(-0.6, 0.6), track_held, unique},
      {"strut lift", [&](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 2); lift_geometry(r); },
       draw(-0.1, 0.1), track_held, unique},
      {"keep horizon level",
       [](Rigdata& r, Lensdata&) {
         r.set_i32(rig::kRollMode, 1);
         r.set_f32(rig::kHeadAngle, 20.0f);
       },
       draw(-0.6, 0.6),
       track_held, unique},
      {"keep horizon relative", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kRollMode, 2); }, draw(-0.6, 0.6),
       track_held, unique},
      {"tiltfold 1, pan jump", [](Rigdata& r, Lensdata&) { r.set_i32(kword::kTiltFold, 1); }, draw(-0.6, 0.6),
       track_held, {0, 1, 2, 3}, true},
      // The large rig carries its camera the normal way whatever the mount
      // word says, both ways.
      {"camera mount 3", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kCameraMount, 3); }, draw(-0.6, 0.6),
       track_held, unique},
  };
  // Keeping the horizon level: the wanted pose's roll is the horizon roll of
  // its own head.
  for (Trip& t : trips) {
    if (std::string(t.name) != "keep horizon level") continue;
    auto inner = t.draw;
    t.draw = [this, inner](const std::function<float(double, double)>& uni) {
      std::vector<float> axes = inner(uni);
      float fresh = 0.0f;
      const float head = rig.f32(rig::kHeadAngle) * static_cast<float>(kPi / 180.0);
      axes[7] = horizonroll(axes[5], axes[6], 0, axes[1], head - axes[1], 0.0f, &fresh, rig, lens);
      return axes;
    };
  }
  round_trips(*this, rig, lens, trips);
}

TEST_F(BigRigTest, VerticalLiftRoundTrip) {
  // The column branch leaves out the lift pivot offset and the outer arm;
  // both are 0 here.
  rig.set_i32(rig::kLiftType, 1);
  rig.set_f32(rig::kLiftPivotOffset, 0.0f);
  auto draw = [](const std::function<float(double, double)>& uni) {
    return std::vector<float>{uni(-2, 2), uni(0, 1), uni(-1.2, 1.2), uni(0, 1.5), 0, uni(-2.5, 2.5),
                              uni(-0.8, 0.8), uni(-0.5, 0.5)};
  };
  round_trips(*this, rig, lens,
              {{"track held", [](Rigdata&, Lensdata&) {}, draw, {1, 2, 3, 5, 6, 7}, {0, 1, 2, 3, 5, 6}},
               {"extend held", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kMasterTrackExtend, 1); }, draw,
                {0, 1, 2, 5, 6, 7}, {0, 1, 2, 3, 5, 6}}});
}

// ------------------------------------------------------------ left-out terms

// Terms the forward models add along the track (rotate 0) that the inverses
// once left out: the pose comes back.
TEST_F(RigModelTest, TermsAlongTheTrackComeBack) {
  struct Case {
    const char* name;
    int model;
    int lift_type;
    std::function<void(Rigdata&)> set;
    std::vector<float> axes;
  };
  const float sub_arm_travel = 0.8f;
  const Case cases[] = {
      {"simple dolly: lift pivot offset", 2, 3, [](Rigdata& r) { r.set_f32(rig::kLiftPivotOffset, 0.3f); },
       {1, 0.2f, 0, 0, 0, 0.1f, 0.1f, 0}},
      {"dolly: sub-arm shift", 0, 7, [](Rigdata& r) { r.set_f32(rig::kDollySubArmLength, 0.5f); },
       {1, sub_arm_travel, 0, 0, 0, 0.1f, 0.1f, 0}},
      {"large rig, column: lift pivot offset", 8, 1, [](Rigdata& r) { r.set_f32(rig::kLiftPivotOffset, 0.3f); },
       {1, 0.2f, 0, 0.4f, 0, 0.1f, 0.1f, 0}},
      {"large rig, column: outer arm at a head angle", 8, 1,
       [](Rigdata& r) {
         r.set_f32(rig::kOuterArmLength, 0.4f);
         r.set_f32(rig::kOuterArmPivotOffset, 0.1f);
         r.set_f32(rig::kHeadAngle, 10.0f);
       },
       {1, 0.2f, 0, 0.4f, 0, 0.1f, 0.1f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.set_i32(rig::kModel, c.model);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, c.model == 2 ? -1 : 2},
         {rig::kAxisExtend, c.model == 8 ? 3 : -1}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}});
    rig.set_i32(rig::kLiftType, c.lift_type);
    rig.set_i32(rig::kJibPosition, 1);
    rig.set_f32(rig::kLiftPivotOffset, 0.0f);
    c.set(rig);
    const CartPose want = forward(c.axes);
    std::vector<float> solved = c.axes;
    float dist = 0.0f;
    ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
    const CartPose got = forward(solved);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], kPlaceTolerance) << "camera " << k;
    EXPECT_LT(view_angle_between(want, got), kAngleTolerance);
  }
}

// ------------------------------------------------------------ unreachable

TEST_F(RigModelTest, UnreachableAndSingularPoses) {
  struct Case {
    const char* name;
    int model;
    CartPose pose;
    int master = 0;
  };
  const Case cases[] = {
      {"dolly: camera on the target", 0, looking(3, 0, 1, 3, 0, 1)},
      {"dolly: pivot above the jib", 0, looking(3, 0, 9, 6, 0, 9)},
      {"dolly: pivot beside beyond reach", 0, looking(0, 9, 1.2, 0, 12, 1.2)},
      {"simple dolly: camera on the target", 2, looking(3, 0, 1, 3, 0, 1)},
      {"simple dolly: pivot above the jib", 2, looking(3, 0, 9, 6, 0, 9)},
      {"ortho: camera on the target", 3, looking(3, 0, 1, 3, 0, 1)},
      {"large rig: camera on the target", 8, looking(3, 0, 1, 3, 0, 1)},
      {"large rig: extend held, far above", 8, looking(3, 0, 40, 6, 0, 40), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.set_i32(rig::kModel, c.model);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, c.model == 3 ? -1 : 2},
         {rig::kAxisExtend, c.model == 8 ? 3 : -1}, {rig::kAxisLateral, c.model == 3 ? 4 : -1},
         {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_i32(rig::kLiftType, 3);
    rig.set_i32(rig::kJibPosition, 1);
    rig.set_i32(rig::kMasterTrackExtend, c.master);
    rig.set_f32(kword::kLastPan, 0.25f);
    const Rigdata before = rig;
    std::vector<float> axes{0.5f, 0.1f, 0.2f, 0.3f, 0.0f, 0.4f, 0.1f, 0.0f};
    const std::vector<float> start = axes;
    float dist = 1.0f;
    EXPECT_EQ(invkine(c.pose, dist, axes, 3.0f, rig, lens), kKinematicsBadMove);
    EXPECT_EQ(axes, start);
    EXPECT_EQ(rig.words, before.words);
    EXPECT_EQ(dist, 1.0f);
  }
}

}  // namespace
}  // namespace tavix::root
