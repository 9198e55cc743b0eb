/*
 * Holds the single controller state and service table, and defines the special members where
 * FdWatch is complete, as their unique_ptr members need.
 */
#include "operator/hid/hid_state.h"

#include "platform/ui/fd_watch.h"

namespace tavix::hid {

HidDevice::HidDevice() = default;
HidDevice::~HidDevice() {
  // The watch goes before the descriptor it watches.
  watch.reset();
}
HidDevice::HidDevice(HidDevice&&) noexcept = default;
HidDevice& HidDevice::operator=(HidDevice&&) noexcept = default;

HidState::HidState() {
  // Axes begin marked stopped, so a stick at rest sends no stop.
  stopped.fill(true);
  pressed_function.fill(-1);
}
HidState::~HidState() {
  events_watch.reset();
  devices.clear();
}
HidState::HidState(HidState&&) noexcept = default;
HidState& HidState::operator=(HidState&&) noexcept = default;

namespace {
HidState g_state;
HidServices g_services;
}  // namespace

HidState& hid_state() { return g_state; }
void reset_hid_state() {
  // The assignment below replaces events before events_watch, in declaration order, so the watch
  // must go first.
  g_state.events_watch.reset();
  g_state.devices.clear();
  g_state = HidState{};
}

HidServices& hid_services() { return g_services; }
void reset_hid_services() { g_services = HidServices{}; }

}  // namespace tavix::hid
