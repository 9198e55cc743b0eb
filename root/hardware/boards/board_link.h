#pragma once
// The board link: ChanOut sends one packet to the axis boards and ChanIn takes
// one reply, over the PC/104 interface card (link type 1) or UDP to the
// Ethernet rig I/O board (type 2); any other type carries nothing. The link
// counts failures into the fault code (73, kept in the core state) and trips
// the controller when they repeat before the boards are engaged.
//
// Threads: the tick thread's board work and the host-link thread's boot and
// resets all go through here; one mutex (taken by BoardLinkLock) keeps one
// exchange whole. Replies are taken only from the configured board address.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/board_packet.h"
#include "platform/devices/port_io.h"
#include "platform/net/udp.h"
#include "platform/rtk/clock.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/boards/board_net.h"

namespace tavix::hw {

class NodeNet;

inline constexpr int kLinkPc104 = 1;
inline constexpr int kLinkUdp = 2;
// The link's one transmit pipe and one receive pipe.
inline constexpr std::uint16_t kTopipe = 0xFFFF;
inline constexpr std::uint16_t kFrompipe = 0xFFFF;
// Longest wait for a UDP reply outside a tick (a board command, the boot).
inline constexpr int kUdpReplyWaitMs = 2000;
// Shortest wait for a tick's replies, whatever the tick's period.
inline constexpr int kTickReplyFloorMs = 50;
// Consecutive missed replies that make a link fault (73).
inline constexpr std::uint32_t kLinkMissesForFault = 3;

// What a fatal link failure does: by default the controller's fatal error
// (the process ends in order); tests replace it.
using FatalHook = std::function<void(const char* message)>;

// PC/104 handshake bookkeeping.
struct CardState {
  std::uint16_t limit = 50;             // 1-kernel-tick waits a step may take
  std::array<std::uint16_t, 4> waits{};  // waits of the last run of each step
  bool send_failed = false;
  std::uint32_t receive_failures = 0;   // since the last good transfer out
  std::uint32_t vyq_deaths = 0;
  bool debug_echo = true;
};

struct LinkCounters {
  std::uint32_t calls = 0;          // every ChanOut
  std::uint32_t packets_sent = 0;
  std::uint32_t send_failures = 0;  // consecutive, UDP
  std::uint32_t receive_failures = 0;
  std::uint32_t dropped_foreign = 0;  // datagrams from an address not the board's
  std::uint32_t dropped_late = 0;     // replies that came after their tick's deadline
  std::uint8_t last_command = 0;
};

class BoardLinkHw {
 public:
  BoardLinkHw(root::CoreState& s, rtk::Clock& clock, devices::PortIo& ports);

  std::mutex& mutex() { return m_; }

  // Read by the tick without the link's lock (whether the boards pace it).
  int type() const { return type_.load(std::memory_order_relaxed); }
  // Changes the link type (the socket set-up is open_udp's).
  void set_type(int type) { type_.store(type, std::memory_order_relaxed); }
  // Network-direct mode: with no board link, packets go to the nodes.
  void set_nodes(NodeNet* nodes) { nodes_ = nodes; }
  NodeNet* nodes() const { return nodes_; }
  void set_network_direct(bool on) { nwd_.store(on, std::memory_order_relaxed); }
  bool network_direct() const {
    return nodes_ != nullptr && type_ != kLinkPc104 && type_ != kLinkUdp && nwd_.load(std::memory_order_relaxed);
  }
  // Opens the three board sockets; false with the reason.
  bool open_udp(const BoardNetConfig& config, std::string& error);
  const BoardNetConfig& net() const { return net_; }
  // The port the receive socket is bound to.
  std::uint16_t receive_port() const { return recv_sock_.local_port(); }
  std::uint32_t receive_address() const { return recv_sock_.local_address(); }

  // ChanOut: sends `length` bytes. PC/104: 0 when sent, else non-zero; UDP:
  // the bytes sent, or -1. Any other link: 0.
  int ChanOut(std::uint16_t pipe, const std::uint8_t* bytes, int length);
  int ChanOut(std::uint16_t pipe, const BoardPacket& p);
  // ChanIn: one reply into `p`. True when a reply was read into it; false
  // leaves the caller's preset (or the card's "not done" marking).
  bool ChanIn(std::uint16_t pipe, BoardPacket& p);
  // ChanIn on the tick's path: a UDP reply is waited for no later than
  // `deadline` (the tick's own), and all the replies that miss one deadline
  // count as one miss, so a silent board costs a tick no more than its
  // period and trips the link fault after kLinkMissesForFault silent ticks.
  // A reply from another board address than `address`, or (for the trigger
  // packets) with another selector (bits 16-31) than `selector`, is a late
  // answer to an earlier packet: dropped, and the wait goes on; -1 takes any.
  bool ChanIn(std::uint16_t pipe, BoardPacket& p, rtk::KernelTime deadline, int address = -1,
              int selector = -1);
  // Drops the replies that came after their tick's deadline, so the next
  // exchange reads its own reply and not a late one (tick thread, lock held).
  void drop_late_replies();
  // Whether a reply due by `deadline` has already been missed.
  bool missed(rtk::KernelTime deadline) const { return deadline != 0 && missed_deadline_ == deadline; }

  // Full link reset (resetpipe 0): the reset packet over UDP, else the card
  // reset twice; then the waits the boards need. Takes the link's lock for
  // each step that goes out and sleeps without it: call it without the lock.
  void reset_link();
  // The 102-byte reset datagram for the MAC text.
  static std::array<std::uint8_t, 102> reset_packet(const std::array<char, 12>& mac);
  void set_mac(const char* text, std::size_t n);
  const std::array<char, 12>& mac() const { return mac_; }

  // RTC-booted flag of the board boot.
  bool rtc_booted() const { return rtc_booted_; }
  void set_rtc_booted(bool on) { rtc_booted_ = on; }

  // PC/104 card registers and status (port I/O).
  bool card_register_write(std::uint16_t index, std::uint16_t value);
  void card_reset();
  void card_set_control(std::uint16_t bits);

  const LinkCounters& counters() const { return c_; }
  const CardState& card() const { return card_; }
  void set_fatal(FatalHook f) { fatal_ = std::move(f); }
  rtk::Clock& clock() { return clock_; }
  const root::CoreState& state() const { return s_; }
  // Exchanges since the tick began (board commands and tick exchanges).
  std::uint32_t exchanges = 0;

 private:
  int udp_out(const std::uint8_t* bytes, int length);
  bool udp_in(BoardPacket& p, rtk::KernelTime deadline, bool on_tick, int address = -1, int selector = -1);
  int card_out(std::uint16_t pipe, const std::uint8_t* bytes, int length);
  bool card_in(std::uint16_t pipe, BoardPacket& p);
  void card_in_failed(BoardPacket& p);
  // Waits (1 kernel tick a look) for the status bits in `mask` to be `want`;
  // the looks taken, or -1 after limit + 2 looks.
  int card_wait(std::uint16_t mask, bool want, int step);
  void fatal(const char* message);

  std::mutex m_;
  root::CoreState& s_;
  rtk::Clock& clock_;
  devices::PortIo& ports_;
  std::atomic<int> type_{kLinkPc104};
  NodeNet* nodes_ = nullptr;
  std::atomic<bool> nwd_{false};
  BoardNetConfig net_;
  net::UdpSocket send_sock_;
  net::UdpSocket recv_sock_;
  net::UdpSocket reset_sock_;
  std::array<char, 12> mac_{};
  bool rtc_booted_ = false;
  LinkCounters c_;
  rtk::KernelTime missed_deadline_ = 0;  // the tick deadline whose miss is counted
  CardState card_;
  FatalHook fatal_;
};

// Holds the link's mutex for one exchange.
using BoardLinkLock = std::lock_guard<std::mutex>;

}  // namespace tavix::hw
