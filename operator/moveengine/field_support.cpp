#include "operator/moveengine/field_support.h"

#include <cmath>

#include "operator/moveengine/engine_host.h"

namespace tavix::engine {

std::uint16_t begin_waypoint_setter(std::uint16_t none) {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  if (move_state().cwayp == nullptr) return set_status(none);
  return set_status(0);
}

std::uint16_t begin_waypoint_getter(std::uint16_t none) {
  if (move_state().cwayp == nullptr) return set_status(none);
  return set_status(0);
}

bool axis_display_scale(int axis, float* scale) {
  const Axisdata* rec = engine_host().axis_record(axis);
  if (rec == nullptr) return false;
  const float s = rec->display_scale;
  if (!std::isfinite(s) || s == 0.0f) return false;  // would turn values into blanks
  *scale = s;
  return true;
}

float move_fps() {
  const float fps = move_state().camspeed[0];
  return fps == 0.0f ? 25.0f : fps;
}

}  // namespace tavix::engine
