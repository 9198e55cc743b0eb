#pragma once
// The rig view's one model record: per rig role the position, the rates at
// the shown moment, the travel limits and thresholds (axis units), the
// rig's dimensions in centimetres (the kinematics and lens records hold
// metres), the camera offsets and the derived lengths; with its reset, the
// copy of limits from the axis setup, and the model refresh that runs
// before the part lists are compiled.
//
// Window thread only.

#include <array>

#include "common/rigdata.h"

namespace tavix::rigview {

struct RigViewModel {
  float track_pos = 0, track_vel = 0, track_acc = 0, track_min = 0, track_max = 0, track_max_vel = 0,
        track_max_acc = 0;
  float lift_pos = 0, lift_vel = 0, lift_acc = 0, lift_min = 0, lift_max = 0, lift_max_vel = 0, lift_max_acc = 0;
  float extend_pos = 0, extend_vel = 0, extend_acc = 0, extend_min = 0, extend_max = 0, extend_max_vel = 0,
        extend_max_acc = 0;
  float rotate_pos = 0, rotate_vel = 0, rotate_acc = 0, rotate_min = 0, rotate_max = 0, rotate_max_vel = 0,
        rotate_max_acc = 0;
  float outer_arm_pos = 0, outer_arm_vel = 0, outer_arm_acc = 0, outer_arm_min = 0, outer_arm_max = 0,
        outer_arm_max_vel = 0, outer_arm_max_acc = 0;
  float pan_pos = 0, pan_vel = 0, pan_acc = 0, pan_min = 0, pan_max = 0, pan_max_vel = 0, pan_max_acc = 0;
  float tilt_pos = 0, tilt_vel = 0, tilt_acc = 0, tilt_min = 0, tilt_max = 0, tilt_max_vel = 0, tilt_max_acc = 0;
  float roll_pos = 0, roll_vel = 0, roll_acc = 0, roll_min = 0, roll_max = 0, roll_max_vel = 0, roll_max_acc = 0;
  float lateral_pos = 0, lateral_vel = 0, lateral_acc = 0, lateral_min = 0, lateral_max = 0, lateral_max_vel = 0,
        lateral_max_acc = 0;
  float east_west_pos = 0, east_west_min = 0, east_west_max = 0, east_west_max_vel = 0, east_west_max_acc = 0;
  float north_south_pos = 0, north_south_min = 0, north_south_max = 0, north_south_max_vel = 0,
        north_south_max_acc = 0;
  float mm_pan_pos = 0, mm_pan_vel = 0, mm_pan_acc = 0;
  std::array<float, 6> strut_pos{}, strut_vel{}, strut_acc{}, strut_min{}, strut_max{}, strut_max_vel{},
      strut_max_acc{};
  float rotate_under_pos = 0, rotate_under_vel = 0, rotate_under_acc = 0;
  float rotate_over_pos = 0, rotate_over_vel = 0, rotate_over_acc = 0;
  std::array<float, 8> head_pan_pos{}, head_pan_vel{}, head_pan_acc{}, head_tilt_pos{}, head_tilt_vel{},
      head_tilt_acc{};

  // Kinematic dimensions, cm unless marked.
  int rig_type = 0;
  float outer_arm_length = 0, outer_arm_pivot_offset = 0, lift_pivot_offset = 0, arm_pivot_height = 0;
  float lift_constant = 0, rail_radius = 0, lift_zero = 0;
  float kink_angle = 0;  // radians, as the record holds it
  float back_length = 0, jib_length = 0, swan_neck = 0;
  int column_lift_flag = 0;
  float head_angle = 0;  // degrees
  float camera_side_offset = 0, base_height = 0;
  int master_track_extend = 0, camera_rolls_when_tilting = 0;
  float hexapod_top_height_at_zero = 0, hexapod_strut_length_at_zero = 0, hexapod_base_short_gap = 0,
        hexapod_base_long_gap = 0, hexapod_top_short_gap = 0, hexapod_top_long_gap = 0,
        hexapod_top_height_from_pivot = 0;
  std::array<std::array<float, 3>, 6> hexapod_base_joints{}, hexapod_top_joints{};
  float robot_arm1_length = 0, robot_arm2_offset = 0, robot_arm2_length = 0, robot_pan_front_offset = 0;
  int robot_camera_mount = 0, robot_base_mount = 0;

  // Derived and camera values.
  float outer_arm_top = 0, lift_pivot_radius = 0;
  float camera_offset_x = 0, camera_offset_y = 0, camera_offset_z = 0, optical_offset = 0;
  float focal_length = 35, focus_distance = 0;
  float ortho_carriage_height = 0, ortho_column_height = 0;  // written by their list builders
  float tilt_arm_offset = 0;  // cm, written by the pan unit's builder, read by the tilt unit's
};

RigViewModel& rig_view_model();
// A zeroed record, as at program start (tests).
void clear_rig_view_model();

// The head style and swan orientation in effect: the draw-rig keys "Camera
// Head" and "Swan Orientation" are bound to them.
int& head_style();
int& swan_orientation();

// The defaults of the model and of both settings tables, then the
// ground-glass format (the draw-rig one, else the main key GroundGlass).
void reset_rig_view_settings();
// Limits and thresholds of each role's axis, the lens's camera offsets,
// then the frame slider's key frames.
void load_rig_axis_limits();
// The lift's length at its zero position (not for sub-model 1).
void compute_lift_zero();
// Limits, derived lengths, lift zero, head style and orientation: the
// first steps of every rebuild.
void refresh_rig_view_model();
// The kinematics record's class and dimensions (lengths x 100).
void copy_rig_to_view(const Rigdata& rig);

}  // namespace tavix::rigview
