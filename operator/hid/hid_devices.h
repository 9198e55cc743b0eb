#pragma once
// The controllers' device table: built at start-up and on every device
// change from the raw HID nodes present (at most 10 gamepads, joysticks,
// multi-axis controllers and pointers), each node kept open and read on the
// window thread as its reports arrive; a node that goes away stops what its
// controller held at once and has the table built again.
//
// Window thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/devices/hid_descriptor.h"

namespace tavix::hid {

// Stops a run in progress, then (with the setting Joystick on) builds the
// device table again and watches every device in it.
void hid_register_devices();
int hid_device_count();
// Reads what device n has now and handles each whole report (its watch
// calls this).
void hid_read_device(int n);
// Device n went away: what it held stops, it is closed, and the table is
// to be built again.
void hid_device_lost(int n);
// Listens to the kernel's device events (a hidraw device added or removed);
// false when they cannot be had here.
bool hid_listen_device_events();

// Splits the bytes read from a device into whole reports by the
// descriptor's lengths (a node gives one report a read; a stand-in stream
// may join them or cut one). Each report goes to `take` led by its id byte
// (0 on an unnumbered device); bytes of an unknown report id are dropped.
// Returns the bytes dropped.
std::size_t hid_split_reports(const devices::HidCaps& caps, std::vector<std::uint8_t>& pending,
                              const std::function<void(std::span<const std::uint8_t>)>& take);

}  // namespace tavix::hid
