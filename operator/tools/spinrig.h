#pragma once
// The spin rig's shooting plan: a turntable turns the object through a list
// of spin angles while the camera rig lifts the camera through a list of
// lift angles about the table centre, aiming at it from a fixed distance.
// This holds the settings, the angle lists, the position list in its two
// orders, the start position of a shoot, the camera pose and axis targets of
// one position, and the status tick's nearest steps. The window that edits
// the settings calls these; the command API's spin-rig go-to uses
// `spinrig_position_to_axes` and `spinrig_camera_origin`.
//
// Window thread only.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavix::tools {

inline constexpr int kSpinRigMaxAngles = 500;
inline constexpr int kSpinRigMaxSteps = 499;  // equal steps
inline constexpr int kSpinRigCartValues = 16;

enum SpinRigOrder : int { kRotateFirst = 0, kLiftFirst = 1 };
enum SpinRigOrientation : int { kFront = 0, kLeft = 1, kRight = 2 };

// The settings, in the order of the settings file.
struct SpinRigSettings {
  float CameraExposure = 1.0f;    // s
  float DistanceToCentre = 50.0f; // cm
  int Order = kRotateFirst;
  int SpinStartStep = 1;
  int LiftStartStep = 1;
  int GotoSpeed = 100;
  int OneDirection = 0;
  float TableForwardOffset = 0.5f;  // m
  float TableVerticalOffset = 0.0f; // m
  int SpinSteps = 4;
  int SpinCustomAngles = 0;
  int LiftSteps = 4;
  float LiftStart = 0.0f;  // deg
  float LiftEnd = 90.0f;   // deg
  int OneShotAt90 = 1;
  int LiftCustomAngles = 0;
  float TableSideOffset = 0.0f;  // m, absolute
  int Orientation = kFront;
  int FocusStacking = 0;
};

struct SpinRigPosition {
  float spin = 0.0f;    // deg
  float lift = 0.0f;    // deg
  float height = 0.0f;  // m
};

struct SpinRigLiftRow {
  float angle = 0.0f;   // deg
  float height = 0.0f;  // m
};

using SpinRigCart = std::array<float, kSpinRigCartValues>;

// The spin rig's working state.
struct SpinRig {
  SpinRigSettings settings;
  std::array<float, kSpinRigMaxAngles> spin_angles{};
  std::array<float, kSpinRigMaxAngles> lift_angles{};
  std::array<float, kSpinRigMaxAngles> lift_heights{};
  int spin_step = 0;  // 0-based
  int lift_step = 0;
  float spin_angle = 0.0f;       // deg, the table now
  float elevation_angle = 0.0f;  // deg, the camera now
  float previous_spin_angle = 0.0f;
  float previous_elevation_angle = 0.0f;
  // The position list of the last move build.
  std::vector<SpinRigPosition> positions;
  int position_count = 0;
  // The custom lists (their row order is the shoot's order).
  std::vector<float> custom_spin;
  std::vector<SpinRigLiftRow> custom_lift;
  bool custom_lists_changed = false;
  // The job's fields the settings file carries beside the rig's: the pause
  // after each move before the picture, and whether pictures are taken.
  float pause_before_take = 0.0f;  // s
  int record_images = 1;
};
SpinRig& spin_rig();
void reset_spin_rig();

// What the plan reaches of the rest of the program: the axes, their present
// positions and the rig's kinematics.
struct SpinRigAxis {
  float display_scale = 1.0f;
  float internal_scale = 1.0f;
  bool target_tracking = false;  // a Target Tracking axis
};
struct SpinRigServices {
  std::function<int()> axis_count;
  std::function<SpinRigAxis(int axis)> axis;
  std::function<float(int axis)> position;  // display units; may be blank
  // Forward kinematics of axis values in internal units, with the scalars
  // 4.0 and 0.0: the camera pose into `cart` (0..2 camera x, y, z).
  std::function<int(std::span<const float> axes, SpinRigCart& cart)> fwdkine;
  // Inverse kinematics from `cart`, `axes` the starting solution and result
  // (internal units), the scalar 0.0.
  std::function<int(const SpinRigCart& cart, std::span<float> axes)> invkine;
  // The model-mover pan axis (the turntable), -1 when none.
  std::function<int()> spin_axis;
  // The rig record's model-mover origin (m).
  std::function<void(float x, float y, float z)> set_model_mover_origin;
};
SpinRigServices& spin_rig_services();

// Rebuilds the three angle lists from the settings or the custom lists.
// Equal steps clamp `SpinSteps` into 1..499 and `LiftSteps` into 2..499; a
// custom list longer than 500 rows is cut to 500.
void spinrig_build_angle_lists(SpinRig& r);
// Whether a lift angle is the single shot at 90 (both bounds exclusive).
bool spinrig_at_90(const SpinRigSettings& s, float lift);
// Builds the position list from the angle lists.
void spinrig_build_positions(SpinRig& r);
// The 0-based index in the position list of the shoot's start position, the
// start steps clamped into 1..S and 1..L.
int spinrig_start_index(const SpinRig& r);

// The camera pose of one position into `cart` (16 Cartesian values) from the
// lift angle, the distance (cm), the height (m), the orientation and the
// camera origin; answers the model-mover origin (the table centre's foot).
std::array<float, 3> spinrig_pose(const SpinRigSettings& s, float lift, float distance_cm, float height,
                                  int orientation, const std::array<float, 3>& origin, SpinRigCart& cart);

// Camera position with every axis at 0; false (and the origin 0) when the
// kinematics fail.
bool spinrig_camera_origin(const SpinRigServices& svc, std::array<float, 3>& origin);
// The camera pose and the axis values (display units, one per axis) of one
// position; sets the rig record's model-mover origin. Answers the inverse
// kinematics' status (0 solved). Axes without a solution: -1 for a Target
// Tracking axis, unchanged for any other.
int spinrig_position_to_axes(const SpinRigSettings& s, const SpinRigServices& svc, float spin, float lift,
                             float distance_cm, float height, int orientation, const std::array<float, 3>& origin,
                             std::span<float> axes, SpinRigCart& cart);

// The status tick's nearest step of a list of `n` angles for the angle now:
// the first interval [a[i], a[i+1]] that holds it decides, the upper end when
// past half of it; no such interval (a falling list) keeps `step`.
int spinrig_nearest_step(std::span<const float> angles, int n, float angle, int step);
// One spin or lift step forwards (+1) or backwards (-1): the step moves only
// when the rig is within 1 degree of the current step.
int spinrig_next_step(std::span<const float> angles, int n, float angle_now, int step, int direction);

}  // namespace tavix::tools
