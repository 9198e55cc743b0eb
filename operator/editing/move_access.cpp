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
}  // namespace

int tio_waypoint_count() { return engine::move_state().nwayp; }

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
