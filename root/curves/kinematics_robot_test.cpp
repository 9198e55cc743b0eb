#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "root/curves/kinematics_rig_test_support.h"

namespace tavix::root {
namespace {

using namespace rigtest;

// Track 0, shoulder 1, base rotation 2, elbow 3, wrist 5, 6, 7.
class RobotTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 11);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisOuterArm, 3},
         {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_i32(rig::kCameraMount, 0);
    rig.set_i32(rig::kRollMode, 3);
    rig.set_i32(rig::kHorizonMode, 3);
    rig.set_f32(kword::kArm1Length, 1.0f);
    rig.set_f32(kword::kArm2Length, 0.9f);
    rig.set_f32(kword::kArm2Offset, 0.1f);
    rig.set_f32(rig::kLiftPivotOffset, 0.2f);
    rig.set_f32(154, 0.3f);  // height of the base mount
  }
};

TEST_F(RobotTest, SeededRoundTripsOnBothElbowBranches) {
  auto draw = [](double outer_lo, double outer_hi) {
    return [=](const std::function<float(double, double)>& uni) {
      return std::vector<float>{uni(-1, 1), uni(0.1, 0.9), uni(-1.2, 1.2), uni(outer_lo, outer_hi), 0,
                                uni(-1.5, 1.5), uni(-1.0, 1.0), uni(-0.5, 0.5)};
    };
  };
  // The track stays where it stands: it is not among the solved axes.
  const std::vector<std::size_t> solved{1, 2, 3, 5, 6, 7}, unique{0, 1, 2, 3, 5, 6, 7};
  round_trips(*this, rig, lens,
              {{"elbow below", [](Rigdata&, Lensdata&) {}, draw(-1.2, 1.2), solved, unique},
               {"elbow above", [](Rigdata& r, Lensdata&) { r.set_i32(280, 1); }, draw(1.9, 3.0), solved, unique},
               // The shoulder past upright puts the wrist behind the shoulder's
               // pivot: the pose comes back (the joints by another arm that
               // reaches it, so only the held track is compared).
               {"wrist behind the shoulder", [](Rigdata&, Lensdata&) {},
                [](const std::function<float(double, double)>& uni) {
                  return std::vector<float>{uni(-1, 1),     uni(1.9, 2.4),  uni(-1.2, 1.2), uni(-0.3, 0.3), 0,
                                            uni(-1.5, 1.5), uni(-1.0, 1.0), uni(-0.5, 0.5)};
                },
                solved, {0}},
               {"pan in front of the wrist", [](Rigdata& r, Lensdata&) { r.set_f32(rig::kPanInFrontOfHeadPivot, 0.15f); },
                draw(-1.0, 1.0), solved, unique}});
}

// The camera on the flange pointing back (1), forward (2) or to either side
// (3, 4): the wrist is worked out from the mount, the joints come back.
TEST_F(RobotTest, SeededRoundTripsForEveryCameraMount) {
  auto draw = [](const std::function<float(double, double)>& uni) {
    return std::vector<float>{uni(-1, 1), uni(0.1, 0.9), uni(-1.2, 1.2), uni(-1.2, 1.2), 0,
                              uni(-1.5, 1.5), uni(-1.0, 1.0), uni(-0.5, 0.5)};
  };
  const std::vector<std::size_t> solved{1, 2, 3, 5, 6, 7}, unique{0, 1, 2, 3, 5, 6, 7};
  std::vector<Trip> trips;
  for (int mount = 1; mount <= 4; ++mount) {
    trips.push_back({mount == 1 ? "mount 1" : mount == 2 ? "mount 2" : mount == 3 ? "mount 3" : "mount 4",
                     [mount](Rigdata& r, Lensdata&) { r.set_i32(rig::kCameraMount, mount); }, draw, solved, unique});
  }
  round_trips(*this, rig, lens, trips);
}

// With the track among the solved axes the elbow holds where it stands and
// the track, base rotation and shoulder place the wrist.
TEST_F(RobotTest, SeededRoundTripsWithTheTrackSolved) {
  auto draw = [](const std::function<float(double, double)>& uni) {
    return std::vector<float>{uni(-1, 1), uni(0.1, 0.9), uni(-1.2, 1.2), uni(-0.8, 0.8), 0,
                              uni(-1.5, 1.5), uni(-1.0, 1.0), uni(-0.5, 0.5)};
  };
  round_trips(*this, rig, lens,
              {{"track solved", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kMasterTrackExtend, 1); }, draw,
                {0, 1, 2, 5, 6, 7}, {0, 1, 2, 3, 5, 6, 7}}});
}

// A model mover at (0.8, -0.4, 0.5) turning on axes 8, 9 and 10: the camera
// turns about the mover's position, and the inverse asks the robot for the
// camera the turn takes back.
TEST_F(RobotTest, SeededRoundTripsWithAModelMover) {
  rig.set_i32(rig::kAxisMMPan, 8);
  rig.set_i32(kword::kAxisMMTilt, 9);
  rig.set_i32(kword::kAxisMMRoll, 10);
  rig.set_i32(rig::kModelMoverAdjustsCamera, 1);
  rig.set_f32(kword::kModelMoverX, 0.8f);
  rig.set_f32(kword::kModelMoverX + 1, -0.4f);
  rig.set_f32(kword::kModelMoverX + 2, 0.5f);
  // The mover's pan alone turns the camera about the mover, not the origin.
  std::vector<float> axes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const CartPose still = forward(axes);
  axes[8] = static_cast<float>(kPi / 2);
  const CartPose turned = forward(axes);
  EXPECT_NEAR(turned[0] - 0.8, -(still[1] + 0.4), 1e-5);
  EXPECT_NEAR(turned[1] + 0.4, still[0] - 0.8, 1e-5);
  EXPECT_NEAR(turned[2], still[2], 1e-5);

  auto draw = [](const std::function<float(double, double)>& uni) {
    return std::vector<float>{uni(-1, 1),     uni(0.1, 0.9),  uni(-1.2, 1.2), uni(-1.2, 1.2),
                              0,              uni(-1.5, 1.5), uni(-1.0, 1.0), uni(-0.5, 0.5),
                              uni(-1.0, 1.0), uni(-0.4, 0.4), uni(-0.4, 0.4)};
  };
  const std::vector<std::size_t> solved{1, 2, 3, 5, 6, 7}, unique{0, 1, 2, 3, 5, 6, 7, 8, 9, 10};
  round_trips(*this, rig, lens,
              {{"mover", [](Rigdata&, Lensdata&) {}, draw, solved, unique},
               {"mover, track solved", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kMasterTrackExtend, 1); }, draw,
                {0, 1, 2, 5, 6, 7}, unique}});
}

// A wrist straight in front of the robot, r = 1.5 m ahead (the track held at
// 0): the base turns by -asin(O2 / r), so that the forearm, O2 beside the
// base's plane, reaches it; the joints give the pose back.
TEST_F(RobotTest, AWristStraightAheadTurnsTheBaseByTheForearmsOffset) {
  std::vector<float> axes(8, 0.0f);
  float dist = 0.0f;
  // The nodal point 0.15 ahead of the wrist, looking along x.
  const CartPose pose = looking(1.5 + 0.15, 0, 1.0, 5, 0, 1.0);
  ASSERT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), 0) << last_line();
  EXPECT_NEAR(axes[2], -std::asin(0.1 / 1.5), 1e-5);
  const CartPose back = forward(axes);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(back[k], pose[k], 1e-5) << "camera " << k;
}

TEST_F(RobotTest, WristBeyondTheArmsStretchesItAndTheWorkingCopyTakesTheForearm) {
  rig.set_f32(rig::kOuterArmLength, 7.0f);
  rig.set_f32(rig::kOuterArmPivotOffset, 0.5f);
  std::vector<float> axes(8, 0.0f);
  float dist = 0.0f;
  // Wrist 5 m ahead at shoulder height: beyond 1.9 m of arm.
  ASSERT_EQ(invkine(looking(5.35, 0.1, 1.2 + 0.3, 9, 0.1, 1.5), dist, axes, 3.0f, rig, lens), 0) << last_line();
  EXPECT_NEAR(axes[1], std::atan2(0.0, 5.0 - 0.2), 1e-4);  // alpha 0: along the line to the wrist
  EXPECT_NEAR(axes[3], kPi - kPi / 2, 1e-4);                // gamma pi
  // The shared transforms describe the robot in the working copy.
  EXPECT_EQ(rig.f32(rig::kOuterArmLength), 0.9f);
  EXPECT_EQ(rig.f32(rig::kOuterArmPivotOffset), 0.0f);
}

TEST_F(RobotTest, ALastRotationBehindMirrorsTheSolvedRotation) {
  rig.set_i32(rig::kMasterTrackExtend, 1);
  std::vector<float> axes(8, 0.0f);
  axes[3] = 0.3f;
  float dist = 0.0f;
  const CartPose pose = looking(0.6, 0.8, 1.6, 3, 0.8, 1.6);
  ASSERT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), 0);
  const float ahead = axes[2];
  rig.set_f32(kword::kLastRotate, 2.0f);
  std::vector<float> behind(8, 0.0f);
  behind[3] = 0.3f;
  ASSERT_EQ(invkine(pose, dist, behind, 3.0f, rig, lens), 0);
  EXPECT_NEAR(behind[2], kPi - ahead, 1e-5);
}

TEST_F(RobotTest, PosesWithoutAnAnswerAreRefusedWithoutNaN) {
  struct Case {
    const char* name;
    CartPose pose;
  };
  // The wrist centre 0.25 m behind the camera, on the base axis (the track
  // stands at 0.5); a camera on its target; a view without a number.
  lens.x_nodal_offset = 0.25f;
  const std::vector<Case> cases{{"wrist on the base axis", looking(0.75, 0, 1.5, 3, 0, 1.5)},
                                {"no view", looking(1, 0, 1.5, 1, 0, 1.5)},
                                {"no number", looking(std::nan(""), 0, 1.5, 3, 0, 1.5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> axes{0.5f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const std::vector<float> before = axes;
    const Rigdata rig_before = rig;
    float dist = 7.0f;
    EXPECT_EQ(invkine(c.pose, dist, axes, 3.0f, rig, lens), kKinematicsBadMove);
    EXPECT_EQ(axes, before);
    EXPECT_EQ(rig.words, rig_before.words);
  }
  // A wrist 5 cm from the shoulder, nearer than the arms can fold, still
  // gets finite joints (the cosines clamped).
  std::vector<float> axes(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(looking(0.40, 0.1, 1.5, 3, 0.1, 1.5), dist, axes, 3.0f, rig, lens), 0);
  EXPECT_TRUE(finite(axes));
}

}  // namespace
}  // namespace tavix::root
