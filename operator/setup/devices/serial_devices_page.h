#pragma once
// The "External Devices Setup" page: one row per device slot (function,
// link kind, port and line settings, address and socket port), with Save,
// Apply and Reload. Rebuilt from the live records on every open.
//
// Window thread only.

#include "operator/widgets/dialog_window.h"
#include "platform/ui/ipv4_edit.h"

namespace tavix::setup {

void show_external_devices_setup();
widgets::CDialogWindow* external_devices_window();

// The slot's link buttons: the port and line lists for a serial link, the
// address and socket port for a network one.
void enable_link_fields(int slot);

// The slot's controls, for tests and the page itself: the Mode, Port, Speed,
// Data, Parity and Stops lists (column 0..5), the link buttons, the address
// and the Sock Port field. Null when the page is closed or the row hidden.
ui::Window* device_list(int slot, int column);
ui::Window* device_link_button(int slot, int kind);
ui::Ipv4Edit* device_address(int slot);
ui::Window* device_socket_port(int slot);
ui::Window* unused_devices_box();

}  // namespace tavix::setup
