#pragma once
// Line settings of an open serial port at any rate (the kernel's arbitrary
// rate call, so 56000 baud is exact), and the terminal's exclusive mode that
// keeps every other opener out while the port is held.
//
// Window thread only.

#include <string>

namespace tavix::devices {

// `baud`, 8 data bits, one stop bit, no parity; the other settings as read.
// False with the system's message in `error` when they could not be read or set.
bool set_serial_line(int fd, int baud, std::string& error);
// The output rate the line is set to; -1 when it cannot be read.
int serial_line_baud(int fd);
// Data bits, stop bits and parity as "8N1" and the like; "" when unreadable.
std::string serial_line_framing(int fd);

// Terminal exclusive mode on and its read-back (false when not a terminal).
bool set_exclusive(int fd);
bool is_exclusive(int fd);

// The device of serial port n (0-based): TAVIX_SERIAL_PORTS ("n=path,...")
// names it, else /dev/ttyS<n>.
std::string serial_port_path(int n);

// Whether the port at `path` could be taken as the controller takes its
// ports (opened without waiting, then its advisory lock): 0 when it could
// (it is let go again at once), else the error: ENOENT when it does not
// exist, EBUSY when another opener holds it, or what the open reported.
int probe_serial_port(const std::string& path);

}  // namespace tavix::devices
