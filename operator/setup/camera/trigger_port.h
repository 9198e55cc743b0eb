#pragma once
// The serial port that carries a still camera's trigger: the scan of the
// ports that can be opened now, the "Connection:" list built from it, and
// the port the External Camera Setup page opens, holds until Apply hands it
// to the take devices, and closes on "Not Connected" or an unapplied Exit.
//
// The records keep only the port number (+176); their handle word (+180)
// stays -1, so no stored file, job or wire brings back a stale descriptor.
//
// Window thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/serial_port.h"

namespace tavix::setup {

inline constexpr int kTriggerPortsScanned = 20;
inline constexpr int kTriggerBaud = 56000;

// Ports 0 .. count-1 that open now, ascending (each is closed again and
// logged at level 8 "Found Serial Port %d  %s OK\n").
std::vector<int> find_serial_ports(int count = kTriggerPortsScanned);

// The stereo unit's scan, the same one: ports 0 .. count-1 that open now
// into `ports` (ascending, -1 after the last); the number found.
std::int16_t find_drusket_ports(int count, std::int32_t* ports);

struct TriggerPortList {
  std::vector<std::string> names;  // "Not Connected" first
  std::vector<int> ports;          // the port of each entry, -1 for "Not Connected"
  int extra = -1;                  // the entry of a configured port the scan did not find
  int selected = -1;               // the entry shown selected, -1 none
};
// The list from the found ports and the configured port (-1 none); `held`:
// the page holds that port open.
TriggerPortList trigger_port_list(const std::vector<int>& found, int configured, bool held);

// The list's choice of `entry`: "Not Connected" closes the port and clears
// port and handle in both records; any other entry opens its port for this
// program alone at 56000 baud, 8N1. 0 accepted, -1 refused (reported).
int open_trigger_port(const TriggerPortList& list, int entry);

// Apply: the page's port becomes the take devices' (a different port they
// held is closed first).
void hand_trigger_port_to_record();
// Exit: a port opened on the page and not applied is closed.
void close_unapplied_trigger_port();
// The port the page holds (tests, the list's "Connected").
const devices::SerialPort& page_trigger_port();

}  // namespace tavix::setup
