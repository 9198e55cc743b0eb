/*
 * A thread serves the command socket, recording ids under the mutex and answering id 6 through a
 * second, multicast socket. The constructor starts it only once both sockets are ready; an earlier
 * failure leaves the reason in error_ and no thread. The stop and silence flags are atomics, and
 * the destructor joins the thread before closing the sockets.
 */
#include "testing/natnet_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "testing/wait_until.h"

namespace tavix::testing {

namespace {
constexpr std::uint16_t kCommandPort = 1510;
constexpr std::uint16_t kDataPort = 1511;
constexpr const char* kGroup = "239.255.42.99";
}  // namespace

NatNetPeer::NatNetPeer(std::vector<std::uint8_t> frame) : frame_(std::move(frame)) {
  command_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sender_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (command_fd_ < 0 || sender_fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(kCommandPort);
  // The command port is fixed: a server of another test running beside this
  // one holds it until that test ends, so it is waited for (a minute at most).
  int bound = -1;
  (void)wait_until(
      [&] {
        bound = ::bind(command_fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        // Only an address in use is worth another try; any other failure counts as finished and is
        // reported below.
        return bound == 0 || errno != EADDRINUSE;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(50));
  if (bound != 0) {
    error_ = std::string("bind 127.0.0.1:1510: ") + std::strerror(errno);
    return;
  }
  // The frames leave on the loopback adapter and come back to this machine.
  in_addr lo{};
  lo.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned char loop = 1;
  if (::setsockopt(sender_fd_, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo) != 0 ||
      ::setsockopt(sender_fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
    error_ = std::string("multicast sender: ") + std::strerror(errno);
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

NatNetPeer::~NatNetPeer() {
  // The thread sees this after its current poll, which waits 20 ms at most.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (command_fd_ >= 0) ::close(command_fd_);
  if (sender_fd_ >= 0) ::close(sender_fd_);
}

std::vector<int> NatNetPeer::heard() {
  std::lock_guard<std::mutex> lock(m_);
  return heard_;
}

bool NatNetPeer::wait_heard(std::size_t count, int limit_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (heard().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look catches a message that came during the final sleep, and makes a limit of 0 a
  // plain check.
  return heard().size() >= count;
}

// Runs on the test's thread as well as the server's; frame_ needs no lock because it is not
// changed after construction.
void NatNetPeer::send_frame() {
  if (silent_) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  (void)::inet_pton(AF_INET, kGroup, &to.sin_addr);
  to.sin_port = htons(kDataPort);
  (void)::sendto(sender_fd_, frame_.data(), frame_.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void NatNetPeer::serve() {
  while (!stop_) {
    pollfd p{command_fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    std::uint8_t buf[64];
    const ssize_t n = ::recv(command_fd_, buf, sizeof buf, 0);
    // Shorter datagrams are neither recorded nor answered.
    if (n < 4) continue;
    // Low byte first: 06 00 is id 6.
    const int id = buf[0] | (buf[1] << 8);
    {
      std::lock_guard<std::mutex> lock(m_);
      // Recorded before the answer goes out, so a client that has its frame finds the request in
      // heard().
      heard_.push_back(id);
    }
    if (id == 6) send_frame();
  }
}

}  // namespace tavix::testing
