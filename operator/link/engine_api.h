#pragma once
// The engine API: how every window, tool and remote interface reaches the
// move held by the host move engine. One wrapper per engine entry, each with
// its discipline: logged (last status kept, a failure logged with the
// operation's line and the decoded status), kept (last status kept, nothing
// logged), plain (the entry's status only); a wrapper that changes the move
// marks the job changed first. Then the by-value adapters, which take plain
// values and return the wrapper's status unchanged.
//
// Axis and point numbers count from 0; a number outside 16 bits is refused
// (status 2) and never reaches the engine. Lengths cross in the operator's
// display unit; blank values are never converted. Window thread only.

#include <cstdint>
#include <span>

namespace tavix::link {

using Status = std::uint16_t;

// ---- Point lists (list 0 waypoints, 1 speed points, 2 target-tracking
// waypoints; any other list number means speed points) ----
Status tio_first_point(int list);     // 2 at an empty list, not logged
Status tio_next_point(int list);      // 2 at the end: not logged, last status untouched
Status tio_previous_point(int list);  // 2 at the start, not logged
Status tio_get_point(int list, int n);
Status tio_insert_waypoint(int list);  // before the current point
Status tio_add_waypoint(int list);     // after the current point
Status tio_delete_waypoint(int list);  // the current point
Status tio_store_positions();          // every axis into the current waypoint
Status tio_store_position();           // the current axis
Status tio_get_speed_point_value(int mode, float* value);
Status tio_set_speed_point_value(int mode, float value);
Status tio_insert_time(float frames);
Status tio_blank_values(int which);
// 10 outside the idle run states, 57 on a locked move; marks the job.
Status tio_check_editable(int n, float value);

// ---- Axes ----
Status tio_first_axis();
Status tio_next_axis();
Status tio_previous_axis();

// ---- Bezier paths ----
Status tio_select_bezier_path(int kind, int path);
Status tio_first_bezier_point();
Status tio_select_bezier_point(int n);
Status tio_next_bezier_point();
Status tio_previous_bezier_point();
Status tio_insert_bezier_point(int kind);
Status tio_add_bezier_point(int kind);
Status tio_delete_bezier_point();
Status tio_reset_bezier_point();
Status tio_mark_bezier_changed();
Status tio_select_control_point(int n);  // 0..2, or 9 (marks)
Status tio_set_bezier_point(int n, float value);
Status tio_get_control_point(int n, float* value);
Status tio_set_bezier_magnitude(float value);
Status tio_set_view_angle(int view, float angle);
Status tio_get_view_angle(int view, float* angle);
// Value n of the current bezier point's current control point (`value` may
// be null: the status alone says whether it exists).
Status tio_get_bezier_point_value(int n, float* value = nullptr);

// ---- Per-axis values at the current waypoint ----
Status tio_set_tension(int axis, float value);
Status tio_get_tension(int axis, float* value);
Status tio_set_gradient(int axis, float value);
Status tio_get_gradient(int axis, float* value);
Status tio_set_velocity(int axis, float value);
Status tio_get_velocity(int axis, float* value);
Status tio_set_waypoint_param(int n, float value);
Status tio_get_waypoint_param(int n, float* value);
Status tio_set_waypoint_cart(int n, const float* value);
Status tio_get_waypoint_cart(int n, float* value);
Status tio_edit_tt_point(int axis, float value);
Status tio_set_axis_curve_offset(int how, int axis, float value);

// ---- Positions, times, holds, notional values ----
// notional 1: a lens axis in a distance, zoom or iris mode, the horizon axis
// under keep-horizon 2 and the algorithm-controlled axes take their notional
// value instead of the position.
Status tio_set_position(const float* value, int axis, int notional);
Status tio_get_position(float* value, int axis, int notional);
// kind 0: the frame of the current point; 3: frames after the previous one.
Status tio_set_position_time(int kind, const float* value);
Status tio_get_position_time(int kind, float* value);
Status tio_set_target_distance(const float* value);  // display units
Status tio_get_target_distance(float* value);        // display units, at most 99999
Status tio_set_notval(int kind, const float* value);
Status tio_get_notval(int kind, float* value);
Status tio_get_hold(int* value);
Status tio_get_next_hold(int* value);
Status tio_set_hold(int value);
Status tio_get_hold_time(float* frames);
Status tio_set_hold_time(float frames);
Status tio_get_move_frames(float* frames);
Status tio_set_move_frames(float frames);

// ---- Run-time values (move times) ----
Status tio_get_run_position(float time, float* value, int axis, int notional);
Status tio_get_run_velocity(float time, float* value, int axis);      // x 6 unless high speed
Status tio_get_run_acceleration(float time, float* value, int axis);  // x 36 unless high speed
Status tio_get_notional_run_position(int kind, float time, float* value);
Status tio_get_tt_run_position(int axis, float time, float* value);
Status tio_get_tt_run_velocity(int axis, float time, float* value);
Status tio_get_tt_run_acceleration(int axis, float time, float* value);
Status tio_get_tt_run_carts(float time, std::span<float, 9> values);  // 6..8 in degrees
// Every Cartesian run value of a tracking move at one time (6..8 in
// degrees): the values tio_get_tt_run_position gives one at a time, from one
// target-tracking evaluation instead of one each.
Status tio_get_tt_run_positions(float time, std::span<float, 16> values);
Status tio_get_tt_position(int axis, float* value);
Status tio_get_run_positions(float time, std::span<float> values);
Status tio_get_run_velocities(float time, std::span<float> values);
Status tio_get_run_accelerations(float time, std::span<float> values);
Status tio_redistribute_tt_points(int axis);
Status tio_redistribute_all_tt_points();

// ---- Scaling, mimic curves, kinematic parameters ----
Status tio_select_scaling_set(int set);
Status tio_set_scaling_vector(int column, float value);
Status tio_get_scaling_vector(int column, float* value);
Status tio_get_scaling_reference(int set, int index, float* value);  // 2 outside 0..3, 0..2
Status tio_select_mimic_curve(int axis);
Status tio_next_mimic_segment();
Status tio_start_mimic_edit(int axis);
Status tio_get_mimic_segment_value(int n, float* value);
Status tio_set_mimic_segment_value(int n, float value);
Status tio_mimic_edit(int operation, float value);
Status tio_set_smoothing(int parameter, float value);
Status tio_super_smooth(int axis_flags);
Status tio_convert_to_mimic(int axis, float value);
// A mimic learn's follow-up: the learnt move cut at the frame the run was
// stopped at (the controller's stop frame, fetched first), or kept whole
// with the axes braked at the stop, and the learnt pre-roll put in front of
// the move (`frames` inserted).
Status engine_truncate_mimic();
Status engine_stop_mimic();
Status engine_insert_mimic(float* frames);
// Reverses the recorded mimic move of an axis (kind 0) or a Cartesian value
// (kind 1) in time.
Status tio_flip_mimic(int kind, int n);
// Replaces the waypoints with the last go-to: its start positions at frame
// 0, its targets at its length in frames.
Status tio_goto_to_move();
Status tio_select_kinematics(int module);  // 22 outside 0..12
Status tio_set_kine_param(int n, int type, float value);
Status tio_get_kine_param(char name[30], int* type, float* value, int n);
Status tio_get_arm_length(int which, float* value);

// ---- Fairings and exponentials (axis n selected first) ----
// Engine axis parameters: 0..9 per axis, 10..19 the same for the Cartesian
// axes, 20 the fairing mode.
Status tio_set_axis_parameter(int axis, int parameter, float value);
Status tio_get_axis_parameter(int axis, int parameter, float* value);
Status tio_set_up_fairing(int axis, float v);
Status tio_get_up_fairing(int axis, float* v);
Status tio_set_down_fairing(int axis, float v);
Status tio_get_down_fairing(int axis, float* v);
Status tio_set_up_fairing_type(int axis, float v);
Status tio_get_up_fairing_type(int axis, float* v);
Status tio_set_down_fairing_type(int axis, float v);
Status tio_get_down_fairing_type(int axis, float* v);
Status tio_set_up_exponential(int axis, float v);
Status tio_get_up_exponential(int axis, float* v);
Status tio_set_down_exponential(int axis, float v);
Status tio_get_down_exponential(int axis, float* v);
Status tio_set_wp_up_fairing(int axis, float v);
Status tio_get_wp_up_fairing(int axis, float* v);  // kept, a failure decoded
Status tio_set_wp_down_fairing(int axis, float v);
Status tio_get_wp_down_fairing(int axis, float* v);
Status tio_set_wp_fairing_flag(int axis, float v);
Status tio_get_wp_fairing_flag(int axis, float* v);
Status tio_set_fairing_flag(int axis, float v);
Status tio_get_fairing_flag(int axis, float* v);
Status tio_set_virtual_up_fairing(int cart, float v);
Status tio_get_virtual_up_fairing(int cart, float* v);
Status tio_set_virtual_down_fairing(int cart, float v);
Status tio_get_virtual_down_fairing(int cart, float* v);
Status tio_set_virtual_up_fairing_type(int cart, float v);
Status tio_get_virtual_up_fairing_type(int cart, float* v);
Status tio_set_virtual_down_fairing_type(int cart, float v);
Status tio_get_virtual_down_fairing_type(int cart, float* v);
Status tio_set_virtual_up_exponential(int cart, float v);
Status tio_get_virtual_up_exponential(int cart, float* v);
Status tio_set_virtual_down_exponential(int cart, float v);
Status tio_get_virtual_down_exponential(int cart, float* v);
Status tio_set_wp_virtual_up_fairing(int cart, float v);
Status tio_get_wp_virtual_up_fairing(int cart, float* v);  // kept, a failure decoded
Status tio_set_wp_virtual_down_fairing(int cart, float v);
Status tio_get_wp_virtual_down_fairing(int cart, float* v);
Status tio_set_wp_virtual_fairing_flag(int cart, float v);
Status tio_get_wp_virtual_fairing_flag(int cart, float* v);
Status tio_set_virtual_fairing_flag(int cart, float v);
Status tio_get_virtual_fairing_flag(int cart, float* v);
// Bulk transfers between the settings' fairing tables and the engine (mode
// 0: the current waypoint's fairings; else the axes'). Setters go over every
// axis and return 1 when the last status is 0; getters stop at the first
// failure and return its status.
int tio_set_fairings(int mode);
Status tio_get_fairings(int mode);
int tio_set_virtual_fairings(int mode);
Status tio_get_virtual_fairings(int mode);
int tio_set_exponentials();
Status tio_get_exponentials();
Status tio_print_axis_fairings();

// ---- Limit-check results (table selector, axis, value out) ----
Status tio_max_travel_fault(int table, const int* axis, float* value);
Status tio_max_travel_frame(int table, const int* axis, float* value);
Status tio_min_travel_fault(int table, const int* axis, float* value);
Status tio_min_travel_frame(int table, const int* axis, float* value);
Status tio_over_speed_fault(int table, const int* axis, float* value);
Status tio_over_speed_frame(int table, const int* axis, float* value);
Status tio_reverse_speed_fault(int table, const int* axis, float* value);
Status tio_reverse_speed_frame(int table, const int* axis, float* value);
Status tio_over_accel_fault(int table, const int* axis, float* value);
Status tio_over_accel_frame(int table, const int* axis, float* value);
Status tio_over_decel_fault(int table, const int* axis, float* value);
Status tio_over_decel_frame(int table, const int* axis, float* value);
Status tio_limit_fault_a(int table, const int* axis, float* value);
Status tio_limit_fault_b(int table, const int* axis, float* value);
// The lowest (kind 0) and highest (1) pre-roll position of an axis in the
// last limit check, and the post-roll's (2, 3).
Status tio_get_roll_extent(int axis, int kind, float* value);
Status tio_get_fastest_frames(float* io);  // in: an axis or -1; out: the factor
Status tio_compute_speed_table(float value, float* out);
// The Cartesian limit check; answers 0 (callers ignore the status).
Status tio_check_cart_limits();

// ---- Calculations and timing ----
Status tio_precalc();
Status tio_velcalcs();
Status tio_velcalcs_quiet();
Status tio_velcopy();
Status tio_runjob();  // 18 (bad move) is the caller's, not logged
Status browsejob();
Status tio_set_move_start_time(float fraction);
Status tio_set_move_end_time(float fraction);
Status tio_set_move_duration(int mode, float seconds);
// Seconds of a run length (kind 3: the go-to to the start; 0 when already
// in position); *seconds is left alone when the engine gives no time.
Status tio_get_goto_time(int kind, float* seconds);
Status tio_rebuild_profiles();
Status tio_set_pre_post_hold(int which, float frames);  // 0 pre, 1 post
Status tio_get_pre_post_hold(int which, int* frames);

// ---- Flags, lens and settings ----
Status tio_set_flag(int flag, int value);
Status tio_get_flag(int flag, int* value);
// Waits (up to 101 polls 1 ms apart) for run state 1; answers 10 and changes
// nothing when it never comes. kind 0 waypoint, 1 axis, 2 global.
Status tio_set_active(int kind, int value);
Status tio_get_active(int kind, int* value);
Status tio_set_lens_coef(int n, float value);
Status tio_get_lens_number(int* n);
Status tio_set_lens_number(int n);
Status tio_convert_lens_value(int way, float* value);
Status tio_lookup_value(float in, float* out);
Status tio_set_fdx_type(int type);
Status tio_get_fdx_type(int* type);
Status tio_set_fdx_length(float length);
Status tio_get_fdx_length(float* length);
// The camera speed (or percentage) of a camera mode; negated when the camera
// runs reversed. The getter reads the direction back and answers the size.
Status tio_set_camera_speed(int mode, float speed);
Status tio_get_camera_speed(int mode, float* value);
Status tio_set_tuning(int k, float value);
Status tio_get_axis_changed_flag(int* flag);
Status tio_axis_curve(int operation, int axis);
Status tio_put_data(int n, std::span<const std::uint8_t> block);
Status tio_get_data(int n, std::span<std::uint8_t> block);

// ---- Readings and operations without an engine entry ----
// The status poll's last readings; each clears the last status.
float tio_get_axis_reading(int axis);
float tio_get_cart_value(int n);  // 99999 for value 0 above it and any value below -99999
float tio_get_axis_table_value(int n);
// Cartesian value *n of the poll's last set (0-2 camera X, Y, Z in metres,
// 6-8 pan, tilt and roll in degrees as the poll converts them) into *out;
// an n outside 0..23 leaves *out alone. Status 0.
Status tio_get_axis_setting(const std::int16_t* n, float* out);
// The operator's stop: sets the stop request, settles the job's run fields
// by the run state, then sends the normal stop. Its status.
Status tio_stop();
Status tio_clear_job();
Status tio_kill_controller();
// Checks the heap's consistency; a failure is logged (1), never a trap.
int tio_heap_check();
Status tio_unimplemented();  // 7, nothing done

}  // namespace tavix::link
