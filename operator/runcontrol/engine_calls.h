#pragma once
// Run control reaches the move engine through the link's engine API: the
// by-value adapters and the wrappers, by the names run control calls them.
// Window thread only.

#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"

namespace tavix::runcontrol {

using EngineStatus = link::Status;

using link::tio_first_waypoint_v;
using link::tio_get_fastest_frames;
using link::tio_get_axis_active_v;
using link::tio_get_next_hold;
using link::tio_get_point_v;
using link::tio_get_position;
using link::tio_get_waypoint_time_v;
using link::tio_limit_fault_a;
using link::tio_limit_fault_b;
using link::tio_max_travel_fault_v;
using link::tio_max_travel_frame_v;
using link::tio_min_travel_fault_v;
using link::tio_min_travel_frame_v;
using link::tio_next_waypoint_v;
using link::tio_over_accel_fault_v;
using link::tio_over_accel_frame_v;
using link::tio_over_decel_fault_v;
using link::tio_over_decel_frame_v;
using link::tio_over_speed_fault_v;
using link::tio_over_speed_frame_v;
using link::tio_precalc;
using link::tio_previous_waypoint_v;
using link::tio_reverse_speed_fault_v;
using link::tio_reverse_speed_frame_v;
using link::tio_runjob;
using link::tio_set_all_active_v;
using link::tio_set_camera_speed_v;
using link::tio_set_move_duration_v;
using link::tio_set_move_end_time_v;
using link::tio_set_move_start_time_v;
using link::tio_set_pre_post_hold_v;

}  // namespace tavix::runcontrol
