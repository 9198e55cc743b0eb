#include "operator/link/job_host.h"

#include "common/blank.h"
#include "common/engine_error.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/move_download.h"
#include "operator/link/engine_status.h"
#include "operator/link/lens_records.h"
#include "operator/link/link_host.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/mimic_moves.h"
#include "operator/moveengine/move_scaling.h"

namespace tavix::link {

std::uint16_t LinkJobHost::ctl_set_flag(int flag, std::int16_t value) { return link::ctl_set_flag(flag, value); }
std::uint16_t LinkJobHost::ctl_get_flag(int flag, std::int16_t* out) { return link::ctl_get_flag(flag, out); }

std::uint16_t LinkJobHost::ctl_set_active_axes(int count, std::span<const std::int16_t> table) {
  // Never more flags than the table holds.
  if (count < 0 || static_cast<std::size_t>(count) > table.size()) return keep_status(E_EXTENT);
  return link::ctl_set_active_axes(count, table.data());
}

std::uint16_t LinkJobHost::ctl_get_run_counter(int counter, float* out) {
  return link::ctl_get_run_counter(counter, out);
}

float LinkJobHost::axis_position(int axis) const {
  float at = 0.0f;
  return link::ctl_get_axis_position(1, axis, &at) == 0 ? at : blank_float();
}

std::uint16_t LinkJobHost::ctl_download_move(int arg) { return link::ctl_download_move(arg); }
std::uint16_t LinkJobHost::ctl_get_pre_post_curves() { return link::ctl_get_pre_post_curves(); }

std::uint16_t LinkJobHost::ctl_prepare_run(std::int16_t runmode) { return link::ctl_prepare_run(runmode); }

int LinkJobHost::shutter_axis() const { return axis_table_state().shutter_axis; }

// The window lists the axes whose go-to passes a limit and asks what to do
// (execute, browse, exit); the run is prepared meanwhile, so that its answer
// has a run to act on.
bool LinkJobHost::show_goto_limits_dialog() {
  link_host().goto_limits_window();
  return true;
}

std::uint16_t LinkJobHost::horizonroll(std::span<const float> positions, float arm_angle, float* out) {
  return engine::engine_horizonroll(positions, arm_angle, out);
}

std::uint16_t LinkJobHost::init_scaling() { return engine::initscaling(); }

void LinkJobHost::mimic_delete() { engine::mimicdelete(0); }
void LinkJobHost::mimicdelete(int all) { engine::mimicdelete(all); }

root::LensModel* LinkJobHost::writable_lens(int slot) {
  auto& copy = lens_setup_state().copy;
  return slot >= 0 && static_cast<std::size_t>(slot) < copy.size() ? &copy[static_cast<std::size_t>(slot)] : nullptr;
}

}  // namespace tavix::link
