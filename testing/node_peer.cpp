/*
 * Plays a node over UDP: a thread records the datagrams with their arrival times and picks a reply
 * by size and first byte, following settings the test may change meanwhile. One mutex guards the
 * settings and the record, and the condition variable wakes wait_for. An optional second socket
 * only counts what reaches it. An eventfd ends the thread, which the destructor joins before
 * closing the descriptors.
 */
#include "testing/node_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace tavix::testing {

namespace {
// A UDP socket bound to `sa`; -1 when it cannot be.
int bound_socket(sockaddr_in sa) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (fd >= 0) (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}
}  // namespace

NodePeer::NodePeer(const std::string& addr, std::uint16_t port, const std::string& reply_addr,
                   std::uint16_t reply_port, int reset_port)
    : reply_port_(reply_port) {
  in_addr a{};
  // Already in network byte order, so send() uses it without htonl.
  if (::inet_pton(AF_INET, reply_addr.c_str(), &a) == 1) reply_addr_ = a.s_addr;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (fd_ >= 0) (void)::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (fd_ < 0 || ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd_ >= 0) ::close(fd_);
    // A descriptor of -1 marks a peer that could not be set up; no thread runs for it.
    fd_ = -1;
    return;
  }
  std::memcpy(own_.data(), &sa.sin_addr.s_addr, 4);
  // With port 0 the kernel picks a free port, so the real one is read back.
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  // A negative reset_port means no reset socket; otherwise it shares the node's address on its own
  // port.
  if (reset_port >= 0) {
    sa.sin_port = htons(static_cast<std::uint16_t>(reset_port));
    reset_fd_ = bound_socket(sa);
    if (reset_fd_ < 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

NodePeer::~NodePeer() {
  // No thread means the constructor gave up, and there is nothing to wake.
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
  if (reset_fd_ >= 0) ::close(reset_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void NodePeer::set_reply_port(std::uint16_t port) {
  std::lock_guard l(m_);
  reply_port_ = port;
}
void NodePeer::set_silent(bool silent) {
  std::lock_guard l(m_);
  silent_ = silent;
}
void NodePeer::set_buffer_state(std::uint16_t state) {
  std::lock_guard l(m_);
  buffer_state_ = state;
}

// Without an identity the node answers neither 'Q' requests nor 1024-byte blocks.
void NodePeer::set_identity(const std::optional<NodeIdentity>& id) {
  std::lock_guard l(m_);
  identity_ = id;
}
// A positive count is used up by the blocks: 3 acknowledges the next three, then none. 0
// acknowledges none, and a negative count never runs out.
void NodePeer::set_block_acks(int n) {
  std::lock_guard l(m_);
  block_acks_ = n;
}
// With `drop` at 2, the next two 'R' requests get no reply and the third does.
void NodePeer::set_test_replies(bool on, int drop) {
  std::lock_guard l(m_);
  test_replies_ = on;
  test_drop_ = drop;
}

// An empty list leaves 'G' requests unanswered.
void NodePeer::set_positions(const std::vector<std::int32_t>& raw) {
  std::lock_guard l(m_);
  positions_ = raw;
}
int NodePeer::resets() const {
  std::lock_guard l(m_);
  return resets_;
}
// Joins the 1024-byte datagrams in order of arrival, so a block sent twice appears twice.
std::vector<std::uint8_t> NodePeer::program_bytes() const {
  std::vector<std::uint8_t> out;
  for (const auto& d : received()) {
    if (d.size() == 1024) out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

void NodePeer::send(const std::vector<std::uint8_t>& bytes) {
  sockaddr_in to{};
  {
    // The lock covers only the copying of the address. A caller must not hold m_, or this would
    // deadlock.
    std::lock_guard l(m_);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = reply_addr_;
    to.sin_port = htons(reply_port_);
  }
  (void)::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::vector<std::vector<std::uint8_t>> NodePeer::received() const {
  std::lock_guard l(m_);
  return received_;
}

std::vector<std::vector<std::uint8_t>> NodePeer::ticks() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (auto& d : received()) {
    // The same test by which run() recognises a tick.
    if (d.size() == 62 && d[0] == 3) out.push_back(d);
  }
  return out;
}

bool NodePeer::wait_for(std::size_t n, int timeout_ms) const {
  std::unique_lock l(m_);
  // Counts everything recorded since the last clear(), whatever its kind, answered or not.
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= n; });
}

std::vector<std::chrono::steady_clock::time_point> NodePeer::arrivals() const {
  std::lock_guard l(m_);
  return arrived_;
}

void NodePeer::clear() {
  std::lock_guard l(m_);
  // Both lists are emptied under one lock, so entry i of one still belongs to entry i of the
  // other.
  received_.clear();
  arrived_.clear();
}

void NodePeer::run() {
  // A node is a device of its own: it answers whatever else this machine
  // is busy with. Where the process may, its thread gets real-time
  // scheduling, as the controller's tick does; else it stays as it is.
  sched_param sp{};
  // The lowest real-time priority SCHED_FIFO accepts on Linux.
  sp.sched_priority = 1;
  (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
  std::array<std::uint8_t, 2048> buf{};
  for (;;) {
    pollfd p[3] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}, {reset_fd_, POLLIN, 0}};
    // The reset socket stands last so that a count of 2 leaves it out.
    if (::poll(p, reset_fd_ >= 0 ? 3 : 2, -1) < 0) continue;
    if (p[1].revents) return;
    if (reset_fd_ >= 0 && (p[2].revents & POLLIN) != 0) {
      if (::recv(reset_fd_, buf.data(), buf.size(), 0) > 0) {
        std::lock_guard l(m_);
        ++resets_;
        cv_.notify_all();
      }
    }
    // A wake-up for the reset socket alone ends here, since recv would block on the empty main
    // socket.
    if ((p[0].revents & POLLIN) == 0) continue;
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n <= 0) continue;
    std::vector<std::uint8_t> d(buf.begin(), buf.begin() + n);
    bool answer = false;
    std::array<std::uint8_t, 84> r{};
    std::vector<std::uint8_t> other;
    {
      std::lock_guard l(m_);
      // Recorded even when silent, and before any reply leaves, so a test holding a reply finds
      // its request here.
      received_.push_back(d);
      arrived_.push_back(std::chrono::steady_clock::now());
      cv_.notify_all();
      if (!silent_ && n == 62 && d[0] == 3) {
        answer = true;
        r[0] = 3;
        r[1] = d[1];  // the node number
        r[2] = 80;
        std::memcpy(r.data() + 4, d.data() + 4, 48);  // positions at the demands
        // Low byte first: 0x0102 is sent as 02 01.
        r[76] = static_cast<std::uint8_t>(buffer_state_ & 0xFF);
        r[77] = static_cast<std::uint8_t>(buffer_state_ >> 8);
      }
      const bool find = n == 24 && d[0] == 'Q' && identity_.has_value();
      const bool block = n == 1024 && block_acks_ != 0 && identity_.has_value();
      if (!silent_ && (find || block)) {
        // Only a positive count goes down, which is why a negative one lasts.
        if (block && block_acks_ > 0) --block_acks_;
        const NodeIdentity& id = *identity_;
        other.assign(30, 0);
        other[0] = 'P';
        // Keeps the low six bits: 65 would be sent as 1.
        other[1] = static_cast<std::uint8_t>(id.head & 0x3F);
        std::memcpy(other.data() + 4, own_.data(), 4);
        other[14] = 1;
        other[15] = static_cast<std::uint8_t>(id.board_type);
        other[16] = 250;
        other[17] = static_cast<std::uint8_t>(id.program);
        other[18] = static_cast<std::uint8_t>(id.firmware & 0xFF);
        other[19] = static_cast<std::uint8_t>(id.firmware >> 8);
        std::memcpy(other.data() + 22, id.gateway.data(), 4);
        std::memcpy(other.data() + 26, id.mask.data(), 4);
      }
      if (!silent_ && n == 24 && d[0] == 'G' && !positions_.empty()) {
        // Without an identity the request's own second byte is echoed as the head.
        const int head = identity_ ? identity_->head : d[1];
        // Four header bytes, then four for each position: three positions make 16 bytes.
        other.assign(4 + 4 * positions_.size(), 0);
        other[0] = 3;
        other[1] = static_cast<std::uint8_t>(head & 0x3F);
        for (std::size_t k = 0; k < positions_.size(); ++k) {
          const auto v = static_cast<std::uint32_t>(positions_[k]);
          // Low byte first in two's complement: -2 becomes FE FF FF FF.
          for (std::size_t b = 0; b < 4; ++b) other[4 + 4 * k + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
      }
      if (!silent_ && n == 24 && d[0] == 'R' && test_replies_) {
        if (test_drop_ > 0) {
          --test_drop_;
        } else {
          other.assign(24, 0);
          // The request's first four bytes come back unchanged.
          std::memcpy(other.data(), d.data(), 4);
          other[4] = 12;
        }
      }
    }
    // Sent only now that the lock is released, because send() takes it too.
    if (answer) send(std::vector<std::uint8_t>(r.begin(), r.end()));
    if (!other.empty()) send(other);
  }
}

}  // namespace tavix::testing
