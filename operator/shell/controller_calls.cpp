#include "operator/shell/controller_calls.h"

namespace tavix::shell {

namespace {
ControllerCalls*& installed() {
  static ControllerCalls* calls = nullptr;
  return calls;
}
}  // namespace

void AxisReadings::resize(int axes) {
  const auto n = static_cast<std::size_t>(axes < 0 ? 0 : axes);
  position.assign(n, 0.0f);
  velocity.assign(n, 0.0f);
  status1.assign(n, 0);
  status2.assign(n, 0);
  status3.assign(n, 0);
}

ControllerCalls& controller() {
  static ControllerCalls not_built;
  ControllerCalls* c = installed();
  return c != nullptr ? *c : not_built;
}

void install_controller_calls(ControllerCalls* calls) { installed() = calls; }

}  // namespace tavix::shell
