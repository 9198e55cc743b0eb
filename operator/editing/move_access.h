#pragma once
// The editor's calls into the move engine: one waypoint made current, then
// its values read or written, one at a time. Each returns the engine's
// status (0 success); a failed read leaves the caller's value alone.
// Waypoints and axes count from 0.

#include <cstdint>

namespace tavix::editing {

using Status = std::uint16_t;

Status tio_get_point_v(int n);  // makes waypoint n current
Status tio_first_point();
Status tio_next_waypoint_v();   // 2 at the end
Status tio_previous_waypoint_v();
Status getnthaxis_v(int axis);  // makes the axis current
int tio_waypoint_count();

// kind 0: absolute frame; kind 3: frames after the previous waypoint.
Status tio_get_position_time(int kind, float* t);
Status tio_set_position_time_v(int kind, float t);
Status tio_get_hold(int* holding);
Status tio_get_hold_time(float* frames);
Status tio_set_hold_time(float frames);
Status tio_get_move_frames(float* frames);
Status tio_set_move_frames(float frames);
Status tio_get_target_distance_v(float* metres);
Status tio_set_target_distance_v(float metres);
// 1 when the current waypoint is de-activated.
Status tio_get_waypoint_active_v(int* deactivated);
// kind 0: the current waypoint's de-activation, 1: the current axis's.
Status tio_get_active(int kind, int* deactivated);
Status tio_get_position_v(int axis, float* value);
Status tio_set_position_v(int axis, float value);
Status tio_get_waypoint_cart(int n, float* value);
Status tio_set_waypoint_cart_v(int n, float value);
Status tio_insert_waypoint_v();  // before the current one; the new one is current
Status tio_add_waypoint_v();     // after the last one; the new one is current
Status tio_delete_waypoint_v();  // the current one

// An engine status is an error when its low 16 bits are not 0.
inline bool failed(Status s) { return s != 0; }

// Copies what waypoint `from` holds onto waypoint `to` (its time stays): the
// fdx values with "FDX", the target distance with target tracking or
// computer focus, the focus target, focal length, f-stop and horizon, each
// active axis' position, fairings and fairing flag, and each Cartesian value
// with its fairings and flag. The first failing status, else 0; what was
// written before a failure stays (the caller's undo step restores it).
Status copy_waypoint_values(int from, int to);

}  // namespace tavix::editing
