#include "operator/moveengine/camera_speed.h"

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"

namespace tavix::engine {

namespace {
constexpr std::int16_t kShooting = 7;
}  // namespace

std::uint16_t setcamvel(std::int16_t kind, const float* v) {
  MoveState& m = move_state();
  const float value = *v;
  const bool idle = guard_runstate() == 0;
  if ((kind == 29 || kind == 30) && idle) {
    float& slot = m.record_camera_values[kind - 29];
    if (!same_bits(slot, value)) m.recalc.needlimchk = 1;
    slot = value;
    return set_status(0);
  }
  if (!same_bits(value, m.camspeed[0])) {
    if (!idle) return 10;
    m.recalc.needlimchk = 1;
  }
  m.engstatus = 0;
  m.camspeed[0] = value;
  m.record_camspeed = value;
  m.camaxon = kind;
  m.record_camaxon = kind;

  EngineHost& host = engine_host();
  std::int16_t state = m.runstate;
  if (host.ctl_run_state(&state) == 0) m.runstate = state;
  if (m.runstate != kShooting) return 0;
  if (m.recalc.needmove != 0) {
    engine_print("Z: Camera speed change ? to %6.3f \n", static_cast<double>(value));
    return set_status(10);
  }
  return set_status(host.ctl_set_camera_axis(m.camaxon));
}

std::uint16_t getcamvel(std::int16_t, float* out) {
  set_status(0);
  give_float(out, move_state().camspeed[0]);
  return 0;
}

std::uint16_t setrampend(std::int16_t sel, const float* v) {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  speedpnt* p = m.cspnt;
  if (p == nullptr) return set_status(2);
  m.engstatus = 0;
  if (sel == 0) {
    // A blank leaves the choice to the camera-speed code.
    p->rampend = (!is_blank_value(*v) && *v < p->frame) ? p->frame : *v;
  }
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t getrampend(std::int16_t sel, float* out) {
  const MoveState& m = move_state();
  if (m.cspnt == nullptr) return set_status(2);
  set_status(0);
  if (sel == 0) give_float(out, m.cspnt->rampend);
  return 0;
}

std::uint16_t checktimes() {
  float before = -1000000.0f;
  for (const wayp* w = move_state().firstwayp; w != nullptr; w = w->next) {
    if (is_blank_value(w->time)) return set_status(5);
    if (!(w->time > before)) return set_status(16);
    before = w->time;
  }
  return set_status(0);
}

}  // namespace tavix::engine
