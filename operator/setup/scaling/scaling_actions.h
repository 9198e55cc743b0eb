#pragma once
// What the scaling page's buttons do: download the six scaling sets, go to
// and store a set's reference positions, work out the adjustments that put
// the slave move's current frame at the camera, turn a slave move into an
// ordinary (master) move, and the "Store" action of per-axis number fields.
// The scaling page reaches them through these calls and tells them what to
// repaint through ScalingPageLink.
//
// Window thread only.

#include <array>
#include <functional>

namespace tavix::widgets {
class CNumericEdit;
}

namespace tavix::setup {

inline constexpr int kScalingSets = 6;
inline constexpr int kScalingEntries = 32;
inline constexpr int kAdjustSet = 4;  // X, Y, Z, plan, elevation, roll, -, scale, refs mode, scale-to
inline constexpr int kAdjustRefsMode = 8;
inline constexpr int kAdjustScaleTo = 9;
inline constexpr int kSlaveFlag = 19;

using Matrix4 = std::array<float, 16>;  // row by row

struct ScalingState {
  std::array<std::array<float, kScalingEntries>, kScalingSets> sets{};
  int refs_mode = 0;  // 0 "2 Point", 1 "1 Point", 2 "Line up"
  int scale_to = 0;   // 0 target, 1 camera, 2 origin
  Matrix4 matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
ScalingState& scaling_state();
void reset_scaling_state();

// The scaling page: empty members mean no page is open.
struct ScalingPageLink {
  std::function<void()> refresh_fields;    // every field shows its set value again
  std::function<void(float)> show_scale;  // the "Scale" field
};
ScalingPageLink& scaling_page_link();

// The axis entries of a set: one per soft axis, at least 9.
int scaling_entry_count();
// Where a set's target distance is kept, in the engine and in the host copy
// alike: after all of the engine's axes.
int scaling_target_column();

void download_scaling_vectors();
bool goto_scaling_position(int set);
void store_scaling_position(int set);
// 0 done; else the adjustments are left as they were.
int adjust_scaled_move(bool translation_only);
void confirm_adjust_xyz();
void adjust_xyz_with_rotation();
void confirm_convert_to_master();
// 0 when every waypoint now holds the slave's run positions.
int convert_slave_to_master();
void PosStoreHandler(widgets::CNumericEdit& field);
void store_target_distance_in_field(widgets::CNumericEdit& field);

// The rotations that turn the slave's line of sight (camera V0..2 to target
// V3..5) onto the camera's (C0..5): plan and elevation in radians, roll 0.
struct SightRotation {
  float plan = 0, elevation = 0;
  float slave_pan = 0, camera_pan = 0, slave_tilt = 0, camera_tilt = 0;
};
SightRotation sight_rotation(const std::array<float, 6>& slave, const std::array<float, 6>& camera);
// The rotation matrix of plan a, elevation b and roll r (radians).
Matrix4 rotation_matrix(float a, float b, float r);
// P times the matrix, P a row vector (x, y, z, 1).
std::array<float, 3> transform_point(const std::array<float, 3>& p, const Matrix4& m);

}  // namespace tavix::setup
