#pragma once
// IPv4 datagram sockets for the board link: one socket sends to a fixed peer
// or receives on a bound port. Receives wait through an rtk clock, so tests
// run their time-outs on virtual time; every call is checked by its own
// return convention and a failure says which call failed and why.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/tcp.h"
#include "platform/rtk/clock.h"

namespace tavix::net {

// An IPv4 address and port in host order.
struct Ipv4Endpoint {
  std::uint32_t addr = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

// "a.b.c.d" to a host-order address; false when the text is not one.
bool parse_ipv4(const std::string& text, std::uint32_t& addr);
std::string ipv4_text(std::uint32_t addr);
// The address of this machine's network adapter whose subnet holds `peer`
// (the loopback adapter for a loopback peer); false with the reason when no
// adapter is on that subnet.
bool local_address_for(std::uint32_t peer, std::uint32_t& local, std::string& error);
// Where a broadcast to every node of the local network goes:
// 255.255.255.255, or the address TAVIX_NET_BROADCAST names (tests keep
// their broadcasts on the machine with 127.255.255.255).
std::uint32_t broadcast_reset_address();

// Joins datagram socket `fd` to multicast `group` on the adapter whose
// address is `iface`; false with the reason when the system refuses.
bool join_multicast(int fd, std::uint32_t group, std::uint32_t iface, std::string& error);
// Asks for a receive buffer of `bytes`; the size the system granted (0 when
// it refused).
int set_receive_buffer(int fd, int bytes);
// Waits at most `timeout_ms` for `fd` to become readable, then receives one
// datagram of at most `capacity` bytes (its sender into `from` when given).
// The byte count, or -1 on a time-out or an error (errno kept).
long receive_with_timeout(int fd, void* buf, std::size_t capacity, Ipv4Endpoint* from, int timeout_ms);

class UdpSocket {
 public:
  // An unbound datagram socket; false (with the reason) when none can be had.
  bool open(std::string& error);
  // A datagram socket bound to addr:port (port 0: any free port).
  bool open_bound(std::uint32_t addr, std::uint16_t port, std::string& error);
  // The same, but the port is this socket's alone: a bind to an address and
  // port another socket holds is refused ("Address already in use"), and no
  // later socket can share it, so no other program takes its datagrams.
  bool open_bound_exclusive(std::uint32_t addr, std::uint16_t port, std::string& error);
  bool is_open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }
  // Gives the descriptor up to the caller (who closes it).
  int release() { return fd_.release(); }
  // The bound port and address (after open_bound).
  std::uint16_t local_port() const;
  std::uint32_t local_address() const;

  // Sends one datagram; the byte count sent, or -1 with errno kept.
  long send_to(const Ipv4Endpoint& to, const void* data, std::size_t n);
  // Waits until `deadline` on `clock` for one datagram and reads at most
  // capacity bytes of it. Ok with the count and the sender, Timeout, or Error
  // (errno kept).
  IoStatus receive_from(void* buf, std::size_t capacity, std::size_t& got, Ipv4Endpoint& from, rtk::Clock& clock,
                        rtk::KernelTime deadline);

 private:
  bool bind_to(std::uint32_t addr, std::uint16_t port, bool shared, std::string& error);
  Fd fd_;
};

}  // namespace tavix::net
