/*
 * Checks how the model is filled from the axis table, the lens setup, the kinematics record and
 * the settings keys. The fixture puts that shared state back to a known start before each test,
 * and the tests then write straight into the tables and run the load, reset, copy or refresh step.
 * Several tests loop over cases without a new SetUp, so each pass has to set every input its
 * result depends on.
 */
#include "operator/rigview/rig_view_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "operator/link/axis_records.h"
#include "operator/link/lens_records.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"

namespace tavix::rigview {
namespace {

constexpr int kNone = -1;

class RigViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link::reset_axis_table();
    link::reset_lens_setup();
    setup::reset_kinematics();
    clear_rig_view_model();
    reset_rig_view_settings_state();
    storage::draw_rig_settings() = {};
    storage::main_settings().GroundGlass = 22;
    Rigdata& r = setup::rig_active();
    r.set_i32(rig::kModel, 1);
    // A zeroed field would name axis 0, so each role is set to -1 by hand. The model is 1 because
    // a negative one would make every role count as absent, even those a test assigns.
    for (const std::size_t f : {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                                rig::kAxisOuterArm, rig::kAxisPan, rig::kAxisTilt, rig::kAxisRoll, rig::kAxisLateral,
                                rig::kAxisEastWest, rig::kAxisNorthSouth}) {
      r.set_i32(f, kNone);
    }
  }
  void TearDown() override { setup::reset_kinematics(); link::reset_axis_table(); link::reset_lens_setup(); }

  // Axis n of the table with these limits, playing the role of `field`.
  static void role(std::size_t field, int axis, float min, float max) {
    setup::rig_active().set_i32(field, axis);
    Axisdata& a = link::axis_table_state().table[static_cast<std::size_t>(axis)];
    a.min_limit = min;
    a.max_limit = max;
    a.max_velocity = 11;
    a.max_acceleration = 22;
  }
};

TEST_F(RigViewModelTest, LimitsByRole) {
  RigViewModel& m = rig_view_model();
  m.lift_min = m.lift_max = 7;
  m.track_min = 1, m.track_max = 2;
  load_rig_axis_limits();
  // No lift axis: 0/0; no track axis: kept.
  EXPECT_EQ(m.lift_min, 0);
  EXPECT_EQ(m.lift_max, 0);
  EXPECT_EQ(m.track_min, 1);
  EXPECT_EQ(m.track_max, 2);

  role(rig::kAxisRoll, 3, -90, 90);
  load_rig_axis_limits();
  EXPECT_EQ(m.roll_min, -9999);
  EXPECT_EQ(m.roll_max, 9999);
  EXPECT_EQ(m.roll_max_vel, 11);

  struct Case {
    int flag;
    float lo, hi;
  };
  // Types 2 and 8 shift the 0..50 limits by the lift zero of 120; types 1 and 0 leave them as they
  // are. lift_zero is set again in each pass.
  for (const Case c : {Case{2, 120, 170}, Case{8, 120, 170}, Case{1, 0, 50}, Case{0, 0, 50}}) {
    SCOPED_TRACE(c.flag);
    setup::rig_active().set_i32(rig::kLiftType, c.flag);
    role(rig::kAxisLift, 1, 0, 50);
    m.lift_zero = 120;
    load_rig_axis_limits();
    EXPECT_EQ(m.lift_min, c.lo);
    EXPECT_EQ(m.lift_max, c.hi);
  }

  // Several heads: pan and tilt limits from head 1's axes.
  setup::rig_active().set_i32(rig::kModel, 9);
  // The ordinary pan role gets narrower limits, so -170..170 can come only from the multi-head
  // field being read after it.
  role(rig::kAxisPan, 4, -10, 10);
  role(rig::kMultiHeadFirst, 5, -170, 170);
  load_rig_axis_limits();
  EXPECT_EQ(m.pan_min, -170);
  EXPECT_EQ(m.pan_max, 170);
}

TEST_F(RigViewModelTest, SwanOrientationFromTiltLimits) {
  struct Case {
    float lo, hi;
    int chosen, expected;
  };
  // The last two cases straddle the upper bound: with a minimum of -90, a maximum of 89 gives 1
  // and 90 gives 2. The third would give 1 from its limits, but the chosen 2 wins.
  for (const Case c : {Case{-145, 55, 0, 1}, Case{-30, 120, 0, 2}, Case{-145, 55, 2, 2}, Case{-90, 89, 0, 1},
                       Case{-90, 90, 0, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " chosen " << c.chosen);
    role(rig::kAxisTilt, 6, c.lo, c.hi);
    storage::draw_rig_settings().head_orientation = c.chosen;
    refresh_rig_view_model();
    EXPECT_EQ(swan_orientation(), c.expected);
  }
}

TEST_F(RigViewModelTest, HeadStyleBestGuess) {
  struct Case {
    int rig_type;
    float outer_arm_cm, x_nodal_m;
    int selection, expected;
  };
  // The fourth case sits on both inclusive bounds, an arm of 79 cm and an offset of 0.30 m, and
  // still gives 1. The last has the geometry of the first, but its selection 4 wins.
  for (const Case c : {Case{1, 70, 0.35f, 0, 1}, Case{1, 70, 0.2f, 0, 3}, Case{1, 100, 0.35f, 0, 2},
                       Case{1, 79, 0.30f, 0, 1}, Case{3, 70, 0.35f, 0, 5}, Case{1, 70, 0.35f, 4, 4}}) {
    SCOPED_TRACE(::testing::Message() << "type " << c.rig_type << " arm " << c.outer_arm_cm << " x " << c.x_nodal_m);
    // Both places need the type: the refresh picks the lens branch by the active record, but
    // guesses the head style by the model's rig_type.
    setup::rig_active().set_i32(rig::kModel, c.rig_type);
    rig_view_model().rig_type = c.rig_type;
    rig_view_model().outer_arm_length = c.outer_arm_cm;
    link::lens_setup_state().copy[0].data.x_nodal_offset = c.x_nodal_m;
    storage::draw_rig_settings().head_selection = c.selection;
    refresh_rig_view_model();
    EXPECT_EQ(head_style(), c.expected);
  }
}

TEST_F(RigViewModelTest, ResetTakesTheGroundGlassKeyClamped) {
  struct Case {
    int key, expected;
  };
  // The formats end at row 26, so 40 clamps to 26 and -3 to 0. Each reset also has to return the
  // draw-rig value to 0, or the second case would keep the 22 stored by the first.
  for (const Case c : {Case{22, 22}, Case{40, 26}, Case{-3, 0}}) {
    SCOPED_TRACE(c.key);
    storage::main_settings().GroundGlass = c.key;
    reset_rig_view_settings();
    EXPECT_EQ(storage::draw_rig_settings().ground_glass, c.expected);
  }
  // Row 22 is in millimetres.
  storage::main_settings().GroundGlass = 22;
  reset_rig_view_settings();
  EXPECT_EQ(rig_view_settings().ground_glass_marks, ground_glass_formats()[22].marks);
  EXPECT_EQ(rig_view_settings().ground_glass_marks[6], 1.0f);
  const RigViewModel& m = rig_view_model();
  EXPECT_EQ(m.tilt_min, -145);
  EXPECT_EQ(m.track_max, 500);
  EXPECT_EQ(m.focal_length, 35);
  EXPECT_EQ(storage::draw_rig_settings().near_clipping, 20);
}

TEST_F(RigViewModelTest, RigRecordInCentimetres) {
  Rigdata r{};
  r.set_i32(rig::kModel, 11);
  r.set_f32(rig::kOuterArmLength, 0.7f);
  r.set_f32(rig::kKinkAngle, 0.25f);
  r.set_f32(rig::kHeadAngle, 12.5f);
  r.set_i32(rig::kLiftType, 2);
  // 1.5 m at float index 165 has to arrive as 150 cm in robot_arm1_length.
  r.set_f32(660 / 4, 1.5f);
  r.set_i32(rig::kCameraMount, 3);
  copy_rig_to_view(r);
  const RigViewModel& m = rig_view_model();
  EXPECT_EQ(m.rig_type, 11);
  EXPECT_FLOAT_EQ(m.outer_arm_length, 70);
  EXPECT_FLOAT_EQ(m.kink_angle, 0.25f);
  EXPECT_FLOAT_EQ(m.head_angle, 12.5f);
  EXPECT_EQ(m.column_lift_flag, 2);
  EXPECT_FLOAT_EQ(m.robot_arm1_length, 150);
  EXPECT_EQ(m.robot_camera_mount, 3);
  EXPECT_EQ(m.hexapod_top_height_at_zero, 0);  // hexapod fields only for rig type 10
}

TEST_F(RigViewModelTest, LiftZeroOfTheRam) {
  RigViewModel& m = rig_view_model();
  // 30 and 40 make a pivot radius of exactly 50, so the sine is 0.6 and the cosine 0.8.
  m.lift_constant = 30;
  m.rail_radius = 40;
  m.back_length = 100;
  m.kink_angle = 0;
  setup::rig_active().set_i32(rig::kLiftType, 2);
  refresh_rig_view_model();
  // R = 50, a = asin(0.6): 2500 + 10000 - 2 * 50 * 100 * 0.8.
  EXPECT_NEAR(m.lift_zero, std::sqrt(4500.0f), 1e-3f);
  EXPECT_EQ(m.lift_pos, m.lift_zero);
  setup::rig_active().set_i32(rig::kLiftType, 1);
  m.lift_pos = 3;
  refresh_rig_view_model();
  EXPECT_EQ(m.lift_zero, 0);
  EXPECT_EQ(m.lift_pos, 3);
}

}  // namespace
}  // namespace tavix::rigview
