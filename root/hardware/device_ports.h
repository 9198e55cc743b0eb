#pragma once
// The device slots' serial ports and sockets: opening, configuring, sharing
// and closing a slot's serial port by its record's mode, creating or closing
// its UDP or TCP socket, and the byte access the serial threads use.
//
// Serial port n is the device /dev/ttyS<n> unless TAVIX_SERIAL_PORTS names
// another ("n=path,m=path"; a pseudo-terminal for tests and simulators).
// Two slots may share one port when their I/O masks (bit 1 input, bit 2
// output) do not overlap; the port closes with the last slot that uses it.
//
// Statuses: 0, 12 (the port's settings could not be read or written, or a
// socket could not be set up), 55 (the port could not be opened), 56 (the
// port is already in use; also answered when it was shared).
//
// Threads: slots change on the host-link thread; SerialWrite writes through
// port_write. One mutex keeps a slot's change and a transfer apart, so a
// port is never closed under a write.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "common/serialdata.h"
#include "platform/net/udp.h"
#include "root/core/process/serial_threads.h"

namespace tavix::hw {

inline constexpr std::int16_t kPortSettingsFailed = 12;
inline constexpr std::int16_t kPortOpenFailed = 55;
inline constexpr std::int16_t kPortInUse = 56;

class DevicePorts {
 public:
  // Port paths from a "n=path,..." setting (an empty text: the defaults).
  void set_port_paths(const std::string& text);
  std::string port_path(int port) const;

  // The slot's serial port by the record's mode; leaves the handle in it.
  std::int16_t serial_port_set(int slot, Serialdata& rec);
  // The slot's socket by the record's link kind and mode.
  std::int16_t socket_set(int slot, Serialdata& rec);

  // Bytes written or read for a slot (-1: the slot has nothing open).
  int port_write(int slot, const std::uint8_t* data, int n);
  int port_read(int slot, std::uint8_t* data, int n);

  // Closes everything (process end, tests).
  void close_all();
  // Every port closed and the port paths forgotten (the process reset).
  void reset();
  ~DevicePorts() { close_all(); }

 private:
  struct Slot {
    int fd = -1;
    int port = -1;            // serial port number, -1 for a socket
    std::int32_t mask = 0;    // I/O mode bits
    bool datagram = false;    // a UDP socket: writes go to `to`
    net::Ipv4Endpoint to;
  };
  // Closes the slot's descriptor unless another slot shares it.
  void release(int slot);
  bool valid(int slot) const { return slot >= 0 && slot < root::kDevices; }

  mutable std::mutex m_;
  std::array<Slot, root::kDevices> slots_{};
  std::map<int, std::string> paths_;
};

DevicePorts& device_ports();

// Installs the process's device ports: the core's device seams and the
// serial threads' port access; port paths from TAVIX_SERIAL_PORTS.
void install_device_ports();

}  // namespace tavix::hw
