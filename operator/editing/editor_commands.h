#pragma once
// Commands fired from the numeric editor's cells, its side menu, the frame
// slider and the hand-held box: store the rig's present positions into a
// waypoint (all axes or one), de-activate a waypoint, shift the whole move
// to start where the rig stands, and go to a frame from the slider.
//
// Window thread only.

#include <functional>

#include "operator/runcontrol/run_calls.h"
#include "operator/widgets/scale_slider.h"

namespace tavix::editing {

using runcontrol::stop_move_and_wait;

// The frame slider's move callback: events 0 to 4 (line, page, released
// thumb) go to `frame`; others (the thumb still being dragged) are ignored,
// so one drag starts one go-to.
void goto_slider_frame(float frame, int event);

// Stores every axis's present position into waypoint `line` (-1: the current
// line). A holding waypoint is never overwritten.
void store_keyframe(int line);
// Stores one axis's present position into waypoint `line`.
void store_axis_position(int line, int axis);
// De-activates or re-activates waypoint `line`; the first and last may not be de-activated.
void toggle_waypoint_active(int line);
// Asks, then shifts the move so that it starts where the rig stands.
void ask_start_at_rig_position();
void start_move_at_rig_position();

// Sets the camera axis's position register to `frame` (the "Frames Used"
// field); a refusal is logged. True when set.
bool set_camera_position(float frame);

// The hand-held box toggle: 0 off, 1 on, 2 on with its grip sticks (the
// move record's grips flag follows); any other mode switches nothing. The
// move record goes to the controller again in every case. The status of the
// on/off request (0 when none was sent).
int hhb_on_off(int mode);

// The present position of an axis, as the controller reports it; false when it cannot be read.
bool present_axis_position(int axis, float* value);
// Where present positions come from (default: the controller link); tests replace it.
std::function<bool(int axis, float* value)>& present_position_source();

}  // namespace tavix::editing
