#pragma once
// The start-up's axis loader: fills the axis table from axis.dbf, adds the
// mimic, camera and take-up axes, and makes the axis names and one
// number-entry descriptor per axis field.
//
// Runs on the operator program's window thread.

#include <functional>

namespace tavix::shell {

// Records axis.dbf must hold; from here on a missing axis is added to the file.
inline constexpr int kRequiredAxisRecords = 6;
inline constexpr int kMaxLoadedAxes = 50;

struct AxisLoaderServices {
  // The camera-as-axis settings and the camera axis' encoder lines.
  std::function<bool()> read_camera_axis_settings;
  std::function<void(int camera_axis)> set_camera_axis_lines;
  // Ends the program with `code` through the normal shutdown.
  std::function<void(int code)> end_program;
};
AxisLoaderServices& axis_loader_services();

// Loads `n` soft axes; returns n, or 0 when axis.dbf cannot be opened.
int load_axis_file(int n);

}  // namespace tavix::shell
