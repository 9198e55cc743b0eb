#include "operator/editing/move_access.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/log.h"

#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/notional_values.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/storage/config_keys.h"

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

namespace tavix::editing {

namespace {

// Everything a waypoint carries over in a copy, as read from the engine.
struct WaypointValues {
  std::int16_t fdx_type = 0;
  float fdx_length = 0, target = 0;
  std::array<float, 4> notional{};  // focus target, focal length, f-stop, horizon
  struct PerAxis {
    bool copied = false;
    float position = 0, up = 0, down = 0, flag = 0;
  };
  std::vector<PerAxis> axes;
  std::array<PerAxis, engine::kVirtualAxes> carts{};
};

// Notional kinds in the order they are copied.
constexpr std::array<std::int16_t, 4> kNotionalKinds{0, 1, 4, 2};
// Axis parameters of the current waypoint: up and down fairing, fairing
// flag; the virtual axis' are 10 further on.
constexpr std::int16_t kUpFair = 6, kDownFair = 7, kFairFlag = 8, kVirtual = 10;

void read_values(WaypointValues& v) {
  const storage::MainSettings& s = storage::main_settings();
  if (s.FDX) {
    (void)engine::getfdxtype(&v.fdx_type);
    (void)engine::getfdxlen(&v.fdx_length);
  }
  if (s.TargetTracking || s.ComputerFocus) (void)engine::gettarget(&v.target);
  for (std::size_t k = 0; k < kNotionalKinds.size(); ++k) (void)engine::getnotval(kNotionalKinds[k], &v.notional[k]);
  v.axes.resize(static_cast<std::size_t>(std::max<int>(engine::move_state().naxes, 0)));
  for (std::size_t a = 0; a < v.axes.size(); ++a) {
    if (engine::axis_get(i16(static_cast<int>(a))) != 0) break;
    std::int16_t disabled = 0;
    if (engine::getactive(1, &disabled) != 0 || disabled != 0) continue;
    WaypointValues::PerAxis& x = v.axes[a];
    x.copied = true;
    (void)engine::getposition(&x.position);
    (void)engine::getaxparm(kUpFair, &x.up);
    (void)engine::getaxparm(kDownFair, &x.down);
    (void)engine::getaxparm(kFairFlag, &x.flag);
  }
  for (std::size_t c = 0; c < v.carts.size(); ++c) {
    if (engine::axis_get(i16(static_cast<int>(c))) != 0) break;
    WaypointValues::PerAxis& x = v.carts[c];
    x.copied = true;
    (void)engine::getwaycart(i16(static_cast<int>(c)), &x.position);
    (void)engine::getaxparm(kUpFair + kVirtual, &x.up);
    (void)engine::getaxparm(kDownFair + kVirtual, &x.down);
    (void)engine::getaxparm(kFairFlag + kVirtual, &x.flag);
  }
}

Status write_values(WaypointValues& v) {
  const storage::MainSettings& s = storage::main_settings();
  if (s.FDX) {
    (void)engine::setfdxtype(&v.fdx_type);
    (void)engine::setfdxlen(&v.fdx_length);
    if (log_verbosity() > 0) log_info("Copied the fdx data %d  %4.1f\n", v.fdx_type, static_cast<double>(v.fdx_length));
  }
  if (s.TargetTracking || s.ComputerFocus) {
    if (const Status st = engine::settarget(&v.target); st != 0) return st;
    log_info("Copied the target %5.4f\n", static_cast<double>(v.target));
  }
  for (std::size_t k = 0; k < kNotionalKinds.size(); ++k) {
    const Status st = engine::setnotval(kNotionalKinds[k], &v.notional[k]);
    if (st != 0 && k == 0) return st;
  }
  for (std::size_t a = 0; a < v.axes.size(); ++a) {
    if (engine::axis_get(i16(static_cast<int>(a))) != 0) break;
    const WaypointValues::PerAxis& x = v.axes[a];
    if (!x.copied) continue;
    log_info("Handling axis %d, value %5.3f\n", static_cast<int>(a), static_cast<double>(x.position));
    (void)engine::setposition(&x.position);
    (void)engine::setaxparm(kUpFair, x.up);
    (void)engine::setaxparm(kDownFair, x.down);
    (void)engine::setaxparm(kFairFlag, x.flag);
  }
  for (std::size_t c = 0; c < v.carts.size(); ++c) {
    if (const Status st = engine::axis_get(i16(static_cast<int>(c))); st != 0) return st;
    const WaypointValues::PerAxis& x = v.carts[c];
    if (!x.copied) continue;
    log_info("Handling cart %d, value %5.3f\n", static_cast<int>(c), static_cast<double>(x.position));
    (void)engine::setwaycart(i16(static_cast<int>(c)), &x.position);
    (void)engine::setaxparm(kUpFair + kVirtual, x.up);
    (void)engine::setaxparm(kDownFair + kVirtual, x.down);
    (void)engine::setaxparm(kFairFlag + kVirtual, x.flag);
  }
  return 0;
}

}  // namespace

Status copy_waypoint_values(int from, int to) {
  if (from == to) return 0;
  if (const Status st = tio_get_point_v(from); st != 0) return st;
  WaypointValues v;
  read_values(v);
  if (const Status st = tio_get_point_v(to); st != 0) return st;
  return write_values(v);
}

}  // namespace tavix::editing
