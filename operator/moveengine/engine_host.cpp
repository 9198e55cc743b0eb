/*
 * Gives the engine a host to talk to at any time. The installed pointer lives in the move state,
 * and engine_host falls back to a static empty host when it is null, so callers need no null
 * check. Log lines are formatted here and passed to whichever host is current.
 */
#include "operator/moveengine/engine_host.h"

#include <cstdarg>
#include <cstdio>

#include "common/engine_error.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

// Before the operator program installs its host: nothing set up, no link.
class EmptyHost final : public EngineHost {
 public:
  void win_print_message(const char*) override {}
  // Reports a link error and leaves the output untouched, so callers must check the status before
  // reading the state.
  std::uint16_t ctl_run_state(std::int16_t*) override { return E_COMMSREAD; }
  std::uint16_t ctl_set_camera_axis(std::int16_t) override { return E_COMMSWRITE; }
  const Axisdata* axis_record(int) const override { return nullptr; }
  const Rigdata* rig_record() const override { return nullptr; }
  LensRole lens_role(int) const override { return {}; }
  std::int16_t axis_mimic_state(int) const override { return 0; }
  double camspeedratio(double, const Movedata&) override { return 0.0; }
};

EmptyHost& empty_host() {
  static EmptyHost host;
  return host;
}

}  // namespace

EngineHost& engine_host() {
  EngineHost* h = move_state().host;
  return h != nullptr ? *h : empty_host();
}

// Returning the previous pointer, which may be null, lets a caller restore it later.
EngineHost* set_engine_host(EngineHost* host) {
  EngineHost* prev = move_state().host;
  move_state().host = host;
  return prev;
}

void engine_print(const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  // Bounded by the buffer: a line longer than 255 characters is cut, not overrun.
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  engine_host().win_print_message(line);
}

}  // namespace tavix::engine
