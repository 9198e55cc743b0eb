#pragma once
// The roads to a controller and the transports of the link.

#include <string>

namespace tavix::link {

// The "Hardware" setting: 0 runs the built-in controller core in this
// program; any other value sends every command over the link.
enum ControllerType : int { CT_NONE = 0, CT_TRANSPUTERS = 1, CT_BUFFER = 2, CT_ZENDREL = 3, CT_INTIME = 4 };

// The transport, chosen by the first three letters of the link name.
enum LinkType : int {
  LINK_FILE = 0,  // a device or pipe opened by name
  LINK_USB = 1,   // two FT232 devices
  LINK_TCP = 2,   // one TCP client socket
  LINK_RTX = 3,   // the mailboxes of a controller process
};

// The transport a link name selects ("usb1" USB, "Tcp" TCP, "RTX" the
// controller process, anything else a device or pipe); the remote setting
// always selects TCP.
LinkType link_type_for_name(const std::string& name, bool use_remote);

const char* link_type_name(LinkType t);

// Ports of the TCP link: a controller, and the remote controller box.
inline constexpr int kControllerPort = 27018;
inline constexpr int kRemoteBoxPort = 27019;

}  // namespace tavix::link
