#pragma once
// The by-value adapters: for callers that hold values rather than variables
// (the run operations, the command API, the tablet remote, windows that call
// through tables of functions). Each puts a value where the target wants a
// pointer, fills in a fixed list or table selector, or selects an axis or
// point first, and returns the target's status unchanged. None logs, keeps
// the status or marks the job by itself beyond what its target does.
//
// Window thread only.

#include <cstdint>

#include "operator/link/engine_api.h"

namespace tavix::link {

Status getnthaxis_v(int axis);
Status tio_get_point_v(int n);  // list 0
Status tio_get_position_v(int axis, float* value);  // notional flag 1
Status tio_set_position_v(int axis, float value);   // notional flag 1
Status tio_set_waypoint_cart_v(int n, float value);
Status tio_get_target_distance_v(float* value);
Status tio_set_target_distance_v(float value);
Status tio_set_target_distance_i(std::int32_t bits);  // the float's 32 bits
Status tio_set_position_time_v(int kind, float value);
Status tio_set_notval_v(int kind, float value);
Status tio_first_waypoint_v();
Status tio_next_waypoint_v();  // 2 at the end
Status tio_previous_waypoint_v();
Status tio_insert_waypoint_v();
Status tio_add_waypoint_v();
Status tio_delete_waypoint_v();
float tio_get_cart_value_v(int n);
Status tio_set_camera_speed_v(int mode, float speed);
Status tio_get_waypoint_time_v(float* frames);
Status tio_set_waypoint_time_v(float frames);
// Limit-check results of table 0 for an axis given by value.
Status tio_max_travel_fault_v(int axis, float* value);
Status tio_max_travel_frame_v(int axis, float* value);
Status tio_min_travel_fault_v(int axis, float* value);
Status tio_min_travel_frame_v(int axis, float* value);
Status tio_over_speed_fault_v(int axis, float* value);
Status tio_over_speed_frame_v(int axis, float* value);
Status tio_reverse_speed_fault_v(int axis, float* value);
Status tio_reverse_speed_frame_v(int axis, float* value);
Status tio_over_accel_fault_v(int axis, float* value);
Status tio_over_accel_frame_v(int axis, float* value);
Status tio_over_decel_fault_v(int axis, float* value);
Status tio_over_decel_frame_v(int axis, float* value);
Status tio_set_move_duration_v(int mode, float seconds);
Status tio_set_move_start_time_v(float fraction);
Status tio_set_move_end_time_v(float fraction);
Status tio_clear_job_v();
Status tio_get_axis_state_v(int axis, int selector, std::int16_t* state);
Status tio_run_camera_v(int mode, std::int32_t frames);
Status tio_set_pre_post_hold_v(int which, float frames);
Status tio_store_axis_position_v(int axis);
Status tio_enable_axis_v(int axis);
Status tio_disable_axis_v(int axis);
Status tio_set_output_v(int board, int port);
Status tio_clear_output_v(int board, int port);
Status tio_set_goto_target_v(int axis, float target);
Status tio_set_lens_coef_v(int lens, int k, float value);
float tio_get_axis_reading_v(int axis);
float tio_get_axis_reading_v2(int axis);
Status tio_nop_v();  // 0 whatever it is given
Status tio_get_axis_position_v(int axis, int selector, float* value);
Status tio_get_axis_position_v2(int axis, int selector, float* value);
float tio_get_axis_table_value_v(int index);
Status tio_set_axis_active_v(int axis, int flag);
Status tio_get_axis_active_v(int axis, int* flag);
Status tio_set_all_active_v(int flag);
// Selects point n of list 0, then sets its active flag; a failed selection
// changes nothing and answers the selection's status.
Status tio_set_point_active_v(int point, int flag);
Status tio_set_waypoint_active_v(int flag);
// Point n's active flag; keeps the status of the read.
Status tio_get_point_active_v(int point, std::int32_t* flag);
Status tio_get_waypoint_active_v(int* flag);
Status tio_select_bezier_path_v(int kind, const int* path);

}  // namespace tavix::link
