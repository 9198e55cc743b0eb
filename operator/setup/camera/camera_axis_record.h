#pragma once
// The camera driven as an axis: the axis record the controller drives the
// camera motor under, made from the camera-as-an-axis record, and the page
// actions that do not need a window (the download with its encoder-line
// check, the zero offset trimmed to a whole frame).
//
// Window thread only.

#include <cstdint>

#include "common/axisdata.h"
#include "common/camaxdat.h"

namespace tavix::setup {

// The axis the camera is driven as (the one after the soft axes when the
// camera is internal); -1 when the system has none.
int camera_axis_number();

// Fills the camera's axis record from `camera`; words the camera record does
// not set keep what `axis` held. `axis_number` goes to +0.
void make_axis_record(Camaxdat camera, Axisdata& axis, int axis_number);
// The same, starting from the engine's table entry of the camera axis.
bool make_camera_axis_record(const Camaxdat& camera, Axisdata& axis);

// Encoder lines of 0 or less become 1000 (with the warning); then the
// camera axis is built and sent. `copy` first takes the page's working copy.
// Refused during a run. Returns the engine status (0 when nothing was sent).
std::int16_t download_camera_axis(bool copy);

// The zero offset after storing it with the camera standing at `position`
// frames: the fraction by which it stands off the nearest whole frame is added.
float zero_offset_trimmed(float offset, float position_frames);

// The window state of the camera pages that outlives their windows.
struct CameraPageState {
  Camaxdat camaxdat_work{};
  float ramp_encoder_lines = 2000.0f;  // the calculator's, kept for the program's life
};
CameraPageState& camera_page_state();
Camaxdat& camaxdat_work();

}  // namespace tavix::setup
