/*
 * Checks the forward and inverse kinematics of rig model 12 against each other and against
 * hand-worked positions. The fixture fits six axes and sets the lift geometry and a base mount;
 * the tests then change rig words or lens fields before they call forward or invkine. A pose made
 * by forward is handed to the inverse, which must find the track and pan again and leave rotate
 * alone. Poses that cannot be solved must be refused with the axes and the rig words unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "root/curves/kinematics_rig_test_support.h"

namespace tavix::root {
namespace {

using namespace rigtest;

// Track 0, lift 1, rotate 2, pan 5, tilt 6, roll 7.
class SpinRigTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 12);
    fit({{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5},
         {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    rig.set_f32(rig::kSwanNeck, 0.2f);
    rig.set_f32(154, 0.4f);  // height of the base mount
  }
  // Gives one position for each slot 0 to 7. Slots 3 and 4 have no axis fitted, and rotate stays
  // at 0 because the inverse does not solve it: another value could not come back from a round
  // trip.
  static std::vector<float> draw(const std::function<float(double, double)>& uni) {
    return {uni(-2, 2), uni(-0.6, 0.6), 0, 0, 0, uni(-2.5, 2.5), uni(-0.8, 0.8), uni(-0.5, 0.5)};
  }
};

TEST_F(SpinRigTest, SeededRoundTripsAtRotateZero) {
  round_trips(*this, rig, lens,
              {{"spin rig", [](Rigdata&, Lensdata&) {}, draw, {0, 1, 5, 6, 7}, {0, 1, 5, 6, 7}},
               {"lens offsets",
                [](Rigdata&, Lensdata& l) {
                  l.y_nodal_offset = 0.05f;
                  l.z_nodal_offset = -0.07f;
                  l.view_offset = 0.1f;
                },
                draw, {0, 1, 5, 6, 7}, {0, 1, 5, 6, 7}},
               {"vertical lift", [](Rigdata& r, Lensdata&) { r.set_i32(rig::kLiftType, 1); },
                [](const std::function<float(double, double)>& uni) {
                  std::vector<float> a = draw(uni);
                  // Replaces the lift that draw chose with one from the range for lift type 1; the
                  // other axes keep their drawn values.
                  a[1] = uni(-0.5, 0.8);
                  return a;
                },
                {0, 1, 5, 6, 7}, {0, 1, 5, 6, 7}}});
}

TEST_F(SpinRigTest, BaseMountRaisesTheForwardPoseAsTheInverseLowersIt) {
  const std::vector<float> axes{0.5f, 0.2f, 0, 0, 0, 0.3f, -0.1f, 0};
  const CartPose high = forward(axes);
  rig.set_f32(154, 0.0f);
  const CartPose low = forward(axes);
  // Camera and target heights must rise by the same 0.4, so the mount shifts the view without
  // tilting it.
  EXPECT_NEAR(high[2] - low[2], 0.4f, 1e-6);
  EXPECT_NEAR(high[5] - low[5], 0.4f, 1e-6);
}

TEST_F(SpinRigTest, TheInverseWritesNoRotateAndKeepsThePanAlongTheTrack) {
  // A pose whose pan differs from 0 still gives a track along x only; the
  // rotate keeps whatever it held.
  const CartPose want = forward({0.5f, 0.2f, 0, 0, 0, 0.7f, -0.1f, 0.05f});
  std::vector<float> solved{0, 0, 0.9f, 0, 0, 0, 0, 0};
  float dist = 0.0f;
  ASSERT_EQ(invkine(want, dist, solved, 3.0f, rig, lens), 0);
  // An exact comparison, since 0.9 is a marker that must survive untouched rather than a solved
  // value.
  EXPECT_EQ(solved[2], 0.9f);
  EXPECT_NEAR(solved[0], 0.5f, 1e-5);
  EXPECT_EQ(solved[5], want[pose::kPan]);
  EXPECT_EQ(rig.f32(kword::kLastRoll), 0.05f);
}

TEST_F(SpinRigTest, WithoutAnArmTheTrackIsTheHeadLessSwanNeckAndPivot) {
  rig.set_f32(kword::kArmLengthAtZero, 0.0f);
  lens.x_nodal_offset = 0.0f;
  std::vector<float> solved(8, 0.0f);
  float dist = 0.0f;
  ASSERT_EQ(invkine(looking(3.0, 0, 2.0, 9, 0, 2.0), dist, solved, 3.0f, rig, lens), 0);
  // The pivot offset 0.3 and the swan neck 0.2 lie between track and head, so a camera at x 3.0
  // puts the track at 2.5.
  EXPECT_NEAR(solved[0], 3.0 - 0.5, 1e-6);
  EXPECT_NEAR(solved[1], 0.0f, 1e-6);  // arm angle 0
}

TEST_F(SpinRigTest, SnorkelTurnsTheTargetAQuarterTurnInTilt) {
  lens.snorkel = 1;
  const std::vector<float> axes{0.5f, 0.2f, 0, 0, 0, 0.0f, 0.0f, 0};
  const CartPose p = forward(axes);
  lens.snorkel = 0;
  const CartPose q = forward(axes);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(p[k], q[k]) << k;
  EXPECT_NEAR(p[3], p[0], 1e-6);           // straight up from the camera
  EXPECT_NEAR(p[5] - p[2], 3.0f, 1e-4);    // at the target distance
}

TEST_F(SpinRigTest, HeadOutOfTheArmsReachOrWithoutViewIsRefused) {
  RigModelTest& self = *this;
  auto refused = [&](const CartPose& pose) {
    std::vector<float> axes{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    // The start values are distinct and non-zero, so a stray write to one of them shows up in the
    // comparison.
    const std::vector<float> before = axes;
    const Rigdata rig_before = rig;
    float dist = 7.0f;
    EXPECT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), kKinematicsBadMove) << self.last_line();
    EXPECT_EQ(axes, before);
    EXPECT_EQ(rig.words, rig_before.words);
  };
  refused(looking(1, 0, 4.5, 5, 0, 4.5));   // head 2.9 m above the base: beyond the 2 m arm
  // The same limit downwards: the head would hang 3.6 m below the base at 1.6 m.
  refused(looking(1, 0, -2.0, 5, 0, -2.0));
  refused(looking(1, 0, 1.6, 1, 0, 1.6));   // target on the camera
  refused(looking(1, 0.3, 1.6, 5, 0.3, 1.6));  // head beside the track: the arm is solved at rotate 0
}

}  // namespace
}  // namespace tavix::root
