#include "operator/link/engine_host_link.h"

#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/camera_speed_ratio.h"
#include "operator/link/engine_setup.h"
#include "operator/link/link_state.h"

namespace tavix::link {

void LinkEngineHost::win_print_message(const char* line) {
  // The engine's detail lines go where the controller core's console lines go.
  log_level(-1, "%s", line);
}

std::uint16_t LinkEngineHost::ctl_run_state(std::int16_t* state) { return ctl_get_run_state(state); }
std::uint16_t LinkEngineHost::ctl_set_camera_axis(std::int16_t mode) { return link::ctl_set_camera_axis(mode); }
std::uint16_t LinkEngineHost::ctl_mimic_insert_info(float* out6) { return link::ctl_get_mimic_insert_info(out6); }

const Axisdata* LinkEngineHost::axis_record(int axis) const { return axis_source ? axis_source(axis) : nullptr; }
const Rigdata* LinkEngineHost::rig_record() const { return rig_source ? rig_source() : nullptr; }
Rigdata* LinkEngineHost::writable_rig() { return rig_source ? rig_source() : nullptr; }
engine::LensRole LinkEngineHost::lens_role(int slot) const { return lens_source ? lens_source(slot) : engine::LensRole{}; }
std::int16_t LinkEngineHost::axis_mimic_state(int axis) const { return get_axis_mimic_state(axis); }
const Cartdata* LinkEngineHost::cart_record(int n) const {
  auto& carts = cart_table();
  return n >= 0 && static_cast<std::size_t>(n) < carts.size() ? &carts[static_cast<std::size_t>(n)] : nullptr;
}
std::int16_t LinkEngineHost::cart_mimic_state(int n) const {
  const auto& carts = link_state().cart_mimic;
  return n >= 0 && static_cast<std::size_t>(n) < carts.size() ? carts[static_cast<std::size_t>(n)] : 0;
}

double LinkEngineHost::camspeedratio(double t, const Movedata& record) {
  // The controller's own ratio over the operator's copy of the move: the
  // controller keeps no move record for a query that prepares no run.
  return engine::host_camspeedratio(record, t);
}

}  // namespace tavix::link
