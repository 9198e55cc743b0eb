#include "operator/runcontrol/run_shared.h"

#include <cstring>

#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::runcontrol {

std::array<std::int32_t, 45>& job_flags() { return storage::settings_state().config.jobflags.flags; }

void set_job_flag(int n, int value) {
  if (n < 0 || n >= 45) return;
  job_flags()[static_cast<std::size_t>(n)] = value;
  (void)link::tio_set_flag(n, value);
}

int soft_axes() {
  const int engine_axes = engine::move_state().naxes;
  const int s = storage::main_settings().SoftAxes;
  return s > 0 && s < engine_axes ? s : engine_axes;
}

std::string axis_name(int axis) {
  const Axisdata* rec = engine::engine_host().axis_record(axis);
  if (rec != nullptr && rec->name[0] != '\0') return std::string(rec->name.data(), strnlen(rec->name.data(), rec->name.size()));
  return "Axis " + std::to_string(axis + 1);
}

int camera_axis() {
  if (prep_state().camera_axis >= 0) return prep_state().camera_axis;
  const int soft = storage::main_settings().SoftAxes;
  return storage::main_settings().CamInternal && soft > 0 && soft < engine::move_state().naxes ? soft : -1;
}

int focus_axis() {
  if (prep_state().focus_axis >= 0) return prep_state().focus_axis;
  return engine::engine_host().lens_role(0).focus_axis;
}

bool axis_enabled(int axis) {
  const auto& h = prep_state().hooks;
  return h.axis_enabled ? h.axis_enabled(axis) : link::axis_engaged(axis);
}

int axis_mimic(int axis) {
  const auto& h = prep_state().hooks;
  if (h.axis_mimic) return h.axis_mimic(axis);
  const auto& mimic = link::link_state().axis_mimic;
  return axis >= 0 && static_cast<std::size_t>(axis) < mimic.size() ? mimic[static_cast<std::size_t>(axis)] : 0;
}

void show_hhb_text(const char* text) {
  const auto& h = prep_state().hooks;
  if (h.show_hhb_text) {
    h.show_hhb_text(text);
  } else {
    (void)link::ctl_show_hhb_text(text);
  }
}

}  // namespace tavix::runcontrol
