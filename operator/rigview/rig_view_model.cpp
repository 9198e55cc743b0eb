/*
 * Fills and derives the one record the rig view draws from. copy_rig_to_view takes the dimensions
 * from a kinematics record, load_rig_axis_limits takes the travel limits from the axes playing
 * each role, and refresh_rig_view_model turns both into derived lengths, the lift zero, the head
 * style and the swan orientation. The refresh does not copy the dimensions itself, so
 * copy_rig_to_view has to run before it when the rig changes. Head style and orientation live in
 * the draw-rig settings, not in the record.
 */
#include "operator/rigview/rig_view_model.h"

#include <algorithm>
#include <cmath>

#include "common/axisdata.h"
#include "common/lensdata.h"
#include "operator/link/axis_records.h"
#include "operator/link/lens_records.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::rigview {

namespace {

RigViewModel g_model;

// Record fields (byte offset / 4) only the view reads.
constexpr std::size_t kHexapodFirstField = 592 / 4;        // "Top Height At Zero" .. "Z Offset From Centre Top"
constexpr std::size_t kBaseHeightField = 616 / 4;          // "Base Height To Pivot" / "Height Of Base Mount"
constexpr std::size_t kHexapodBaseJointsField = 244 / 4;   // six x, y, z
// Starts right where the base joints end: 61 + 6 * 3 floats = 79 = 316 / 4.
constexpr std::size_t kHexapodTopJointsField = 316 / 4;
constexpr std::size_t kRobotArm1Field = 660 / 4;           // "Length Of Arm 1", arm 2 offset, arm 2 length

// One role's setup record; false when the rig has no axis for it.
bool read_role(int axis, float& min, float& max, float& max_vel, float& max_acc) {
  // The four outputs stay untouched on false, so a caller that ignores the result keeps the limits
  // it already had.
  if (axis < 0) return false;
  Axisdata a{};
  (void)link::tio_download_axis(axis, &a);
  min = a.min_limit;
  max = a.max_limit;
  max_vel = a.max_velocity;
  max_acc = a.max_acceleration;
  return true;
}

// The axis playing a role; none at all without a kinematic model (its
// record is then zeroed, which would name axis 0 for every role).
int axis_of(const Rigdata& r, std::size_t field) { return r.model() < 0 ? -1 : r.i32(field); }

}  // namespace

RigViewModel& rig_view_model() { return g_model; }
void clear_rig_view_model() { g_model = RigViewModel{}; }

int& head_style() { return storage::draw_rig_settings().camera_head; }
int& swan_orientation() { return storage::draw_rig_settings().swan_orientation; }

void reset_rig_view_settings() {
  RigViewModel& m = g_model;
  m.track_pos = m.extend_pos = m.rotate_pos = m.outer_arm_pos = m.pan_pos = m.tilt_pos = m.roll_pos = 0;
  rig_view_settings().deck_height() = 0;
  m.focal_length = 35;
  for (float* v : {&m.track_vel, &m.track_acc, &m.lift_vel, &m.lift_acc, &m.extend_vel, &m.extend_acc,
                   &m.rotate_vel, &m.rotate_acc, &m.outer_arm_vel, &m.outer_arm_acc, &m.pan_vel, &m.pan_acc,
                   &m.tilt_vel, &m.tilt_acc, &m.roll_vel, &m.roll_acc}) {
    *v = 0;
  }
  m.track_min = 0;
  m.track_max = 500;
  // Measured from the lift_zero already in the model, so the dimensions have to be there before
  // the reset; a lift_zero of 120 gives 92 to 168.
  m.lift_min = m.lift_zero - 28;
  m.lift_max = m.lift_zero + 48;
  m.extend_min = 0;
  m.extend_max = 100;
  m.outer_arm_min = -45;
  m.outer_arm_max = 180;
  m.tilt_min = -145;
  m.tilt_max = 55;
  RigViewSettings& s = rig_view_settings();
  s.counterweight_arm_length = 250;
  s.show_xyz_positions = 0;
  s.fill_light = 0;
  s.neck_down = 0;
  (void)storage::set_resource_defaults(storage::draw_rig_resources());
  (void)storage::set_resource_defaults(storage::cg_objects_resources());
  int& glass = storage::draw_rig_settings().ground_glass;
  // 0 counts as no choice and takes the main key. The clamp follows, so it also covers a main key
  // outside the format table.
  if (glass == 0) glass = storage::main_settings().GroundGlass;
  glass = std::clamp(glass, 0, kGroundGlassFormatCount - 1);
  (void)apply_ground_glass_format(glass, -1);
}

// Axis numbers come from the active kinematics record, not from the model. A role without an axis
// ends in one of two ways: lift and rotate fall back to 0..0, while the other roles keep what the
// model held.
void load_rig_axis_limits() {
  RigViewModel& m = g_model;
  const Rigdata& r = setup::rig_active();
  float mn = 0, mx = 0, v = 0, a = 0;
  if (read_role(axis_of(r, rig::kAxisTrack), mn, mx, v, a)) {
    m.track_min = mn, m.track_max = mx, m.track_max_vel = v, m.track_max_acc = a;
  }
  if (read_role(axis_of(r, rig::kAxisLift), mn, mx, v, a)) {
    const int flag = r.i32(rig::kLiftType);
    // For types 2 and 8 the model counts the lift from lift_zero, so the axis limits move up by
    // it: 0..50 with lift_zero 120 becomes 120..170.
    const float shift = flag == 2 || flag == 8 ? m.lift_zero : 0.0f;
    m.lift_min = mn + shift, m.lift_max = mx + shift, m.lift_max_vel = v, m.lift_max_acc = a;
  } else {
    m.lift_min = m.lift_max = 0;
  }
  if (read_role(axis_of(r, rig::kAxisRotate), mn, mx, v, a)) {
    m.rotate_min = mn, m.rotate_max = mx, m.rotate_max_vel = v, m.rotate_max_acc = a;
  } else {
    m.rotate_min = m.rotate_max = 0;
  }
  (void)read_role(axis_of(r, rig::kAxisExtend), m.extend_min, m.extend_max, m.extend_max_vel, m.extend_max_acc);
  (void)read_role(axis_of(r, rig::kAxisOuterArm), m.outer_arm_min, m.outer_arm_max, m.outer_arm_max_vel,
                  m.outer_arm_max_acc);
  (void)read_role(axis_of(r, rig::kAxisPan), m.pan_min, m.pan_max, m.pan_max_vel, m.pan_max_acc);
  (void)read_role(axis_of(r, rig::kAxisTilt), m.tilt_min, m.tilt_max, m.tilt_max_vel, m.tilt_max_acc);
  if (read_role(axis_of(r, rig::kAxisRoll), mn, mx, v, a)) {
    m.roll_max_vel = v, m.roll_max_acc = a;
    // The axis record supplies the thresholds only; its travel limits are dropped for a fixed
    // range, so -90..90 still gives -9999..9999.
    m.roll_min = -9999;
    m.roll_max = 9999;
  }
  (void)read_role(axis_of(r, rig::kAxisLateral), m.lateral_min, m.lateral_max, m.lateral_max_vel, m.lateral_max_acc);
  (void)read_role(axis_of(r, rig::kAxisEastWest), m.east_west_min, m.east_west_max, m.east_west_max_vel,
                  m.east_west_max_acc);
  (void)read_role(axis_of(r, rig::kAxisNorthSouth), m.north_south_min, m.north_south_max, m.north_south_max_vel,
                  m.north_south_max_acc);
  const int type = r.model();
  // Type 10 reads six struts from consecutive fields. Type 9 has its pan and tilt axes eight
  // fields apart, and they overwrite the pan and tilt limits read above. The lens is left out for
  // type 10 because copy_rig_to_view fills that rig's camera offsets from the record.
  if (type == 10) {
    for (std::size_t i = 0; i < 6; ++i) {
      (void)read_role(axis_of(r, rig::kAxisStrut1 + i), m.strut_min[i], m.strut_max[i], m.strut_max_vel[i],
                      m.strut_max_acc[i]);
    }
  } else if (type == 9) {
    (void)read_role(axis_of(r, rig::kMultiHeadFirst), m.pan_min, m.pan_max, m.pan_max_vel, m.pan_max_acc);
    (void)read_role(axis_of(r, rig::kMultiHeadFirst + 8), m.tilt_min, m.tilt_max, m.tilt_max_vel, m.tilt_max_acc);
  } else {
    Lensdata lens{};
    (void)link::tio_prepare_lens(0, &lens, nullptr);
    m.camera_offset_x = lens.x_nodal_offset * 100.0f;
    m.camera_offset_y = lens.y_nodal_offset * 100.0f;
    m.camera_offset_z = lens.z_nodal_offset * 100.0f;
    m.optical_offset = lens.measure_optical_offset * 100.0f;
  }
  // Does nothing until the panel has made its slider, so limits can be loaded before a window
  // exists.
  rig_view_read_key_frames();
}

// Cosine rule: the sides are lift_pivot_radius and back_length, the angle between them
// asin(lift_constant / radius) plus kink_angle. Radius 50, constant 30, back length 100 and no
// kink give a cosine of 0.8 and sqrt(12500 - 8000) = 67.08. The radius has to be derived first;
// for sub-model 1 lift_zero stays as it was.
void compute_lift_zero() {
  RigViewModel& m = g_model;
  if (setup::rig_active().i32(rig::kSubType) == 1) return;
  const float r = m.lift_pivot_radius, b = m.back_length;
  // A radius of 0 (no lift geometry) gives an angle of 0, not NaN.
  const float ratio = r != 0.0f ? std::clamp(m.lift_constant / r, -1.0f, 1.0f) : 0.0f;
  const float a = std::asin(ratio) + m.kink_angle;
  m.lift_zero = std::sqrt(std::max(0.0f, r * r + b * b - 2 * r * b * std::cos(a)));
}

void refresh_rig_view_model() {
  RigViewModel& m = g_model;
  // Runs first because the head style below needs camera_offset_x and the orientation needs the
  // tilt limits, both loaded here.
  load_rig_axis_limits();
  m.outer_arm_top = m.arm_pivot_height + m.outer_arm_length - m.outer_arm_pivot_offset;
  m.lift_pivot_radius = std::sqrt(m.lift_constant * m.lift_constant + m.rail_radius * m.rail_radius);
  const int flag = setup::rig_active().i32(rig::kLiftType);
  // Types 1 and 3 count from 0 and leave lift_pos alone. Types 2 and 8 recompute lift_zero, the
  // rest keep the one in the model, and both groups then put the lift at its zero.
  if (flag == 1 || flag == 3) {
    m.lift_zero = 0;
  } else if (flag == 2 || flag == 8) {
    compute_lift_zero();
    m.lift_pos = m.lift_zero;
  } else {
    m.lift_pos = m.lift_zero;
  }
  const storage::DrawRigSettings& d = storage::draw_rig_settings();
  // A non-zero head_selection wins; the result goes to camera_head, a separate field, so a guess
  // never overwrites the choice. For type 1 an offset under 30 cm gives 3; from 30 up, an arm of
  // at most 79 cm gives 1 and a longer one 2.
  if (d.head_selection != 0) {
    head_style() = d.head_selection;
  } else if (m.rig_type == 1) {
    if (m.outer_arm_length <= 79 && m.camera_offset_x >= 30) head_style() = 1;
    else head_style() = m.camera_offset_x < 30 ? 3 : 2;
  } else {
    head_style() = 5;
  }
  if (d.head_orientation != 0) swan_orientation() = d.head_orientation;
  else swan_orientation() = m.tilt_min <= -90 && m.tilt_max < 90 ? 1 : 2;
}

void copy_rig_to_view(const Rigdata& r) {
  RigViewModel& m = g_model;
  const auto cm = [&](std::size_t field) { return r.f32(field) * 100.0f; };
  m.rig_type = r.model();
  m.lift_constant = cm(rig::kLiftConstant);
  m.rail_radius = cm(rig::kRailRadius);
  m.lift_zero = cm(rig::kStrutLengthAtZero);
  m.kink_angle = r.f32(rig::kKinkAngle);
  m.jib_length = cm(rig::kJibLength);
  m.back_length = cm(rig::kBackLength);
  m.swan_neck = cm(rig::kSwanNeck);
  m.arm_pivot_height = cm(rig::kCameraHeightAt0);
  m.camera_side_offset = cm(rig::kCameraSideOffsetAt0);
  m.head_angle = r.f32(rig::kHeadAngle);
  m.outer_arm_length = cm(rig::kOuterArmLength);
  m.outer_arm_pivot_offset = cm(rig::kOuterArmPivotOffset);
  m.lift_pivot_offset = cm(rig::kLiftPivotOffset);
  m.base_height = cm(kBaseHeightField);
  m.camera_rolls_when_tilting = r.i32(rig::kCameraRollsWhenTilting);
  m.column_lift_flag = r.i32(rig::kLiftType);
  m.master_track_extend = r.i32(rig::kMasterTrackExtend);
  if (m.rig_type == 10) {
    m.hexapod_top_height_at_zero = cm(kHexapodFirstField);
    m.hexapod_strut_length_at_zero = cm(kHexapodFirstField + 1);
    m.hexapod_base_short_gap = cm(kHexapodFirstField + 2);
    m.hexapod_base_long_gap = cm(kHexapodFirstField + 3);
    m.hexapod_top_short_gap = cm(kHexapodFirstField + 4);
    m.hexapod_top_long_gap = cm(kHexapodFirstField + 5);
    // Offset 6 is left out because 148 + 6 = 154 is kBaseHeightField, read above for every rig
    // type.
    m.hexapod_top_height_from_pivot = cm(kHexapodFirstField + 7);
    m.camera_offset_x = cm(kHexapodFirstField + 8);
    m.camera_offset_y = cm(kHexapodFirstField + 9);
    m.camera_offset_z = cm(kHexapodFirstField + 10);
    for (std::size_t j = 0; j < 6; ++j) {
      for (std::size_t k = 0; k < 3; ++k) {
        m.hexapod_base_joints[j][k] = cm(kHexapodBaseJointsField + 3 * j + k);
        m.hexapod_top_joints[j][k] = cm(kHexapodTopJointsField + 3 * j + k);
      }
    }
  }
  if (m.rig_type == 11) {
    m.robot_arm1_length = cm(kRobotArm1Field);
    m.robot_arm2_offset = cm(kRobotArm1Field + 1);
    m.robot_arm2_length = cm(kRobotArm1Field + 2);
    m.robot_pan_front_offset = cm(rig::kPanInFrontOfHeadPivot);
    m.robot_camera_mount = r.i32(rig::kCameraMount);
    m.robot_base_mount = r.i32(rig::kBaseMount);
  }
}

}  // namespace tavix::rigview
