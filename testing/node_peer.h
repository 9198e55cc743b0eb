#pragma once
// A test network node: a UDP socket on a loopback address (one address per
// node, every node on the same node port) that answers the controller's
// 62-byte tick packets the way a network axis node does: a code-3 reply of
// 84 bytes from its own address carrying its node number, byte 2 = 80 (a
// reply that counts), each channel's position at the demand it was sent, and
// the buffer state the test sets. Every datagram it receives is kept, in
// order. Faults on cue: fall silent, report a buffer state.
//
// On request it also answers as a node's loader and service firmware do:
// a find ping ('Q', 24 bytes) with a 'P' reply of 30 bytes naming its head,
// address, program, firmware, mask and gateway; a program block (1024
// bytes) with an acknowledgement (a 'P' reply); a link-test packet ('R',
// 24 bytes) with its echo; a where request ('G', 24 bytes) with a code-3
// reply of the raw positions the test set, one per channel. With a reset
// port it also listens there, on its own address, and counts the resets.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavix::testing {

struct NodeIdentity {
  int head = 1;
  int program = 103;            // a driver program
  int firmware = 500;           // hundredths
  int board_type = 64;
  std::array<std::uint8_t, 4> mask{255, 255, 0, 0};
  std::array<std::uint8_t, 4> gateway{192, 168, 1, 1};
};

class NodePeer {
 public:
  // Binds to addr:port (port 0: any free port). Replies go to reply_addr:reply_port.
  NodePeer(const std::string& addr, std::uint16_t port, const std::string& reply_addr, std::uint16_t reply_port,
           int reset_port = -1);
  ~NodePeer();
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  void set_reply_port(std::uint16_t port);
  // Stops (or resumes) answering anything.
  void set_silent(bool silent);
  void set_buffer_state(std::uint16_t state);
  // Answers find pings (and reflash requests) as `id`; nullopt: silent to them.
  void set_identity(const std::optional<NodeIdentity>& id);
  // Acknowledges the next `n` program blocks (-1: every one).
  void set_block_acks(int n);
  // Answers link-test packets, leaving the first `drop` of them unanswered.
  void set_test_replies(bool on, int drop = 0);
  // Answers where requests with these raw positions (empty: silent to them).
  void set_positions(const std::vector<std::int32_t>& raw);
  // Resets received on the reset port.
  int resets() const;
  // The program blocks (1024-byte datagrams) received, joined in order.
  std::vector<std::uint8_t> program_bytes() const;
  // Sends a datagram of the test's own to the reply address.
  void send(const std::vector<std::uint8_t>& bytes);

  std::vector<std::vector<std::uint8_t>> received() const;
  // When each datagram of received() arrived.
  std::vector<std::chrono::steady_clock::time_point> arrivals() const;
  // The tick packets (code 3, 62 bytes) received so far.
  std::vector<std::vector<std::uint8_t>> ticks() const;
  bool wait_for(std::size_t n, int timeout_ms) const;
  void clear();

 private:
  void run();

  int fd_ = -1;
  int reset_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint32_t reply_addr_ = 0;  // network order
  std::uint16_t reply_port_ = 0;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::vector<std::chrono::steady_clock::time_point> arrived_;
  bool silent_ = false;
  std::uint16_t buffer_state_ = 0;
  std::array<std::uint8_t, 4> own_{};
  std::optional<NodeIdentity> identity_;
  int block_acks_ = 0;
  bool test_replies_ = false;
  int test_drop_ = 0;
  std::vector<std::int32_t> positions_;
  int resets_ = 0;
  std::thread thread_;
};

}  // namespace tavix::testing
