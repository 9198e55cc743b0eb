#pragma once
// Camera ramp files: a text table of the camera speed (frames per second)
// at every frame of the move, after the header line "Axes = FPS". Export
// appends one table per call; import turns runs of equal speeds into the
// points of the camera-speed profile (point list 1 of the move engine).
// Window thread only.

#include <string>
#include <string_view>
#include <vector>

namespace tavix::app {

// One point of the camera-speed profile.
struct RampPoint {
  int frame = 0;
  float speed = 0;  // frames per second
  int end_frame = 0;
};

// What reading a ramp text gives: 1 with the points; 0 no data or a first
// speed outside (0, `max_fps`]; -1 no header, or not "Axes = FPS".
struct RampRead {
  int result = 0;
  std::vector<RampPoint> points;
};
RampRead parse_camera_ramp(std::string_view text, float max_fps);

// The profile replaced by the file's points; 1, 0 or -1 as above (0 also
// when the file does not open). A file that gives no points leaves the
// profile as it was.
int read_camera_ramp(const std::string& path);
// Appends a header and a table of the camera speed at every frame; the
// lines written, 0 when nothing could be.
int write_camera_ramp(const std::string& path);

// File > Camera Ramp: Import (1650), Export (1651), View (1652).
void install_camera_ramp_commands();
void uninstall_camera_ramp_commands();

}  // namespace tavix::app
