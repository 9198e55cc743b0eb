#pragma once
// The editor's calls into the move engine: one waypoint made current, then
// its values read or written, one at a time, through the engine API. Each
// returns the engine's status (0 success); a failed read leaves the caller's
// value alone. Waypoints and axes count from 0.

#include <cstdint>

#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"

namespace tavix::editing {

using Status = link::Status;

// The editor reaches the move through the link's engine API.
using link::getnthaxis_v;
using link::tio_add_waypoint_v;
using link::tio_delete_waypoint_v;
using link::tio_first_waypoint_v;
using link::tio_get_active;
using link::tio_get_hold;
using link::tio_get_hold_time;
using link::tio_get_move_frames;
using link::tio_get_point_v;
using link::tio_get_position_time;
using link::tio_get_position_v;
using link::tio_get_target_distance_v;
using link::tio_get_waypoint_active_v;
using link::tio_get_waypoint_cart;
using link::tio_insert_waypoint_v;
using link::tio_next_waypoint_v;
using link::tio_previous_waypoint_v;
using link::tio_set_axis_active_v;
using link::tio_set_hold_time;
using link::tio_set_move_frames;
using link::tio_set_position_time_v;
using link::tio_set_position_v;
using link::tio_set_target_distance_v;
using link::tio_set_waypoint_cart_v;

// The waypoints the move holds.
int tio_waypoint_count();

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
