#pragma once
// The rig view's five orbit cameras, one per view type (0 Perspective,
// 1 Camera, 2 Top, 3 Front, 4 Side), and which one is current.
//
// Window thread only.

#include <array>

#include "operator/shell/vector3.h"

namespace tavix::rigview {

struct ViewCamera {
  shell::Vector3 centre;  // the point looked at, cm
  float fov = 50;         // degrees
  float azimuth = 0;      // radians
  float elevation = 0;    // radians
  float distance = 0;     // cm from the centre
  void set(float a, float e, float d) {
    azimuth = a;
    elevation = e;
    distance = d;
  }
};

std::array<ViewCamera, 5>& view_cameras();
int& current_camera();
// The multi-head rig's playing field (0 none .. 6 racetrack).
int multi_head_field_type();

}  // namespace tavix::rigview
