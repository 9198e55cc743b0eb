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

bool ControllerCalls::poll_reads(PollRead& r, AxisReadings& readings, std::array<float, kCartValues>& cart,
                                 std::array<float, kNotionalValues>& notional,
                                 std::array<float, kRunInfoValues>& info) {
  r.keys.clear();
  r.key_status = 0;
  for (int k = 0; r.read_keys && k < kKeysPerPoll; ++k) {
    std::int16_t key = 255;
    const int status = get_hhb_key(&key);
    if (status != 0) {
      r.key_status = status;
      break;
    }
    if (key == 255 || key == -1) break;
    r.keys.push_back(key);
  }
  r.readings_status = get_axis_readings(readings, r.axes);
  if (!(r.readings_status != 0 && r.network_direct)) r.cart_status = get_cart_values(cart, notional);
  r.info_status = get_run_info(info);
  poll_messages();
  return true;
}

ControllerCalls& controller() {
  static ControllerCalls not_built;
  ControllerCalls* c = installed();
  return c != nullptr ? *c : not_built;
}

void install_controller_calls(ControllerCalls* calls) { installed() = calls; }

}  // namespace tavix::shell
