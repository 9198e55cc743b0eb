#include "operator/editing/move_access.h"

#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/waypoint_fields.h"

namespace tavix::editing {

namespace {
std::int16_t i16(int v) { return static_cast<std::int16_t>(v); }

Status read_i16(Status (*get)(std::int16_t*), int* out) {
  std::int16_t v = 0;
  Status s = get(&v);
  if (s == 0) *out = v;
  return s;
}
}  // namespace

Status tio_get_point_v(int n) {
  if (n < 0 || n > 32767) return 2;
  return engine::wayp_get(i16(n));
}
Status tio_first_point() { return engine::wayp_first(); }
Status tio_next_waypoint_v() { return engine::wayp_next(); }
Status tio_previous_waypoint_v() { return engine::wayp_prev(); }
Status getnthaxis_v(int axis) {
  if (axis < 0 || axis > 32767) return 2;
  return engine::axis_get(i16(axis));
}
int tio_waypoint_count() { return engine::move_state().nwayp; }

Status tio_get_position_time(int kind, float* t) { return engine::getwaytime(i16(kind), t); }
Status tio_set_position_time_v(int kind, float t) { return engine::setwaytime(i16(kind), &t); }
Status tio_get_hold(int* holding) { return read_i16(engine::getposhold, holding); }
Status tio_get_hold_time(float* frames) { return engine::getholdframes(frames); }
Status tio_set_hold_time(float frames) { return engine::setholdframes(&frames); }
Status tio_get_move_frames(float* frames) { return engine::getmoveframes(frames); }
Status tio_set_move_frames(float frames) { return engine::setmoveframes(&frames); }
Status tio_get_target_distance_v(float* metres) { return engine::gettarget(metres); }
Status tio_set_target_distance_v(float metres) { return engine::settarget(&metres); }

Status tio_get_active(int kind, int* deactivated) {
  std::int16_t v = 0;
  Status s = engine::getactive(i16(kind), &v);
  if (s == 0) *deactivated = v;
  return s;
}
Status tio_get_waypoint_active_v(int* deactivated) { return tio_get_active(0, deactivated); }

Status tio_get_position_v(int axis, float* value) {
  if (Status s = getnthaxis_v(axis); s != 0) return s;
  return engine::getposition(value);
}
Status tio_set_position_v(int axis, float value) {
  if (Status s = getnthaxis_v(axis); s != 0) return s;
  return engine::setposition(&value);
}
Status tio_get_waypoint_cart(int n, float* value) { return engine::getwaycart(i16(n), value); }
Status tio_set_waypoint_cart_v(int n, float value) { return engine::setwaycart(i16(n), &value); }

Status tio_insert_waypoint_v() { return engine::inswayp(); }
Status tio_add_waypoint_v() { return engine::addwayp(); }
Status tio_delete_waypoint_v() { return engine::delwayp(); }

}  // namespace tavix::editing
