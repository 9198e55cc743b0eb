#include "root/hardware/boards/board_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "root/core/state/controller_log.h"
#include "root/core/process/shell.h"
#include "root/hardware/boards/node_net.h"

namespace tavix::hw {

BoardLinkHw::BoardLinkHw(root::CoreState& s, rtk::Clock& clock, devices::PortIo& ports)
    : s_(s), clock_(clock), ports_(ports), fatal_([](const char* m) { root::fatalerror("%s", m); }) {}

void BoardLinkHw::fatal(const char* message) {
  if (fatal_) fatal_(message);
}

bool BoardLinkHw::open_udp(const BoardNetConfig& config, std::string& error) {
  net_ = config;
  send_sock_.close();
  recv_sock_.close();
  reset_sock_.close();
  if (!send_sock_.open(error) || !reset_sock_.open(error)) return false;
  // The replies are taken on the adapter that faces the boards only: the
  // configured one, else the one on the board's subnet; never every address.
  if (net_.local_addr == 0 && !net::local_address_for(net_.board_addr, net_.local_addr, error)) {
    send_sock_.close();
    reset_sock_.close();
    return false;
  }
  // The boards' reply port is the controller's alone: were another socket
  // let share it, the replies would go to that one and the boards would
  // seem to have stopped answering.
  if (!recv_sock_.open_bound_exclusive(net_.local_addr, config.recv_port, error)) {
    send_sock_.close();
    reset_sock_.close();
    return false;
  }
  return true;
}

int BoardLinkHw::ChanOut(std::uint16_t pipe, const BoardPacket& p) {
  const auto bytes = p.to_bytes();
  return ChanOut(pipe, bytes.data(), static_cast<int>(bytes.size()));
}

int BoardLinkHw::ChanOut(std::uint16_t pipe, const std::uint8_t* bytes, int length) {
  ++c_.calls;
  if (type_ == kLinkUdp) {
    ++c_.packets_sent;
    if (pipe != kTopipe) {
      root::conprint("ChanOut used but not with topipe\n");
      return 0;
    }
    return udp_out(bytes, length);
  }
  if (type_ == kLinkPc104) {
    ++c_.packets_sent;
    return card_out(pipe, bytes, length);
  }
  // No board link: the network-direct nodes take the packet, else nothing
  // goes anywhere.
  ++c_.packets_sent;
  if (network_direct()) nodes_->translate(bytes, length);
  return 0;
}

bool BoardLinkHw::ChanIn(std::uint16_t pipe, BoardPacket& p) {
  if (type_ == kLinkUdp) {
    if (pipe != kFrompipe) {
      root::conprint("ChanIn used but not with frompipe\n");
      return false;
    }
    return udp_in(p, rtk::deadline_after_ms(clock_, kUdpReplyWaitMs), false);
  }
  if (type_ == kLinkPc104) return card_in(pipe, p);
  // The node check reads one node datagram into the node tables; the
  // caller's packet keeps its preset.
  if (network_direct()) (void)nodes_->remote_chk();
  return false;
}

bool BoardLinkHw::ChanIn(std::uint16_t pipe, BoardPacket& p, rtk::KernelTime deadline, int address, int selector) {
  if (type_ != kLinkUdp || pipe != kFrompipe) return ChanIn(pipe, p);
  const rtk::KernelTime own = rtk::deadline_after_ms(clock_, kUdpReplyWaitMs);
  return udp_in(p, std::min(own, deadline), true, address, selector);
}

void BoardLinkHw::drop_late_replies() {
  if (type_ != kLinkUdp) return;
  std::array<std::uint8_t, kBoardPacketSize + 1> buf{};
  for (;;) {
    std::size_t got = 0;
    net::Ipv4Endpoint from;
    // A deadline already past: only what has arrived is read.
    if (recv_sock_.receive_from(buf.data(), buf.size(), got, from, clock_, 0) != net::IoStatus::Ok) return;
    if (from.addr == net_.board_addr) {
      ++c_.dropped_late;
      continue;
    }
    ++c_.dropped_foreign;
    root::conprint("Dropped a board packet from %s (%u dropped)\n", net::ipv4_text(from.addr).c_str(),
                   static_cast<unsigned>(c_.dropped_foreign));
  }
}

int BoardLinkHw::udp_out(const std::uint8_t* bytes, int length) {
  const long sent = send_sock_.send_to({net_.board_addr, net_.send_port}, bytes, static_cast<std::size_t>(length));
  if (sent == length) {
    c_.send_failures = 0;
    return static_cast<int>(sent);
  }
  const int err = sent < 0 ? errno : EMSGSIZE;
  root::conprint("Error sending packet: %s\n", std::strerror(err));
  const std::uint32_t before = c_.send_failures++;
  if (before >= 2) {
    if (!s_.timing.engaged) fatal("I: Network comms have failed while booting - Fatal\n");
    s_.link_fault = 73;
  }
  return -1;
}

bool BoardLinkHw::udp_in(BoardPacket& p, rtk::KernelTime deadline, bool on_tick, int address, int selector) {
  std::array<std::uint8_t, kBoardPacketSize + 1> buf{};
  const char* why = "";
  for (;;) {
    std::size_t got = 0;
    net::Ipv4Endpoint from;
    const net::IoStatus st = recv_sock_.receive_from(buf.data(), buf.size(), got, from, clock_, deadline);
    if (st == net::IoStatus::Ok) {
      if (from.addr != net_.board_addr) {
        // Only the rig I/O board may answer: anything else on the port is
        // dropped and the wait goes on.
        ++c_.dropped_foreign;
        root::conprint("Dropped a board packet from %s (%u dropped)\n", net::ipv4_text(from.addr).c_str(),
                       static_cast<unsigned>(c_.dropped_foreign));
        continue;
      }
      if (got == kBoardPacketSize) {
        const BoardPacket in = *BoardPacket::from_bytes(buf.data(), got);
        if ((address >= 0 && in.address() != address) ||
            (selector >= 0 && static_cast<int>(in.w[0] >> 16) != selector)) {
          // Another board's answer, to a packet whose reply came after its
          // tick's deadline: never this packet's reply.
          ++c_.dropped_late;
          continue;
        }
        p = in;
        s_.link_fault = 0;
        c_.receive_failures = 0;
        missed_deadline_ = 0;
        return true;
      }
      why = "wrong packet size";
    } else {
      why = std::strerror(errno);
    }
    break;
  }
  // The other replies of a tick whose deadline has passed were given no
  // time: the tick counts one miss, not one for each of them.
  if (on_tick && missed_deadline_ == deadline) return false;
  if (on_tick) missed_deadline_ = deadline;
  root::conprint("Error receiving packet: %s %d %d\n", why, static_cast<int>(c_.receive_failures),
                 rtc_booted_ ? 1 : 0);
  const std::uint32_t before = c_.receive_failures++;
  if (before + 1 >= kLinkMissesForFault) {
    if (!s_.timing.engaged) fatal("I: Network comms have failed while booting - Fatal\n");
    s_.link_fault = 73;
  }
  return false;
}

std::array<std::uint8_t, 102> BoardLinkHw::reset_packet(const std::array<char, 12>& mac) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  std::array<std::uint8_t, 6> b{};
  for (std::size_t i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(hex(mac[2 * i]) * 16 + hex(mac[2 * i + 1]));
  std::array<std::uint8_t, 102> out{};
  for (std::size_t i = 0; i < 6; ++i) out[i] = 0xFF;
  // The board takes its address word-swapped: 5th, 6th, 3rd, 4th, 1st, 2nd.
  constexpr std::array<std::size_t, 6> order{4, 5, 2, 3, 0, 1};
  for (std::size_t r = 0; r < 16; ++r) {
    for (std::size_t i = 0; i < 6; ++i) out[6 + r * 6 + i] = b[order[i]];
  }
  return out;
}

void BoardLinkHw::set_mac(const char* text, std::size_t n) {
  mac_.fill('0');
  for (std::size_t i = 0; i < mac_.size() && i < n; ++i) mac_[i] = text[i];
}

void BoardLinkHw::reset_link() {
  // The link's lock is held while the reset goes out, never through the
  // waits the boards need after it: the tick thread's exchanges take the
  // same lock and must not wait for them.
  if (type_ == kLinkUdp) {
    long rc = 0;
    std::size_t size = 0;
    {
      BoardLinkLock lock(m_);
      const auto pkt = reset_packet(mac_);
      size = pkt.size();
      rc = reset_sock_.send_to({net_.board_addr, net_.reset_port}, pkt.data(), pkt.size());
    }
    if (rc == static_cast<long>(size)) root::conprint("Sending reset packet...\n");
    else root::conprint("Sending reset packet failed: %ld\n", rc);
    clock_.sleep_ticks(10);
    return;
  }
  {
    BoardLinkLock lock(m_);
    card_reset();
  }
  clock_.sleep_ticks(3);
  {
    BoardLinkLock lock(m_);
    card_reset();
  }
  clock_.sleep_ticks(15000);
}

}  // namespace tavix::hw
