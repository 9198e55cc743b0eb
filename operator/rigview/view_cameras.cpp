/*
 * Converts between a camera's stored angles and its eye point, and hands out the shared cameras.
 * EyePosition and SetEye undo each other, so a sign changed in one must change in the other. The
 * accessors return references to state that their callers share.
 */
#include "operator/rigview/view_cameras.h"

#include <cmath>

#include "operator/rigview/rig_maths.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/setup/kinematics/kinematics.h"

namespace tavix::rigview {

namespace {
constexpr float kHalfPi = 1.5707964f;
}  // namespace

shell::Vector3 ViewCamera::EyePosition() const {
  const float ce = std::cos(elevation);
  return {centre.GetX() + std::sin(azimuth) * ce * distance, centre.GetY() - std::sin(elevation) * distance,
          centre.GetZ() + std::cos(azimuth) * ce * distance};
}

void ViewCamera::SetEye(float x, float y, float z) {
  const float dx = centre.GetX() - x, dy = centre.GetY() - y, dz = centre.GetZ() - z;
  distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Past this test the distance is at least 0.1, so the division below is never by zero.
  if (std::sqrt(dx * dx + dz * dz) < 0.1f) {
    elevation = -kHalfPi;
    azimuth = kHalfPi;
    return;
  }
  elevation = std::asin(dy / distance);
  azimuth = std::atan2(-dx, -dz);
}

void ViewCamera::Pan(int dx, int dy) {
  // rotate_point is given no angles, so the matrix must be set first.
  set_rotation_matrix(azimuth, elevation, 0);
  float x = static_cast<float>(dx), y = static_cast<float>(-dy), z = 0;
  rotate_point(&x, &y, &z);
  centre += shell::Vector3(x, y, z);
}

void ViewCamera::Orbit(float dazimuth, float delevation) {
  if (current_view_type() != kViewPerspective) return;
  // The step is dropped whole, not clamped: at -1.5 a step of -0.1 leaves the elevation at -1.5,
  // while the azimuth still turns.
  if (delevation < 0 && elevation + delevation < -kHalfPi) delevation = 0;
  elevation += delevation;
  azimuth += dazimuth;
}

std::array<ViewCamera, 5>& view_cameras() {
  static std::array<ViewCamera, 5> cams;
  return cams;
}

int& current_camera() {
  static int c = 0;
  return c;
}

ViewCamera& current_view_camera() {
  const int c = current_camera();
  return view_cameras()[static_cast<std::size_t>(c >= 0 && c < 5 ? c : 0)];
}

int current_view_type() { return rig_view_panel_state().view_type; }

int multi_head_field_type() {
  constexpr std::size_t kFieldTypeField = 1048 / 4;
  return setup::rig_active().i32(kFieldTypeField);
}

}  // namespace tavix::rigview
