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
// A port is opened for this process alone (an advisory lock and the
// terminal's exclusive mode): a port another program holds fails to open.
//
// Statuses: 0 (also when the slot now shares a port), 12 (the port's
// settings could not be read or written, or a socket could not be set up),
// 55 (the port could not be opened, or another program holds it), 56 (the
// port is already in use by a slot whose I/O mask overlaps).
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
inline constexpr std::uint16_t kTracabPort = 49001;
inline constexpr int kDataInputDevice = 5;
inline constexpr std::int32_t kTracabMode = 7;
// The data input's NatNet mode: in the core built into the operator program
// the slot is a NatNet client (command port 1510, frames multicast to
// 239.255.42.99 port 1511).
inline constexpr std::int32_t kNatNetMode = 11;
inline constexpr std::uint16_t kNatNetCommandPort = 1510;
inline constexpr std::uint16_t kNatNetDataPort = 1511;
inline constexpr std::uint32_t kNatNetGroup = 0xEFFF2A63;  // 239.255.42.99
// The robot link's slot and its record's blocking flag (int32 at byte 72).
inline constexpr int kRobotLinkSlot = 14;
inline constexpr std::size_t kRobotBlockingWord = 4;  // index into words_56

class DevicePorts {
 public:
  // Port paths from a "n=path,..." setting (an empty text: the defaults).
  void set_port_paths(const std::string& text);
  std::string port_path(int port) const;

  // The slot's serial port by the record's mode; leaves the handle in it.
  std::int16_t serial_port_set(int slot, Serialdata& rec);
  // The slot's socket by the record's link kind and mode.
  std::int16_t socket_set(int slot, Serialdata& rec);

  // Bytes written or read for a slot (-1: the slot has nothing open). On a
  // UDP slot these are send_udp and socket_receive.
  // A full serial line is waited on (up to about half a second) without the
  // ports' lock; port_write_now writes what fits and never waits (the tick).
  int port_write(int slot, const std::uint8_t* data, int n);
  int port_write_now(int slot, const std::uint8_t* data, int n);
  int port_read(int slot, std::uint8_t* data, int n);
  // Reads until n bytes came or timeout_ms passed: the bytes read, -1 when
  // the slot has nothing open. Serial slots only (a reply to a command).
  int port_read_wait(int slot, std::uint8_t* data, int n, int timeout_ms);
  // For the tick: reads at most n of the bytes the serial line already holds
  // and never waits (-1 when the slot has nothing open). A plain read that
  // finds the line empty first waits for the kernel's worker to hand over
  // input the device has just sent, however long that worker waits for a
  // processor on a busy machine; this asks what is there (FIONREAD) instead.
  int port_read_ready(int slot, std::uint8_t* data, int n);
  // Drops what waits on the slot's serial input.
  void port_flush(int slot);
  // Bytes waiting on the slot's serial input (0 when none or not open).
  int port_waiting(int slot);

  // One datagram to the slot's address: the bytes sent, 0 when the slot has
  // no UDP socket, -1 on an error (kept as the slot's last error).
  int send_udp(int slot, const std::uint8_t* data, int n);
  // One receive that never waits: the byte count (0: nothing came), -1 when
  // the slot has no socket. Only the slot's own address feeds it: datagrams
  // from any other sender are dropped.
  int socket_receive(int slot, std::uint8_t* data, int n, net::Ipv4Endpoint* from = nullptr);

  // The TRACAB server's TCP connection, beside the slots: the "Data Input"
  // slot opened on UDP in mode 7 also connects to the server's address on
  // the TRACAB port (49001 unless TAVIX_TRACAB_PORT names another), and
  // the slot's closing closes it. It carries only the keep-alive byte.
  // TracabTCP (re)connects: 0, or 12 when it could not.
  std::int16_t TracabTCP(std::uint32_t addr);
  // Sends on the TRACAB connection without waiting: the bytes sent, -1 when
  // there is no connection or the send failed.
  int tracab_send(const std::uint8_t* data, int n);
  void tracab_close();
  bool tracab_open() const;
  void set_tracab_port(std::uint16_t port) { tracab_port_ = port; }
  std::uint16_t tracab_port() const { return tracab_port_; }
  // Whether a socket's set-up reports the machine's name and addresses (the
  // controller process does; the core built into the operator program not).
  void set_host_report(bool on) { host_report_ = on; }
  // Whether the data input's NatNet mode sets up a NatNet client (the core
  // built into the operator program) or is a plain UDP input (the controller
  // process).
  void set_natnet_client(bool on) { natnet_client_ = on; }

  bool is_open(int slot) const;
  int last_error(int slot) const;
  // Datagrams dropped for coming from a sender other than the slot's address.
  std::uint32_t dropped(int slot) const;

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
    int last_error = 0;
    std::uint32_t dropped = 0;
  };
  int write_serial(int slot, const std::uint8_t* data, int n, bool wait);
  int send_udp_locked(Slot& s, const std::uint8_t* data, int n);
  int receive_locked(Slot& s, std::uint8_t* data, int n, net::Ipv4Endpoint* from);
  // Closes the slot's descriptor unless another slot shares it.
  void release(int slot);
  bool valid(int slot) const { return slot >= 0 && slot < root::kDevices; }

  void tracab_close_locked();
  // The NatNet client's socket: the server asked to send (connect, request
  // a frame), then the frames' group joined. The descriptor, or -1.
  int natnet_open(const net::Ipv4Endpoint& server);
  mutable std::mutex m_;
  std::array<Slot, root::kDevices> slots_{};
  int tracab_fd_ = -1;
  std::uint16_t tracab_port_ = kTracabPort;
  std::map<int, std::string> paths_;
  bool host_report_ = false;
  bool natnet_client_ = false;
};

DevicePorts& device_ports();

// The terminal's size, parity and stop-bit flags for a record: data bits 5..8
// (others 8), parity 0 none, 1 even, 2 odd, stop bits 1 one, others two.
std::uint32_t line_framing_flags(const Serialdata& rec);

// Where the controller core runs: its own process reads the timecode every
// tick; the core built into the operator program only while the "Timecode"
// slot is on.
enum class DeviceProcess { Keldrun, Builtin };

}  // namespace tavix::hw
