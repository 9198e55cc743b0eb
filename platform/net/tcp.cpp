/*
 * Connects, listens and moves bytes over IPv4 stream sockets. A descriptor sits in an Fd from its
 * creation, so an early return closes it, and only a finished one is moved into a TcpStream or
 * TcpListener. tcp_connect and accept both pass it through set_options, whose blocking mode
 * receive_some depends on: receives wait inside recv, while sends, connects and accepts wait in
 * poll. Transfers that may take several steps turn their time-out into a steady-clock deadline, so
 * partial progress does not prolong it.
 */
#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tavix::net {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left before deadline; -1 for no deadline, never below 0.
int remaining_ms(bool forever, Clock::time_point deadline) {
  if (forever) return -1;
  // The cast drops fractions: with 0.9 ms left the result is 0, which callers treat as a deadline
  // already reached.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd; Ok when ready, Timeout, or Error (errno kept).
IoStatus wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    // poll also returns above 0 for an error or hang-up on the socket, so Ok means only that the
    // next call on it will not wait; that call reports the failure.
    if (rc > 0) return IoStatus::Ok;
    if (rc == 0) return IoStatus::Timeout;
    if (errno != EINTR) return IoStatus::Error;
  }
}

// The socket blocks (writes and quick looks pass MSG_DONTWAIT); small frames
// go out at once.
void set_options(int fd) {
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // tcp_connect creates its socket non-blocking. Left that way, recv would return at once and the
  // socket's receive time-out would have no effect.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// How far a receive may wait past the time-out it was given.
constexpr int kTimeoutSlackMs = 20;

}  // namespace

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string sys_error_text(const char* call, int err) {
  return std::string(call) + ": " + std::strerror(err);
}

IoStatus TcpStream::send_all(const void* data, std::size_t n, int timeout_ms) {
  if (!fd_.valid()) return IoStatus::Closed;
  const bool forever = timeout_ms < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  // Each pass tries to send first and polls only when the kernel's buffer is full. A send may take
  // part of the data, so the next one starts at p + sent. After a failure some bytes may already
  // be on their way and their number is not returned, so the caller cannot resume the frame.
  while (sent < n) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as Closed below;
    // without it SIGPIPE would by default end the process.
    const ssize_t rc = ::send(fd_.get(), p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (rc > 0) {
      sent += static_cast<std::size_t>(rc);
      continue;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const IoStatus w = wait_for(fd_.get(), POLLOUT, remaining_ms(forever, deadline));
      if (w != IoStatus::Ok) return w;
      continue;
    }
    return (rc < 0 && (errno == EPIPE || errno == ECONNRESET)) ? IoStatus::Closed : IoStatus::Error;
  }
  return IoStatus::Ok;
}

IoStatus TcpStream::receive_some(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms) {
  got = 0;
  if (!fd_.valid()) return IoStatus::Closed;
  // A waiting receive blocks in the kernel with the socket's own time-out:
  // one call per reply. The time-out is set again only when it moves by more
  // than a little, so a reply's remaining time costs no extra call.
  int flags = MSG_DONTWAIT;
  if (timeout_ms != 0) {
    const int want = timeout_ms < 0 ? 0 : timeout_ms;  // 0 on the socket: no time-out
    // With 1000 ms set, a wish for 985 keeps the setting (15 over, within the slack), 970 sets it
    // again (30 over), and so does 1001, since a shorter setting would end the wait early. Zero is
    // compared on its own because on the socket it means no limit: 0 and 10 are close as numbers
    // but opposite in meaning.
    const bool stale = rcvtimeo_ms_ < 0 || (want == 0) != (rcvtimeo_ms_ == 0) || want > rcvtimeo_ms_ ||
                       rcvtimeo_ms_ - want > kTimeoutSlackMs;
    if (stale) {
      // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
      timeval tv{want / 1000, (want % 1000) * 1000};
      if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return IoStatus::Error;
      // Noted only once the socket has accepted it, so a failed setsockopt is tried again on the
      // next receive.
      rcvtimeo_ms_ = want;
    }
    flags = 0;
  }
  for (;;) {
    const ssize_t rc = ::recv(fd_.get(), buf, capacity, flags);
    if (rc > 0) {
      got = static_cast<std::size_t>(rc);
      return IoStatus::Ok;
    }
    if (rc == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    // The same errno stands for both cases: nothing there under MSG_DONTWAIT, and the socket's
    // time-out having run out.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::Timeout;
    return errno == ECONNRESET ? IoStatus::Closed : IoStatus::Error;
  }
}

IoStatus TcpStream::receive_exact(void* buf, std::size_t n, std::size_t& got, int timeout_ms) {
  got = 0;
  const bool forever = timeout_ms < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  auto* p = static_cast<std::uint8_t*>(buf);
  while (got < n) {
    std::size_t part = 0;
    const int left = remaining_ms(forever, deadline);
    // Once the deadline has passed, left is 0 and the call still takes bytes that have already
    // arrived; only an empty socket then gives Timeout. got keeps the count of earlier parts on
    // each failure.
    const IoStatus s = receive_some(p + got, n - got, part, left == 0 ? 0 : left);
    if (s != IoStatus::Ok) return s;
    got += part;
  }
  return IoStatus::Ok;
}

std::string TcpStream::peer() const {
  if (!fd_.valid()) return {};
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

TcpStream tcp_connect(const std::string& host, int port, int timeout_ms, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // A name that begins with a letter is looked up; anything else must be a
  // numeric address, never a name in disguise.
  const bool by_name = !host.empty() && std::isalpha(static_cast<unsigned char>(host[0]));
  if (!by_name) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (gai != 0 || found == nullptr) {
    error = std::string("getaddrinfo: ") + ::gai_strerror(gai);
    return {};
  }
  // Non-blocking, so connect returns EINPROGRESS and the wait can be limited by poll. Only the
  // first address found is tried, and the name lookup above is not counted in timeout_ms.
  Fd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    error = sys_error_text("socket", errno);
    ::freeaddrinfo(found);
    return {};
  }
  int rc = ::connect(fd.get(), found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (rc != 0 && errno != EINPROGRESS) {
    error = sys_error_text("connect", errno);
    return {};
  }
  if (rc != 0) {
    const IoStatus w = wait_for(fd.get(), POLLOUT, timeout_ms);
    if (w != IoStatus::Ok) {
      error = w == IoStatus::Timeout ? std::string("connect: timed out") : sys_error_text("poll", errno);
      return {};
    }
    // The socket turns writable when the attempt ends, whether it succeeded or not; SO_ERROR holds
    // the outcome, such as a refused connection.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      error = sys_error_text("connect", err);
      return {};
    }
  }
  set_options(fd.get());
  return TcpStream(std::move(fd));
}

TcpListener TcpListener::open(const std::string& host, int port, std::string& error) {
  // l stays closed until the last step, so what an early return hands back reports is_open() as
  // false.
  TcpListener l;
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = sys_error_text("socket", errno);
    return l;
  }
  int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (host.empty()) {
    a.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    error = "listen: not a numeric address: " + host;
    return l;
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = sys_error_text("bind", errno);
    return l;
  }
  if (::listen(fd.get(), 4) != 0) {
    error = sys_error_text("listen", errno);
    return l;
  }
  // Asks for the address actually bound: with port 0 the system has picked the port, and this is
  // how port() comes to know it.
  socklen_t len = sizeof a;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error = sys_error_text("getsockname", errno);
    return l;
  }
  l.port_ = ntohs(a.sin_port);
  l.fd_ = std::move(fd);
  return l;
}

TcpStream TcpListener::accept(int timeout_ms, std::string& error) {
  if (!fd_.valid()) {
    error = "accept: not listening";
    return {};
  }
  const IoStatus w = wait_for(fd_.get(), POLLIN, timeout_ms);
  if (w != IoStatus::Ok) {
    error = w == IoStatus::Timeout ? std::string("accept: timed out") : sys_error_text("poll", errno);
    return {};
  }
  Fd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!conn.valid()) {
    error = sys_error_text("accept", errno);
    return {};
  }
  set_options(conn.get());
  return TcpStream(std::move(conn));
}

std::string local_host_name() {
  char name[256] = {};
  // One byte less than the array, so the last stays zero and ends the text even if a long name is
  // cut off without a terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace tavix::net
