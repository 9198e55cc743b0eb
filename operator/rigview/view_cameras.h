#pragma once
// The rig view's five orbit cameras, one per view type (0 Perspective,
// 1 Camera, 2 Top, 3 Front, 4 Side), and which one is current. A camera
// looks from its eye at its centre; the eye lies `distance` away at the
// azimuth (heading about the vertical through the centre) and elevation
// (positive: the eye below the centre). View coordinates: y up, cm.
//
// Window thread only.

#include <array>

#include "operator/shell/vector3.h"

namespace tavix::rigview {

inline constexpr int kViewPerspective = 0;
inline constexpr int kViewCamera = 1;
inline constexpr int kViewTop = 2;
inline constexpr int kViewFront = 3;
inline constexpr int kViewSide = 4;

struct ViewCamera {
  shell::Vector3 centre;            // the point looked at and orbited, cm
  shell::Vector3 up{0, 1, 0};       // up vector of the look-at
  float elevation = 0;              // radians
  float azimuth = 0;                // radians
  float distance = 0;               // cm from the centre
  float fov = 0;                    // vertical field of view, degrees

  ViewCamera() = default;
  ViewCamera(const shell::Vector3& c, float e, float a, float d) : centre(c), elevation(e), azimuth(a), distance(d) {}

  shell::Vector3 EyePosition() const;
  // Keeps the centre and takes distance, elevation and azimuth from the
  // eye; an eye less than 0.1 cm off the vertical through the centre looks
  // straight down.
  void SetEye(float x, float y, float z);
  void SetCentre(float x, float y, float z) { centre.Set(x, y, z); }
  void SetView(float a, float e, float d) {
    azimuth = a;
    elevation = e;
    distance = d;
  }
  shell::Vector3 GetUp() const { return up; }
  void SetUp(float x, float y, float z) { up.Set(x, y, z); }
  void SetUp(const shell::Vector3& v) { up = v; }
  float GetAzimuth() const { return azimuth; }
  float GetElevation() const { return elevation; }
  // Moves the centre by whole pixels in the camera's own plane: one pixel
  // one centimetre, whatever the distance.
  void Pan(int dx, int dy);
  // Turns the eye about the centre; only in the Perspective view type, and
  // never below straight down (-pi/2).
  void Orbit(float dazimuth, float delevation);
};

std::array<ViewCamera, 5>& view_cameras();
// Index into view_cameras() of the camera the view looks through.
int& current_camera();
ViewCamera& current_view_camera();
// The "Through " choice: 0 Perspective .. 4 Side.
int current_view_type();
// The multi-head rig's playing field (0 none .. 6 racetrack).
int multi_head_field_type();

}  // namespace tavix::rigview
