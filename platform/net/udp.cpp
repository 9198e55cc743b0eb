/*
 * Sends and receives IPv4 datagrams and answers questions about local addresses. Addresses and
 * ports are in host order for callers and are swapped to network order only next to the system
 * calls. A UdpSocket is opened, bound where wanted, then used; the free functions take a bare
 * descriptor instead. Set-up failures are told in an error text, transfer failures through errno.
 * receive_from waits on the caller's rtk clock, while receive_with_timeout polls in real time.
 */
#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavix::net {

namespace {
sockaddr_in to_sockaddr(const Ipv4Endpoint& e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(e.addr);
  sa.sin_port = htons(e.port);
  return sa;
}
}  // namespace

bool parse_ipv4(const std::string& text, std::uint32_t& addr) {
  in_addr a{};
  // inet_pton takes only the full four-part decimal form, so "10.1" is refused; addr is left as it
  // was on failure.
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  addr = ntohl(a.s_addr);
  return true;
}

std::string ipv4_text(std::uint32_t addr) {
  in_addr a{};
  a.s_addr = htonl(addr);
  char buf[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string();
}

bool local_address_for(std::uint32_t peer, std::uint32_t& local, std::string& error) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    error = sys_error_text("getifaddrs", errno);
    return false;
  }
  bool found = false;
  for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const std::uint32_t addr = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    if (mask != 0 && (addr & mask) == (peer & mask)) {
      local = addr;
      found = true;
    }
  }
  ::freeifaddrs(list);
  if (!found) error = "no network adapter on the subnet of " + ipv4_text(peer);
  return found;
}

bool join_multicast(int fd, std::uint32_t group, std::uint32_t iface, std::string& error) {
  ip_mreq req{};
  req.imr_multiaddr.s_addr = htonl(group);
  req.imr_interface.s_addr = htonl(iface);
  if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) != 0) {
    error = sys_error_text("setsockopt IP_ADD_MEMBERSHIP", errno);
    return false;
  }
  return true;
}

int set_receive_buffer(int fd, int bytes) {
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) return 0;
  // Read back because the system may grant another size: Linux caps the request at a system limit
  // and doubles it for its own bookkeeping, so 65536 can come back as 131072.
  int granted = 0;
  socklen_t len = sizeof granted;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) return 0;
  return granted;
}

long receive_with_timeout(int fd, void* buf, std::size_t capacity, Ipv4Endpoint* from, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) {
    // poll leaves errno alone when the time runs out, so it is set here to let callers tell a
    // time-out from an error. A signal is not retried: it ends the wait with -1 and EINTR.
    if (ready == 0) errno = ETIMEDOUT;
    return -1;
  }
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // MSG_DONTWAIT because a socket reported readable may have nothing to give by now, for instance
  // when Linux drops a datagram with a bad checksum; the call then returns -1 rather than
  // blocking. A datagram longer than capacity is cut and its remainder lost, and an empty one
  // returns 0.
  const ssize_t rc = ::recvfrom(fd, buf, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
  if (rc < 0) return -1;
  if (from != nullptr) *from = {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
  return static_cast<long>(rc);
}

std::uint32_t broadcast_reset_address() {
  std::uint32_t addr = 0xFFFFFFFFu;
  // Unset, empty or not an IPv4 address: each of these ends with 255.255.255.255.
  if (const char* text = std::getenv("TAVIX_NET_BROADCAST"); text && *text && !parse_ipv4(text, addr)) {
    addr = 0xFFFFFFFFu;
  }
  return addr;
}

bool UdpSocket::open(std::string& error) {
  // reset closes a descriptor this object already held, so opening again replaces the old socket.
  fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd_.valid()) {
    error = sys_error_text("socket", errno);
    return false;
  }
  return true;
}

bool UdpSocket::open_bound(std::uint32_t addr, std::uint16_t port, std::string& error) {
  return bind_to(addr, port, true, error);
}

bool UdpSocket::open_bound_exclusive(std::uint32_t addr, std::uint16_t port, std::string& error) {
  return bind_to(addr, port, false, error);
}

bool UdpSocket::bind_to(std::uint32_t addr, std::uint16_t port, bool shared, std::string& error) {
  if (!open(error)) return false;
  const int one = 1;
  // Has to be set before bind, which is when the system decides whether the address may be shared.
  if (shared && ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    error = sys_error_text("setsockopt", errno);
    fd_.reset();
    return false;
  }
  const sockaddr_in sa = to_sockaddr({addr, port});
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // The text is built before the reset, as closing the descriptor may change errno.
    error = sys_error_text("bind", errno);
    fd_.reset();
    return false;
  }
  return true;
}

std::uint16_t UdpSocket::local_port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // Returns 0 both without a socket and when the system refuses; an open socket that has not been
  // bound yet also has port 0.
  if (!fd_.valid() || ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

std::uint32_t UdpSocket::local_address() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (!fd_.valid() || ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohl(sa.sin_addr.s_addr);
}

long UdpSocket::send_to(const Ipv4Endpoint& to, const void* data, std::size_t n) {
  if (!fd_.valid()) {
    // Set by hand since no system call has run, so that callers can rely on errno after each -1.
    errno = EBADF;
    return -1;
  }
  const sockaddr_in sa = to_sockaddr(to);
  for (;;) {
    const ssize_t rc = ::sendto(fd_.get(), data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (rc < 0 && errno == EINTR) continue;
    return static_cast<long>(rc);
  }
}

IoStatus UdpSocket::receive_from(void* buf, std::size_t capacity, std::size_t& got, Ipv4Endpoint& from,
                                 rtk::Clock& clock, rtk::KernelTime deadline) {
  got = 0;
  if (!fd_.valid()) {
    errno = EBADF;
    return IoStatus::Error;
  }
  for (;;) {
    // Whatever has already arrived is taken without waiting.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t rc =
        ::recvfrom(fd_.get(), buf, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
    // An empty datagram is valid and gives Ok with got at 0; on a datagram socket zero bytes do
    // not mean that the peer has closed.
    if (rc >= 0) {
      got = static_cast<std::size_t>(rc);
      from = {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
      return IoStatus::Ok;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Error;
    // Reached only when nothing is waiting, so a datagram that has already arrived is delivered
    // even after the deadline. Ready leads back to recvfrom, which may find nothing after all and
    // wait again until the same deadline.
    switch (clock.wait_fd(fd_.get(), POLLIN, deadline)) {
      case rtk::WaitResult::Ready:
        continue;
      case rtk::WaitResult::Timeout:
        errno = ETIMEDOUT;
        return IoStatus::Timeout;
      case rtk::WaitResult::Stopped:
        // A stopped clock also returns Timeout; only errno tells it apart, ECANCELED here against
        // ETIMEDOUT above.
        errno = ECANCELED;
        return IoStatus::Timeout;
      case rtk::WaitResult::Error:
        return IoStatus::Error;
    }
  }
}

}  // namespace tavix::net
