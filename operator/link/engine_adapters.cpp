#include "operator/link/engine_adapters.h"

#include <bit>

#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"

namespace tavix::link {

Status getnthaxis_v(int axis) { return static_cast<Status>(getnthaxis(axis)); }
Status tio_get_point_v(int n) { return tio_get_point(0, n); }
Status tio_get_position_v(int axis, float* value) { return tio_get_position(value, axis, 1); }
Status tio_set_position_v(int axis, float value) { return tio_set_position(&value, axis, 1); }
Status tio_set_waypoint_cart_v(int n, float value) { return tio_set_waypoint_cart(n, &value); }
Status tio_get_target_distance_v(float* value) { return tio_get_target_distance(value); }
Status tio_set_target_distance_v(float value) { return tio_set_target_distance(&value); }
Status tio_set_target_distance_i(std::int32_t bits) {
  const float v = std::bit_cast<float>(bits);
  return tio_set_target_distance(&v);
}
Status tio_set_position_time_v(int kind, float value) { return tio_set_position_time(kind, &value); }
Status tio_set_notval_v(int kind, float value) { return tio_set_notval(kind, &value); }
Status tio_first_waypoint_v() { return tio_first_point(0); }
Status tio_next_waypoint_v() { return tio_next_point(0); }
Status tio_previous_waypoint_v() { return tio_previous_point(0); }
Status tio_insert_waypoint_v() { return tio_insert_waypoint(0); }
Status tio_add_waypoint_v() { return tio_add_waypoint(0); }
Status tio_delete_waypoint_v() { return tio_delete_waypoint(0); }
float tio_get_cart_value_v(int n) { return tio_get_cart_value(n); }
Status tio_set_camera_speed_v(int mode, float speed) { return tio_set_camera_speed(mode, speed); }
Status tio_get_waypoint_time_v(float* frames) { return tio_get_position_time(0, frames); }
Status tio_set_waypoint_time_v(float frames) { return tio_set_position_time(0, &frames); }

#define TAVIX_LIMIT_V(name, target) \
  Status name(int axis, float* value) { return target(0, &axis, value); }
TAVIX_LIMIT_V(tio_max_travel_fault_v, tio_max_travel_fault)
TAVIX_LIMIT_V(tio_max_travel_frame_v, tio_max_travel_frame)
TAVIX_LIMIT_V(tio_min_travel_fault_v, tio_min_travel_fault)
TAVIX_LIMIT_V(tio_min_travel_frame_v, tio_min_travel_frame)
TAVIX_LIMIT_V(tio_over_speed_fault_v, tio_over_speed_fault)
TAVIX_LIMIT_V(tio_over_speed_frame_v, tio_over_speed_frame)
TAVIX_LIMIT_V(tio_reverse_speed_fault_v, tio_reverse_speed_fault)
TAVIX_LIMIT_V(tio_reverse_speed_frame_v, tio_reverse_speed_frame)
TAVIX_LIMIT_V(tio_over_accel_fault_v, tio_over_accel_fault)
TAVIX_LIMIT_V(tio_over_accel_frame_v, tio_over_accel_frame)
TAVIX_LIMIT_V(tio_over_decel_fault_v, tio_over_decel_fault)
TAVIX_LIMIT_V(tio_over_decel_frame_v, tio_over_decel_frame)
#undef TAVIX_LIMIT_V

Status tio_set_move_duration_v(int mode, float seconds) { return tio_set_move_duration(mode, seconds); }
Status tio_set_move_start_time_v(float fraction) { return tio_set_move_start_time(fraction); }
Status tio_set_move_end_time_v(float fraction) { return tio_set_move_end_time(fraction); }
Status tio_clear_job_v() { return tio_clear_job(); }
Status tio_get_axis_state_v(int axis, int selector, std::int16_t* state) { return ctl_get_axis_state(selector, axis, state); }
Status tio_run_camera_v(int mode, std::int32_t frames) { return ctl_run_camera(mode, frames); }
Status tio_set_pre_post_hold_v(int which, float frames) { return tio_set_pre_post_hold(which, frames); }
Status tio_store_axis_position_v(int axis) {
  if (const Status s = getnthaxis_v(axis); s != 0) return s;
  return tio_store_position();
}
Status tio_enable_axis_v(int axis) { return ctl_enable_axis(axis); }
Status tio_disable_axis_v(int axis) { return ctl_disable_axis(axis); }
Status tio_set_output_v(int board, int port) { return ctl_set_output(board, static_cast<std::int16_t>(port)); }
Status tio_clear_output_v(int board, int port) { return ctl_clear_output(board, static_cast<std::int16_t>(port)); }
Status tio_set_goto_target_v(int axis, float target) { return ctl_set_goto_target(axis, target); }
Status tio_set_lens_coef_v(int lens, int k, float value) {
  (void)tio_set_lens_number(lens);
  return tio_set_lens_coef(k, value);
}
float tio_get_axis_reading_v(int axis) { return tio_get_axis_reading(axis); }
float tio_get_axis_reading_v2(int axis) { return tio_get_axis_reading(axis); }
Status tio_nop_v() { return 0; }
Status tio_get_axis_position_v(int axis, int selector, float* value) { return ctl_get_axis_position(selector, axis, value); }
Status tio_get_axis_position_v2(int axis, int selector, float* value) { return ctl_get_axis_position(selector, axis, value); }
float tio_get_axis_table_value_v(int index) { return tio_get_axis_table_value(index); }

Status tio_set_axis_active_v(int axis, int flag) {
  if (const Status s = getnthaxis_v(axis); s != 0) return s;
  return tio_set_active(1, flag);
}
Status tio_get_axis_active_v(int axis, int* flag) {
  if (const Status s = getnthaxis_v(axis); s != 0) return s;
  return tio_get_active(1, flag);
}
Status tio_set_all_active_v(int flag) { return tio_set_active(2, flag); }
Status tio_set_point_active_v(int point, int flag) {
  // A point that is not there changes nothing: the current one is another's.
  if (const Status s = tio_get_point(0, point); s != 0) return s;
  return tio_set_active(0, flag);
}
Status tio_set_waypoint_active_v(int flag) { return tio_set_active(0, flag); }
Status tio_get_point_active_v(int point, std::int32_t* flag) {
  if (const Status s = tio_get_point(0, point); s != 0) return s;
  int v = 0;
  const Status s = keep_status(tio_get_active(0, &v));
  if (s == 0) *flag = v;
  return s;
}
Status tio_get_waypoint_active_v(int* flag) { return tio_get_active(0, flag); }
Status tio_select_bezier_path_v(int kind, const int* path) {
  return path != nullptr ? tio_select_bezier_path(kind, *path) : static_cast<Status>(2);
}

}  // namespace tavix::link
