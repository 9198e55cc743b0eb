#include "platform/rtk/mailbox.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtk/mailbox_folder.h"

namespace tavix::rtk {

const char* mbx_status_text(MbxStatus s) {
  switch (s) {
    case MbxStatus::Ok: return "ok";
    case MbxStatus::Timeout: return "timed out";
    case MbxStatus::Stopped: return "process stopping";
    case MbxStatus::TooLarge: return "piece too large";
    case MbxStatus::Closed: return "mailbox closed";
    case MbxStatus::Error: return "mailbox error";
  }
  return "?";
}

namespace {

// The receiving socket blocks; every call that must not says MSG_DONTWAIT.
// A receive with a time-out on the real clock is one blocking recv with the
// socket's receive time-out (SO_RCVTIMEO), as cheap as a bare socket; a stop
// of the process interrupts it with a signal. Every other wait is poll() on
// the socket and the process's stop event together. Either way a receiver
// sleeps until a piece, its deadline or the stop comes, and never wakes for
// nothing in between (an idle controller costs no CPU). The socket is shared
// with other processes as it is; one process receives on each.
//
// Senders send on the mailbox's own socket, which is connected to itself:
// the kernel then bounds the queue by the socket's send buffer (a few hundred
// pieces, a whole request of the host link) rather than by its short
// datagram queue (about ten), so a large message goes in a few calls instead
// of one wake-up of the receiver and one of the sender every ten pieces. It
// also means only processes holding the socket (its creator and those that
// looked it up in the catalogue) can send to it.
int new_receiver(std::string& error) {
  const int rx = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (rx < 0) error = errno_text("socket", errno);
  return rx;
}

bool connect_to_itself(int rx, const sockaddr_un& addr, socklen_t len, std::string& error) {
  if (::connect(rx, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return true;
  error = errno_text("connect", errno);
  return false;
}

// After a send that took nothing: Ok to try again (interrupted, or room came
// before the deadline, which runs from the first wait), else why not.
MbxStatus await_room(Clock& clock, int fd, int err, KernelTime& deadline, bool& waited, int timeout_ms) {
  if (err == EINTR) return MbxStatus::Ok;
  if (err == ECONNREFUSED || err == ENOTCONN || err == EPIPE) return MbxStatus::Closed;
  if (err != EAGAIN) return MbxStatus::Error;
  if (!waited) {
    deadline = deadline_after_ms(clock, timeout_ms);
    waited = true;
  }
  switch (clock.wait_fd(fd, POLLOUT, deadline)) {
    case WaitResult::Ready: return MbxStatus::Ok;
    case WaitResult::Timeout: return MbxStatus::Timeout;
    case WaitResult::Stopped: return MbxStatus::Stopped;
    case WaitResult::Error: return MbxStatus::Error;
  }
  return MbxStatus::Error;
}

}  // namespace

DataMailbox::DataMailbox(int rx, std::string path, bool owner, Clock* clock)
    : rx_(rx), path_(std::move(path)), owner_(owner), clock_(clock),
      monotonic_(dynamic_cast<MonotonicClock*>(clock) != nullptr) {}

DataMailbox::~DataMailbox() {
  if (rx_ >= 0) ::close(rx_);
  if (owner_ && !path_.empty()) ::unlink(path_.c_str());
}

std::unique_ptr<DataMailbox> DataMailbox::create_local(std::string& error, Clock* clock) {
  const int rx = new_receiver(error);
  if (rx < 0) return nullptr;
  // Linux autobind: an address in the abstract namespace, no file anywhere.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (::bind(rx, reinterpret_cast<const sockaddr*>(&addr), sizeof(sa_family_t)) != 0) {
    error = errno_text("bind", errno);
    ::close(rx);
    return nullptr;
  }
  socklen_t len = sizeof addr;
  if (::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = errno_text("getsockname", errno);
    ::close(rx);
    return nullptr;
  }
  if (!connect_to_itself(rx, addr, len, error)) {
    ::close(rx);
    return nullptr;
  }
  return std::unique_ptr<DataMailbox>(new DataMailbox(rx, {}, false, clock ? clock : &system_clock()));
}

std::unique_ptr<DataMailbox> DataMailbox::create_at(const std::string& path, std::string& error,
                                                    Clock* clock) {
  if (!claim_socket_path(path, SOCK_DGRAM, error)) return nullptr;
  const int rx = new_receiver(error);
  if (rx < 0) return nullptr;
  if (!bind_owner_only(rx, path, error)) {
    ::close(rx);
    return nullptr;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    ::close(rx);
    ::unlink(path.c_str());
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (!connect_to_itself(rx, addr, sizeof addr, error)) {
    ::close(rx);
    ::unlink(path.c_str());
    return nullptr;
  }
  auto mbx = adopt(rx, path, error, clock);
  if (!mbx) {
    ::unlink(path.c_str());
    return nullptr;
  }
  mbx->owner_ = true;
  return mbx;
}

std::unique_ptr<DataMailbox> DataMailbox::adopt(int rx_fd, const std::string& path, std::string& error,
                                                Clock* clock) {
  if (rx_fd < 0) {
    error = "no socket";
    return nullptr;
  }
  return std::unique_ptr<DataMailbox>(new DataMailbox(rx_fd, path, false, clock ? clock : &system_clock()));
}

MbxStatus DataMailbox::send(const void* data, std::size_t n, int timeout_ms) {
  if (n > kMaxPiece) return MbxStatus::TooLarge;
  KernelTime deadline = 0;
  bool waited = false;  // the deadline is taken at the first wait (most sends never wait)
  for (;;) {
    const ssize_t rc = ::send(rx_, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (rc == static_cast<ssize_t>(n)) return MbxStatus::Ok;
    if (rc >= 0) return MbxStatus::Error;  // a datagram goes whole or not at all
    if (const MbxStatus st = await_room(*clock_, rx_, errno, deadline, waited, timeout_ms); st != MbxStatus::Ok) {
      return st;
    }
  }
}

MbxStatus DataMailbox::send_pieces(const void* data, std::size_t n, int timeout_ms) {
  if (n <= kMaxPiece) return n == 0 ? MbxStatus::Ok : send(data, n, timeout_ms);  // one piece: the plain send
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  mmsghdr msgs[kPiecesAtOnce];
  iovec iov[kPiecesAtOnce];
  KernelTime deadline = 0;
  bool waited = false;  // a deadline runs from the first wait since the last piece went
  std::size_t sent = 0;
  while (sent < n) {
    unsigned k = 0;
    for (std::size_t at = sent; at < n && k < kPiecesAtOnce; at += kMaxPiece, ++k) {
      iov[k].iov_base = const_cast<std::uint8_t*>(bytes + at);
      iov[k].iov_len = n - at < kMaxPiece ? n - at : kMaxPiece;
      msgs[k] = mmsghdr{};
      msgs[k].msg_hdr.msg_iov = &iov[k];
      msgs[k].msg_hdr.msg_iovlen = 1;
    }
    const int rc = ::sendmmsg(rx_, msgs, k, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (rc > 0) {
      for (int i = 0; i < rc; ++i) {
        if (msgs[i].msg_len != iov[i].iov_len) return MbxStatus::Error;  // a datagram goes whole or not at all
        sent += iov[i].iov_len;
      }
      waited = false;
      continue;
    }
    if (rc == 0) return MbxStatus::Error;
    if (const MbxStatus st = await_room(*clock_, rx_, errno, deadline, waited, timeout_ms); st != MbxStatus::Ok) {
      return st;
    }
  }
  return MbxStatus::Ok;
}

MbxStatus DataMailbox::send_pair(const void* first, std::size_t n1, const void* second, std::size_t n2,
                                 int first_timeout_ms, int second_timeout_ms, int& queued) {
  queued = 0;
  if (n1 > kMaxPiece || n2 > kMaxPiece) return MbxStatus::TooLarge;
  iovec iov[2] = {{const_cast<void*>(first), n1}, {const_cast<void*>(second), n2}};
  mmsghdr msgs[2] = {};
  for (int i = 0; i < 2; ++i) {
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  KernelTime deadline = 0;
  bool waited = false;
  for (;;) {
    const int rc = ::sendmmsg(rx_, msgs, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (rc > 0) {
      queued = rc;
      // A datagram goes whole or not at all.
      if (msgs[0].msg_len != n1 || (rc == 2 && msgs[1].msg_len != n2)) return MbxStatus::Error;
      if (rc == 2) return MbxStatus::Ok;
      const MbxStatus st = send(second, n2, second_timeout_ms);
      if (st == MbxStatus::Ok) queued = 2;
      return st;
    }
    if (rc == 0) return MbxStatus::Error;
    if (const MbxStatus st = await_room(*clock_, rx_, errno, deadline, waited, first_timeout_ms);
        st != MbxStatus::Ok) {
      return st;
    }
  }
}

template <class Take>
ssize_t DataMailbox::receive_blocking(Take take, int timeout_ms) {
  if (timeout_ms != rx_timeout_ms_.load(std::memory_order_relaxed)) {
    timeval tv{};
    tv.tv_sec = timeout_ms / 1000;
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    if (::setsockopt(rx_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return -1;
    rx_timeout_ms_.store(timeout_ms, std::memory_order_relaxed);
  }
  // A stop raised from here on interrupts the receive (EINTR: a socket with
  // a receive time-out is never restarted after a signal); one raised just
  // before the call starts ends it at its time-out.
  if (!stop_wake_.enter()) {
    stop_wake_.leave();
    return -2;  // no way to reach this thread on a stop: wait in poll
  }
  ssize_t rc = -1;
  if (stop_requested()) {
    errno = EINTR;
  } else {
    rc = take(0);
  }
  const int saved = errno;
  stop_wake_.leave();
  errno = saved;
  return rc;
}

template <class Take>
MbxStatus DataMailbox::wait_and_take(Take take, int timeout_ms, ssize_t& rc) {
  // With a time-out on the real clock: one blocking receive. The kernel
  // keeps the time-out itself (rounding it up, never down): no clock is read
  // on the way.
  while (timeout_ms > 0 && monotonic_) {
    rc = receive_blocking(take, timeout_ms);
    if (rc == -2) break;  // a stop could not reach it: poll
    if (rc >= 0) return MbxStatus::Ok;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return MbxStatus::Timeout;
    if (errno != EINTR) return MbxStatus::Error;
    // Interrupted: by a stop, else by a stray signal, after which the wait
    // starts again.
    if (stop_requested()) return MbxStatus::Stopped;
  }
  // Without a time-out, or on virtual time: poll.
  const KernelTime deadline = deadline_after_ms(*clock_, timeout_ms);
  for (;;) {
    rc = take(MSG_DONTWAIT);
    if (rc >= 0) return MbxStatus::Ok;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return MbxStatus::Error;
    if (timeout_ms == 0) return MbxStatus::Timeout;
    switch (clock_->wait_fd(rx_, POLLIN, deadline)) {
      case WaitResult::Ready: break;
      case WaitResult::Timeout: return MbxStatus::Timeout;
      case WaitResult::Stopped: return MbxStatus::Stopped;
      case WaitResult::Error: return MbxStatus::Error;
    }
  }
}

MbxStatus DataMailbox::receive(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms) {
  got = 0;
  ssize_t rc = 0;
  const MbxStatus s = wait_and_take(
      [&](int flags) { return ::recv(rx_, buf, capacity, MSG_TRUNC | flags); }, timeout_ms, rc);
  if (s != MbxStatus::Ok) return s;
  const auto whole = static_cast<std::size_t>(rc);
  got = whole < capacity ? whole : capacity;
  return whole > capacity ? MbxStatus::TooLarge : MbxStatus::Ok;
}

MbxStatus DataMailbox::receive_pieces(Piece* pieces, std::size_t max, std::size_t& count, int timeout_ms) {
  count = 0;
  if (max > kPiecesAtOnce) max = kPiecesAtOnce;
  if (max == 0) return MbxStatus::Ok;
  mmsghdr msgs[kPiecesAtOnce];
  iovec iov[kPiecesAtOnce];
  for (std::size_t i = 0; i < max; ++i) {
    iov[i].iov_base = pieces[i].bytes;
    iov[i].iov_len = kMaxPiece;
    msgs[i] = mmsghdr{};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  ssize_t rc = 0;
  // MSG_WAITFORONE: only the first piece is waited for.
  const MbxStatus s = wait_and_take(
      [&](int flags) -> ssize_t {
        return ::recvmmsg(rx_, msgs, static_cast<unsigned>(max), MSG_TRUNC | MSG_WAITFORONE | flags, nullptr);
      },
      timeout_ms, rc);
  if (s != MbxStatus::Ok) return s;
  count = static_cast<std::size_t>(rc);
  for (std::size_t i = 0; i < count; ++i) pieces[i].size = msgs[i].msg_len;
  return MbxStatus::Ok;
}

}  // namespace tavix::rtk
