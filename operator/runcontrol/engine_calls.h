#pragma once
// Run control's calls into the move engine: one-line adapters that take
// plain values and return the engine's 16-bit status unchanged (0 success).
// Waypoints and axes count from 0. The go-to time and the engine's job flags
// are the link's (operator/link/engine_run_calls.h). Window thread only.

#include <cstdint>

namespace tavix::runcontrol {

using EngineStatus = std::uint16_t;

// Waypoint list 0: the first, the n-th, the next (2 at the end), the previous.
EngineStatus tio_first_waypoint_v();
EngineStatus tio_get_point_v(int n);
EngineStatus tio_next_waypoint_v();
EngineStatus tio_previous_waypoint_v();
// Time (frame) of the current waypoint.
EngineStatus tio_get_waypoint_time_v(float* frames);
// 1 in *hold when the waypoint after the current one holds its position.
EngineStatus tio_get_next_hold(int* hold);
// Position of `axis` at the current waypoint (display units).
EngineStatus tio_get_position(int axis, float* value);

// Camera speed of the run (selector = the camera-run bits) or the camera
// percentage (selector 30).
EngineStatus tio_set_camera_speed_v(int selector, float value);
// Every axis active for the run (flag 0) or as the active-axes mode says.
EngineStatus tio_set_all_active_v(int flag);
// 1 in *inactive when the axis is marked inactive.
EngineStatus tio_get_axis_active_v(int axis, int* inactive);
// Seconds of the run; mode 1 when the value is the one sent last.
EngineStatus tio_set_move_duration_v(int mode, float seconds);
// Run start and end as fractions 0..1 of the move.
EngineStatus tio_set_move_start_time_v(float fraction);
EngineStatus tio_set_move_end_time_v(float fraction);
// Camera frames before (slot 0) and after (slot 1) the run.
EngineStatus tio_set_pre_post_hold_v(int slot, float frames);
// Recomputes the move's curves, timed and logged.
EngineStatus tio_precalc();
// Builds the run on the host and downloads it (18: the limit check failed,
// not logged).
EngineStatus tio_runjob();

// Results of the last limit check, per axis. The fault forms answer the
// fault flag in bit 0x100 with the extreme in *value; the frame forms the
// normalised move time of the worst point.
EngineStatus tio_max_travel_fault_v(int axis, float* value);
EngineStatus tio_max_travel_frame_v(int axis, float* value);
EngineStatus tio_min_travel_fault_v(int axis, float* value);
EngineStatus tio_min_travel_frame_v(int axis, float* value);
EngineStatus tio_over_speed_fault_v(int axis, float* value);
EngineStatus tio_over_speed_frame_v(int axis, float* value);
EngineStatus tio_reverse_speed_fault_v(int axis, float* value);
EngineStatus tio_reverse_speed_frame_v(int axis, float* value);
EngineStatus tio_over_accel_fault_v(int axis, float* value);
EngineStatus tio_over_accel_frame_v(int axis, float* value);
EngineStatus tio_over_decel_fault_v(int axis, float* value);
EngineStatus tio_over_decel_frame_v(int axis, float* value);
// Pre-roll (a) and post-roll (b) travel faults: bit 0x100 above Maximum
// Limit, 0x200 below Minimum Limit; *value the position the roll reaches.
EngineStatus tio_limit_fault_a(int axis, float* value);
EngineStatus tio_limit_fault_b(int axis, float* value);
// *io in: an axis (or -1 for the whole move); out: the factor by which the
// move is too fast for it.
EngineStatus tio_get_fastest_frames(float* io);

}  // namespace tavix::runcontrol
