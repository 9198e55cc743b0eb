#pragma once
// What the camera pages reach outside the setup pages; the composition root
// fills it. An empty member is reported once ("... is not part of this build").
//
// Window thread only.

#include <functional>

namespace tavix::setup {

struct CameraSetupEnv {
  // The exposure's shutter angle (degrees) follows the external camera's.
  std::function<void(float degrees)> set_exposure_shutter_angle;
  // The run bar's camera speed, frames per second.
  std::function<float()> camera_fps;
  // The network-direct configuration's flag of the External Camera page
  // (1 while it is open), sent to the controller with the rest of that
  // block; only with NetworkDirect set.
  std::function<void(int open)> nwd_external_camera_page;
};
CameraSetupEnv& camera_setup_env();

// The job's camera aperture, metres, and whether apertures are shown in inches.
struct JobAperture {
  float width_m = 0.0f;
  float height_m = 0.0f;
  bool inches = false;
};
JobAperture& job_aperture();

}  // namespace tavix::setup
