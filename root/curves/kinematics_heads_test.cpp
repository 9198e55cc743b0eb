#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/blank.h"
#include "root/curves/kinematics_rig_test_support.h"

namespace tavix::root {
namespace {

using namespace rigtest;

// An unreachable pose answers "Bad move." and leaves the axes and the rig's
// memory words as they were.
void expect_refused(RigModelTest& t, Rigdata& rig, Lensdata& lens, const CartPose& pose) {
  std::vector<float> axes{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  const std::vector<float> before = axes;
  const Rigdata rig_before = rig;
  float dist = 7.0f;
  EXPECT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), kKinematicsBadMove) << t.last_line();
  EXPECT_EQ(axes, before);
  EXPECT_EQ(rig.words, rig_before.words);
  EXPECT_EQ(dist, 7.0f);
}

// ------------------------------------------------------------ pan/tilt head

class PanTiltHeadTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 4);
    fit({{rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
  }
};

TEST_F(PanTiltHeadTest, ViewpointAtHeightZeroIsTakenRelativeToTheHead) {
  std::vector<float> axes(8, 0.0f);
  float dist = 0.0f;
  // At exactly 0 the pose is not lowered by the head's height: the target
  // 1 m ahead of the pivot lies 0.85 m beyond the nodal point.
  ASSERT_EQ(invkine(looking(0, 0, 0, 1, 0, 0), dist, axes, 3.0f, rig, lens), 0);
  EXPECT_NEAR(dist, 0.85f, 1e-6);
  EXPECT_NEAR(axes[6], 0.0f, 1e-6);
  // Any other height is lowered by it, the target too.
  ASSERT_EQ(invkine(looking(0, 0, 1e-3, 1, 0, 1e-3), dist, axes, 3.0f, rig, lens), 0);
  // The lens aims from the head through the target: the nodal point lies on
  // that line, 0.15 m out.
  EXPECT_NEAR(dist, std::hypot(1.0, 1.2 - 1e-3) - 0.15, 1e-5);
}

TEST_F(PanTiltHeadTest, NodalOffsetsAimTheLensFromThePivot) {
  // The head stands still at (0, 0, 1.2): whatever the pose's camera point,
  // the lens's line of view is turned through the target, the nodal offsets
  // carried round with the head, whichever of the level head and the one
  // over the top is nearer the pose's camera.
  const CartPose pose = looking(0.5, -0.2, 1.7, 3.5, 1.8, 0.9);
  struct Case {
    float ny, nz;
    float last_pan;
  };
  for (const Case c : {Case{0.0f, 0.0f, 0.5f}, Case{0.07f, -0.05f, 0.5f}, Case{0.07f, -0.05f, 0.5f + 3.1f}}) {
    SCOPED_TRACE(::testing::Message() << c.ny << " " << c.last_pan);
    lens.y_nodal_offset = c.ny;
    lens.z_nodal_offset = c.nz;
    rig.set_f32(kword::kLastPan, c.last_pan);
    rig.set_f32(kword::kLastTilt, -0.2f);
    std::vector<float> axes(8, 0.0f);
    float dist = 0.0f;
    ASSERT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), 0);
    const CartPose got = forward(axes);
    CartPose through = got;  // the forward's camera looking at the wanted target
    for (std::size_t k = 3; k < 6; ++k) through[k] = pose[k];
    EXPECT_LT(view_angle_between(got, through), kAngleTolerance);
    EXPECT_NEAR(dist, std::hypot(pose[3] - got[0], pose[4] - got[1], pose[5] - got[2]), 1e-5);
  }
}

TEST_F(PanTiltHeadTest, RollIsUnwrappedAgainstTheHorizonWordWhichStays) {
  rig.set_f32(kword::kLastHorizon, 6.0f);
  CartPose pose = looking(1, 0, 1.2, 4, 0, 1.2);
  pose[pose::kRoll] = 0.1f;
  std::vector<float> axes(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), 0);
  EXPECT_NEAR(axes[7], 0.1 + 2 * kPi, 1e-5);
  EXPECT_EQ(rig.f32(kword::kLastHorizon), 6.0f);
}

TEST_F(PanTiltHeadTest, TargetsNearerThanAnOffsetOrWithoutDirectionAreRefused) {
  // Targets 0.2 m from the head's pivot.
  lens.y_nodal_offset = 0.3f;
  expect_refused(*this, rig, lens, looking(1, 0, 1.2, 0.2, 0, 1.2));  // 0.2 m < |NY|
  lens.y_nodal_offset = 0.0f;
  lens.z_nodal_offset = -0.3f;
  expect_refused(*this, rig, lens, looking(1, 0, 1.2, 0.2, 0, 1.2));  // 0.2 m < |NZ|
  lens.z_nodal_offset = 0.0f;
  expect_refused(*this, rig, lens, looking(1, 0, 1.2, 1, 0, 1.2));    // target on the camera
}

TEST_F(PanTiltHeadTest, SeededRoundTrips) {
  auto head = [](const std::function<float(double, double)>& uni) {
    return std::vector<float>{0, 0, 0, 0, 0, uni(-3, 3), uni(-1.3, 1.3), uni(-1, 1)};
  };
  round_trips(*this, rig, lens,
              {{"head", [](Rigdata&, Lensdata&) {}, head, {5, 6, 7}, {5, 6}},
               {"view offset", [](Rigdata&, Lensdata& l) { l.view_offset = 0.1f; }, head, {5, 6, 7}, {5, 6}},
               {"side and up offsets",
                [](Rigdata&, Lensdata& l) {
                  l.y_nodal_offset = 0.05f;
                  l.z_nodal_offset = -0.08f;
                },
                head, {5, 6, 7}, {5, 6}},
               {"side and up offsets, pan jump",
                [](Rigdata&, Lensdata& l) {
                  l.y_nodal_offset = 0.05f;
                  l.z_nodal_offset = -0.08f;
                },
                head, {5, 6, 7}, {}, true},
               {"snorkel",
                [](Rigdata&, Lensdata& l) {
                  l.snorkel = 1;
                  l.y_nodal_offset = 0.03f;
                  l.z_nodal_offset = 0.04f;
                  l.view_offset = 0.05f;
                },
                head, {5, 6, 7}, {5, 6}},
               {"flip inhibited", [](Rigdata& r, Lensdata&) { r.set_i32(kword::kFlipInhibit, 1); }, head,
                {5, 6, 7}, {5, 6}}});
}

// ------------------------------------------------------------ offset head

class OffsetHeadTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 5);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5},
         {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    rig.set_f32(rig::kSwanNeck, 0.2f);
  }
  const std::vector<float> axes_{0.4f, 0.3f, 0.2f, 0, 0, -0.5f, 0.25f, 0.1f};
};

TEST_F(OffsetHeadTest, BothOffsetsLogOnEveryForwardAndUsePanToTilt) {
  rig.set_f32(rig::kPanToTiltOffset, 0.15f);
  const CartPose pto_only = forward(axes_);
  ASSERT_TRUE(lines().empty());
  rig.set_f32(rig::kTiltToPanOffset, 0.2f);
  const CartPose both = forward(axes_);
  (void)forward(axes_);
  const std::string line = "Z: Error, cannot have pan to tilt offset and tilt to pan offset !\n";
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], line);
  EXPECT_EQ(lines()[1], line);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(both[k], pto_only[k]) << k;
}

TEST_F(OffsetHeadTest, WithoutOffsetsItIsTheDollyWithAJib) {
  const CartPose off = forward(axes_);
  rig.set_i32(rig::kModel, 0);
  const CartPose dolly = forward(axes_);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(off[k], dolly[k], 1e-6) << k;
}

TEST_F(OffsetHeadTest, InverseIgnoresTiltToPanWithItsErrorLine) {
  rig.set_f32(rig::kTiltToPanOffset, 0.2f);
  const CartPose want = forward(axes_);
  std::vector<float> solved(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  EXPECT_EQ(last_line(), "Z: Error, tilt to pan axis offset not yet supported \n");
  // The solve is that of a head without the offset: with it the forward
  // model places the camera elsewhere.
  EXPECT_EQ(solved[7], 0.0f);  // roll is not written
  rig.set_f32(rig::kTiltToPanOffset, 0.0f);
  const CartPose plain = forward(solved);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(plain[k], want[k], 1e-4) << k;
}

TEST_F(OffsetHeadTest, UnreachableJibHeightAndSideAreRefused) {
  expect_refused(*this, rig, lens, looking(1, 0, 4.0, 5, 0, 4.0));    // above the 2 m jib
  expect_refused(*this, rig, lens, looking(1, 3.0, 1.2, 5, 3.0, 1.2));  // beside it, beyond its reach
}

TEST_F(OffsetHeadTest, SeededRoundTrips) {
  auto draw = [](const std::function<float(double, double)>& uni) {
    return std::vector<float>{uni(-2, 2), uni(-0.6, 0.6), uni(-1.2, 1.2), 0, 0, uni(-2.5, 2.5), uni(-0.8, 0.8),
                              uni(-0.5, 0.5)};
  };
  // Roll is read by the forward model and not solved: it stays.
  round_trips(*this, rig, lens,
              {{"no offset", [](Rigdata&, Lensdata&) {}, draw, {0, 1, 2, 5, 6}, {0, 1, 2, 5, 6}},
               {"pan to tilt offset", [](Rigdata& r, Lensdata&) { r.set_f32(rig::kPanToTiltOffset, 0.15f); }, draw,
                {0, 1, 2, 5, 6}, {0, 1, 2, 5, 6}},
               {"snorkel", [](Rigdata& r, Lensdata& l) { l.snorkel = 1; r.set_f32(rig::kPanToTiltOffset, 0.1f); },
                [&](const std::function<float(double, double)>& uni) {
                  std::vector<float> a = draw(uni);
                  a[6] = uni(-1.4, -0.1);
                  return a;
                },
                {0, 1, 2, 5, 6}, {0, 1, 2, 5, 6}}});
}

// ------------------------------------------------------------ overhead rig

// Outer arm on axis 3.
class OverheadTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 6);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisOuterArm, 3},
         {rig::kAxisLateral, 4}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    rig.set_f32(rig::kOuterArmLength, 0.5f);
  }
  std::vector<float> draw(const std::function<float(double, double)>& uni) const {
    return {uni(-2, 2), uni(-0.5, 0.5), uni(-1.2, 1.2), uni(-0.3, 0.3), uni(-1, 1), uni(-2.5, 2.5),
            uni(-0.6, 0.6), uni(-0.5, 0.5)};
  }
};

TEST_F(OverheadTest, SeededRoundTripsHoldTheTurret) {
  auto d = [this](const std::function<float(double, double)>& uni) { return draw(uni); };
  auto mode = [](int m) { return [m](Rigdata& r, Lensdata&) { r.set_i32(rig::kOuterArmMode, m); }; };
  // The rotate (2) is never solved, the outer arm (3) only where the mode
  // sets it; the turret and a held outer arm come back where they were.
  round_trips(*this, rig, lens,
              {{"outer arm held", mode(0), d, {0, 1, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6}},
               {"head kept level", mode(1), d, {0, 1, 3, 4, 5, 6, 7}, {0, 1, 2, 4, 5, 6}},
               {"head kept at ninety degrees", mode(2), d, {0, 1, 3, 4, 5, 6, 7}, {0, 1, 2, 4, 5, 6}},
               {"lens offsets, head kept level",
                [](Rigdata& r, Lensdata& l) {
                  r.set_i32(rig::kOuterArmMode, 1);
                  l.y_nodal_offset = 0.05f;
                  l.z_nodal_offset = -0.08f;
                },
                d, {0, 1, 3, 4, 5, 6, 7}, {0, 1, 2, 4, 5, 6}},
               {"lens offsets, outer arm held",
                [](Rigdata& r, Lensdata& l) {
                  r.set_i32(rig::kOuterArmMode, 0);
                  l.y_nodal_offset = 0.05f;
                  l.z_nodal_offset = -0.08f;
                },
                d, {0, 1, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6}},
               {"pivot behind the lens", [](Rigdata& r, Lensdata& l) { l.view_offset = 0.1f; r.set_i32(rig::kOuterArmMode, 1); },
                d, {0, 1, 3, 4, 5, 6, 7}, {0, 1, 2, 4, 5, 6}}});
}

TEST_F(OverheadTest, KeepingTheHeadLevelTheOuterArmIsMinusTheArmAngle) {
  rig.set_i32(rig::kOuterArmMode, 1);
  const CartPose want = forward({0.3f, 0.35f, 0.4f, 0, 0.2f, 0.1f, -0.2f, 0});
  std::vector<float> solved{0, 0, 0.4f, 0, 0, 0, 0, 0};
  float dist = 0.0f;
  ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  EXPECT_NEAR(solved[1], 0.35f, 1e-5);
  EXPECT_EQ(solved[3], -solved[1]);
  EXPECT_EQ(solved[2], 0.4f);
}

TEST_F(OverheadTest, ModeThreeHoldsTheOuterArmsAngleToTheVertical) {
  // The forward pose of arm angle a and outer arm o is solved from a current
  // outer-arm position of a + o: the mode keeps that sum.
  rig.set_i32(rig::kOuterArmMode, 3);
  const float a = 0.3f, o = 0.2f;
  const CartPose want = forward({0.3f, a, 0.4f, o, 0.2f, 0.1f, -0.2f, 0});
  std::vector<float> solved{0, 0, 0.4f, a + o, 0, 0, 0, 0};
  rig.set_f32(kword::kLastPan, 0.1f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  EXPECT_NEAR(solved[1], a, 1e-5);
  EXPECT_NEAR(solved[3], o, 1e-5);
  EXPECT_NEAR(solved[0], 0.3f, 1e-5);
  EXPECT_NEAR(solved[4], 0.2f, 1e-5);
  // Solved tick after tick from its own answer, the same pose keeps the same
  // axes: the outer arm does not run away.
  const std::vector<float> first = solved;
  for (int tick = 0; tick < 200; ++tick) ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  for (std::size_t k = 0; k < solved.size(); ++k) EXPECT_NEAR(solved[k], first[k], 1e-5) << k;
}

TEST_F(OverheadTest, UndefinedModesAndUnreachableHeightsAreRefused) {
  rig.set_i32(rig::kOuterArmMode, 4);
  expect_refused(*this, rig, lens, looking(1, 0, 1.2, 5, 0, 1.2));
  rig.set_i32(rig::kOuterArmMode, -1);
  expect_refused(*this, rig, lens, looking(1, 0, 1.2, 5, 0, 1.2));
  for (int mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    rig.set_i32(rig::kOuterArmMode, mode);
    expect_refused(*this, rig, lens, looking(1, 0, 9.0, 5, 0, 9.0));  // far above the 2 m arm
    expect_refused(*this, rig, lens, looking(1, 0, 1.2, 1, 0, 1.2));  // no view
  }
}

// ------------------------------------------------------------ animation table

// Column on axis 0, focus on 1, rotate 2, E/W 3, N/S 4.
class AnimationTableTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 7);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisRotate, 2}});
    rig.set_i32(rig::kAxisEastWest, 3);
    rig.set_i32(rig::kAxisNorthSouth, 4);
    lens.table_offset = 0.25f;
    lens.infinity_offset = 0.01f;
    lens.focal_length_sq = 0.0025f;
  }
};

TEST_F(AnimationTableTest, TheTableOffsetsTurnWithTheRotate) {
  const CartPose p = forward({1.5f, 0, static_cast<float>(kPi / 2), 1.0f, 0, 0, 0, 0});
  EXPECT_NEAR(p[0], 0.0f, 1e-6);
  EXPECT_NEAR(p[1], 1.0f, 1e-6);
  EXPECT_NEAR(p[2], 1.75f, 1e-6);
  for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(p[k], 0.0f);
  // An unfitted N/S axis reads 0 and leaves the E/W value alone.
  rig.set_i32(rig::kAxisNorthSouth, -1);
  rig.set_i32(rig::kAxisRotate, -1);
  const CartPose q = forward({1.5f, 0, 0, 0.7f, 9.0f, 0, 0, 0});
  EXPECT_EQ(q[0], 0.7f);
  EXPECT_EQ(q[1], 0.0f);
}

TEST_F(AnimationTableTest, InverseGivesBackTheAxesAndTheFocusExtension) {
  const std::vector<float> axes{1.5f, 0, 0.6f, 0.3f, -0.2f, 0, 0, 0};
  for (const int focusing : {0, 1}) {
    SCOPED_TRACE(focusing);
    lens.lens_moves = focusing;
    rig.set_i32(114, focusing);
    const CartPose want = forward(axes);
    std::vector<float> solved{0, 0, 0.6f, 0, 0, 0, 0, 0};
    HeadDistances distances{};
    InverseInputs in;
    in.focus_axis = 1;
    ASSERT_EQ(invkine(want, distances, solved, 3.0f, rig, lens, in), 0);
    const float dist = distances[0];
    const double focus = 0.0025 / want[2] - 0.01;
    EXPECT_NEAR(solved[1], focus, 1e-6);
    EXPECT_NEAR(dist, want[2], 1e-6);
    // The column takes up the focusing lens's extension, which the forward
    // model does not add back: a focusing lens's column comes back lower by
    // it.
    EXPECT_NEAR(solved[0], want[2] - 0.25 - (focusing != 0 ? focus + 0.01 : 0.0), 1e-5);
    EXPECT_NEAR(solved[3], 0.3f, 1e-5);
    EXPECT_NEAR(solved[4], -0.2f, 1e-5);
  }
  // A focus axis past the axes, or none, is not written.
  lens.lens_moves = 0;
  for (const int focus_axis : {5, -1}) {
    std::vector<float> few(5, 0.0f);
    float dist = 0.0f;
    ASSERT_EQ(table_inv(looking(0.3, 0, 1.0, 0, 0, 0), dist, few, rig, lens, focus_axis), 0);
    EXPECT_EQ(few, (std::vector<float>{0.75f, 0, 0, 0.3f, 0}));
  }
}

TEST_F(AnimationTableTest, ViewpointOnTheTableIsRefused) {
  expect_refused(*this, rig, lens, looking(0.2, 0.1, 0.0, 0, 0, 0));
  expect_refused(*this, rig, lens, looking(0.2, 0.1, std::nan(""), 0, 0, 0));
}

}  // namespace
}  // namespace tavix::root
