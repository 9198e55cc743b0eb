#pragma once
// Opening the road to the controller that the configuration names: the
// built-in core ("Hardware" None), or a transport chosen by the link name:
// the mailboxes of a controller process (started when it is not running), a
// TCP controller, the USB controller box, or a device or pipe.
//
// Runs on the operator program's window thread, at start-up.

#include <string>

#include "operator/link/link_state.h"

namespace tavix::link {

// The link settings of the main configuration file (the controller's program
// file as given; the caller may resolve it).
LinkSettings link_settings_from_config();

// Opens the road of the settings (kept in the link state) and applies the
// link time-out. True when commands can be sent; false after reporting why.
bool link_open(const LinkSettings& settings);

// Opens a device or pipe by name ("Openlink"); false when it cannot.
bool open_device_link(const std::string& name);

}  // namespace tavix::link
