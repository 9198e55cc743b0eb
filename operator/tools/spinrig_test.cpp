// The spin rig's plan: angle lists, the position list in both orders, the
// start index, the camera pose of one position, axis targets through the
// kinematics, and the status tick's nearest steps.

#include "operator/tools/spinrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/blank.h"

namespace tavix::tools {
namespace {

SpinRig plan(int order, int one_direction, int one_shot, int spin_steps = 4, int lift_steps = 4) {
  SpinRig r;
  r.settings.Order = order;
  r.settings.OneDirection = one_direction;
  r.settings.OneShotAt90 = one_shot;
  r.settings.SpinSteps = spin_steps;
  r.settings.LiftSteps = lift_steps;
  spinrig_build_angle_lists(r);
  spinrig_build_positions(r);
  return r;
}

TEST(SpinRigLists, EqualStepsAreClampedAndCustomListsCapped) {
  struct Case {
    int spin, lift, spin_after, lift_after;
  };
  for (const Case c : {Case{0, 1, 1, 2}, Case{600, 600, 499, 499}, Case{4, 4, 4, 4}}) {
    SpinRig r;
    r.settings.SpinSteps = c.spin;
    r.settings.LiftSteps = c.lift;
    spinrig_build_angle_lists(r);
    EXPECT_EQ(r.settings.SpinSteps, c.spin_after) << c.spin;
    EXPECT_EQ(r.settings.LiftSteps, c.lift_after) << c.lift;
  }
  SpinRig r;
  spinrig_build_angle_lists(r);
  EXPECT_EQ((std::vector<float>(r.spin_angles.begin(), r.spin_angles.begin() + 5)),
            (std::vector<float>{0, 90, 180, 270, 0}));
  EXPECT_EQ((std::vector<float>(r.lift_angles.begin(), r.lift_angles.begin() + 5)),
            (std::vector<float>{0, 30, 60, 90, 0}));

  // A settings file may hold more rows than the lists: the rest is dropped.
  r.settings.SpinCustomAngles = 1;
  r.settings.LiftCustomAngles = 1;
  r.custom_spin.assign(600, 7.0f);
  r.custom_lift.assign(600, SpinRigLiftRow{10.0f, 0.25f});
  spinrig_build_angle_lists(r);
  EXPECT_EQ(r.settings.SpinSteps, 500);
  EXPECT_EQ(r.settings.LiftSteps, 500);
  EXPECT_EQ(r.lift_heights[499], 0.25f);

  // An empty custom list builds no position.
  r.custom_spin.clear();
  spinrig_build_angle_lists(r);
  spinrig_build_positions(r);
  EXPECT_EQ(r.settings.SpinSteps, 0);
  EXPECT_EQ(r.position_count, 0);
  EXPECT_TRUE(r.positions.empty());
}

TEST(SpinRigPositions, RotateFirstAlternatesRowsAndShootsNinetyOnce) {
  const SpinRig r = plan(kRotateFirst, 0, 1);
  ASSERT_EQ(r.position_count, 13);
  ASSERT_EQ(r.positions.size(), 13u);
  const std::vector<float> spins{0, 90, 180, 270, 270, 180, 90, 0, 0, 90, 180, 270, 270};
  const std::vector<float> lifts{0, 0, 0, 0, 30, 30, 30, 30, 60, 60, 60, 60, 90};
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(r.positions[i].spin, spins[i]) << i;
    EXPECT_FLOAT_EQ(r.positions[i].lift, lifts[i]) << i;
  }
  // Rows in one direction: the 90 row is at spin index 0.
  const SpinRig one = plan(kRotateFirst, 1, 1);
  ASSERT_EQ(one.position_count, 13);
  EXPECT_EQ(one.positions[4].spin, 0.0f);
  EXPECT_EQ(one.positions[12].spin, 0.0f);
  EXPECT_EQ(one.positions[12].lift, 90.0f);
  // Every angle taken as it is.
  EXPECT_EQ(plan(kRotateFirst, 0, 0).position_count, 16);
  EXPECT_EQ(plan(kRotateFirst, 0, 0).positions.size(), 16u);
}

TEST(SpinRigPositions, LiftFirstTakesNinetyInTheFirstColumnOnly) {
  const SpinRig r = plan(kLiftFirst, 0, 1);
  ASSERT_EQ(r.position_count, 13);
  ASSERT_EQ(r.positions.size(), 13u);
  // 4 + 3 + 3 + 3: forwards, backwards without 90, forwards, backwards.
  const std::vector<float> spins{0, 0, 0, 0, 90, 90, 90, 180, 180, 180, 270, 270, 270};
  const std::vector<float> lifts{0, 30, 60, 90, 60, 30, 0, 0, 30, 60, 60, 30, 0};
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(r.positions[i].spin, spins[i]) << i;
    EXPECT_FLOAT_EQ(r.positions[i].lift, lifts[i]) << i;
  }
  EXPECT_EQ(plan(kLiftFirst, 0, 0).position_count, 16);
}

TEST(SpinRigPositions, NinetyIsAnOpenBand) {
  for (const float lift : {89.99f, 90.01f, 90.0f, 89.995f}) {
    SpinRig r;
    r.settings.LiftCustomAngles = 1;
    r.custom_lift = {{0.0f, 0.0f}, {lift, 0.1f}};
    spinrig_build_angle_lists(r);
    spinrig_build_positions(r);
    const bool at_90 = lift > 89.99f && lift < 90.01f;
    EXPECT_EQ(spinrig_at_90(r.settings, lift), at_90) << lift;
    EXPECT_EQ(r.position_count, at_90 ? 5 : 8) << lift;
    EXPECT_EQ(r.positions.back().height, 0.1f);
  }
}

TEST(SpinRigStart, StartIndexInBothOrdersAndClampedSteps) {
  struct Case {
    int order, one_direction, one_shot, spin0, lift0, index;
  };
  const Case cases[] = {
      {kRotateFirst, 0, 1, 1, 1, 0},  {kRotateFirst, 0, 1, 2, 1, 1},  {kRotateFirst, 0, 1, 1, 2, 7},
      {kRotateFirst, 0, 1, 2, 2, 6},  {kRotateFirst, 1, 1, 2, 2, 5},  {kRotateFirst, 0, 1, 3, 3, 10},
      {kLiftFirst, 0, 0, 1, 2, 1},    {kLiftFirst, 0, 0, 2, 1, 7},    {kLiftFirst, 1, 0, 2, 1, 4},
      {kLiftFirst, 0, 1, 1, 4, 3},    {kLiftFirst, 0, 1, 2, 1, 6},    {kLiftFirst, 0, 1, 3, 2, 8},
      {kLiftFirst, 1, 1, 2, 1, 4},    {kRotateFirst, 0, 1, 0, -3, 0}, {kRotateFirst, 0, 1, 99, 1, 3},
  };
  for (const Case& c : cases) {
    SpinRig r = plan(c.order, c.one_direction, c.one_shot);
    r.settings.SpinStartStep = c.spin0;
    r.settings.LiftStartStep = c.lift0;
    const int a = spinrig_start_index(r);
    EXPECT_EQ(a, c.index) << c.order << " " << c.one_direction << " " << c.spin0 << "," << c.lift0;
    // The index names the position that has the start steps' angles.
    if (a <= r.position_count && a < static_cast<int>(r.positions.size())) {
      const int s0 = std::clamp(c.spin0, 1, 4), l0 = std::clamp(c.lift0, 1, 4);
      EXPECT_EQ(r.positions[static_cast<std::size_t>(a)].spin, r.spin_angles[static_cast<std::size_t>(s0 - 1)]);
      EXPECT_EQ(r.positions[static_cast<std::size_t>(a)].lift, r.lift_angles[static_cast<std::size_t>(l0 - 1)]);
    }
  }
  // The 90 row of a rotate-first plan holds one position: a start further
  // along it lies beyond the move.
  SpinRig r = plan(kRotateFirst, 0, 1);
  r.settings.LiftStartStep = 4;
  r.settings.SpinStartStep = 1;
  EXPECT_GT(spinrig_start_index(r), r.position_count);
}

TEST(SpinRigPose, OrientationsPlaceTheCameraAroundTheTable) {
  SpinRigSettings s;
  s.TableForwardOffset = 0.5f;
  s.TableSideOffset = 0.2f;
  s.TableVerticalOffset = 0.1f;
  const std::array<float, 3> origin{1.0f, 9.0f, 2.0f};
  SpinRigCart c{};
  const auto mm = spinrig_pose(s, 30.0f, 100.0f, 0.3f, kLeft, origin, c);
  const float tx = 1.5f, ty = 0.2f, tz = 2.4f;
  EXPECT_NEAR(c[0], tx, 1e-5);
  EXPECT_NEAR(c[1], ty - 0.8660254f, 1e-5);
  EXPECT_NEAR(c[2], tz + 0.5f, 1e-5);
  EXPECT_NEAR(c[3], tx, 1e-6);
  EXPECT_NEAR(c[4], ty, 1e-6);
  EXPECT_NEAR(c[5], tz, 1e-6);
  EXPECT_NEAR(c[6], 1.5707964f, 1e-6);
  EXPECT_NEAR(c[7], -0.5236f, 1e-4);
  EXPECT_EQ(c[8], 0.0f);
  EXPECT_NEAR(c[10], c[1] + 0.5f, 1e-5);
  EXPECT_NEAR(c[11], c[2] + 0.8660254f, 1e-5);
  EXPECT_NEAR(mm[0], 1.5f, 1e-6);
  EXPECT_NEAR(mm[1], 0.2f, 1e-6);
  EXPECT_NEAR(mm[2], 2.1f, 1e-6);

  SpinRigCart f{};
  (void)spinrig_pose(s, 30.0f, 100.0f, 0.3f, kFront, origin, f);
  EXPECT_NEAR(f[0], tx - 0.8660254f, 1e-5);
  EXPECT_NEAR(f[1], ty, 1e-6);
  EXPECT_EQ(f[6], 0.0f);
  SpinRigCart right{};
  (void)spinrig_pose(s, 30.0f, 100.0f, 0.3f, kRight, origin, right);
  EXPECT_NEAR(right[1], ty + 0.8660254f, 1e-5);
  EXPECT_NEAR(right[6], -1.5707964f, 1e-6);
  // An unknown orientation leaves the camera where it was.
  SpinRigCart odd{};
  odd[0] = 42.0f;
  (void)spinrig_pose(s, 30.0f, 100.0f, 0.3f, 7, origin, odd);
  EXPECT_EQ(odd[0], 42.0f);
  EXPECT_NEAR(odd[3], tx, 1e-6);
}

// A rig whose inverse kinematics solves axis 0 from the camera x and gives
// no solution (blank) for axes 1 and 2; axis 3 turns the table.
struct FakeRig {
  std::vector<SpinRigAxis> axes{{10.0f, 1.0f, false}, {1.0f, 1.0f, true}, {1.0f, 1.0f, false}, {1.0f, 1.0f, false}};
  std::vector<float> now{5.0f, blank_float(), 0.0f, 0.0f};
  std::vector<float> start_seen;
  std::array<float, 3> mm{};
  SpinRigServices services() {
    SpinRigServices s;
    s.axis_count = [this] { return static_cast<int>(axes.size()); };
    s.axis = [this](int a) { return axes[static_cast<std::size_t>(a)]; };
    s.position = [this](int a) { return now[static_cast<std::size_t>(a)]; };
    s.fwdkine = [](std::span<const float>, SpinRigCart& c) {
      c[0] = 0.25f, c[1] = 0.5f, c[2] = 1.0f;
      return 0;
    };
    s.invkine = [this](const SpinRigCart& c, std::span<float> a) {
      start_seen.assign(a.begin(), a.end());
      a[0] = c[0];
      a[1] = blank_float();
      a[2] = blank_float();
      return 0;
    };
    s.spin_axis = [] { return 3; };
    s.set_model_mover_origin = [this](float x, float y, float z) { mm = {x, y, z}; };
    return s;
  }
};

TEST(SpinRigAxes, PositionToAxesConvertsUnitsAndMarksUnsolvedTrackingAxes) {
  FakeRig rig;
  const SpinRigServices svc = rig.services();
  std::array<float, 3> origin{};
  ASSERT_TRUE(spinrig_camera_origin(svc, origin));
  EXPECT_EQ(origin, (std::array<float, 3>{0.25f, 0.5f, 1.0f}));
  SpinRigSettings s;
  std::vector<float> out{7.0f, 7.0f, 7.0f, 7.0f};
  SpinRigCart cart{};
  EXPECT_EQ(spinrig_position_to_axes(s, svc, 45.0f, 0.0f, 100.0f, 0.0f, kFront, origin, out, cart), 0);
  // The start solution in internal units: 5 display = 0.5 internal; blank as 0.
  EXPECT_EQ(rig.start_seen, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
  EXPECT_NEAR(out[0], (0.75f - 1.0f) * 10.0f, 1e-5);  // camera x = origin + 0.5 - 1 m, to display units
  EXPECT_EQ(out[1], -1.0f);                           // tracking axis without a solution
  EXPECT_EQ(out[2], 7.0f);                            // any other keeps its value
  EXPECT_EQ(out[3], 45.0f);                           // the turntable gets the spin angle
  EXPECT_EQ(rig.mm, (std::array<float, 3>{0.75f, 0.0f, 1.0f}));
}

TEST(SpinRigSteps, NearestStepAndSingleSteps) {
  const std::vector<float> rising{0, 30, 60, 90};
  struct Case {
    float angle;
    int step;
  };
  for (const Case c : {Case{0, 0}, Case{14, 0}, Case{16, 1}, Case{45, 1}, Case{46, 2}, Case{90, 3}, Case{95, 2}}) {
    EXPECT_EQ(spinrig_nearest_step(rising, 4, c.angle, 2), c.step) << c.angle;
  }
  const std::vector<float> falling{90, 60, 30, 0};
  for (const float a : {10.0f, 45.0f, 75.0f}) EXPECT_EQ(spinrig_nearest_step(falling, 4, a, 2), 2) << a;

  // Within a degree of the step: it moves; 5 degrees away: it stays (the
  // go-to brings the rig there first); never past either end.
  EXPECT_EQ(spinrig_next_step(rising, 4, 30.5f, 1, +1), 2);
  EXPECT_EQ(spinrig_next_step(rising, 4, 35.0f, 1, +1), 1);
  EXPECT_EQ(spinrig_next_step(rising, 4, 29.5f, 1, -1), 0);
  EXPECT_EQ(spinrig_next_step(rising, 4, 90.0f, 3, +1), 3);
  EXPECT_EQ(spinrig_next_step(rising, 4, 0.0f, 0, -1), 0);
}

}  // namespace
}  // namespace tavix::tools
