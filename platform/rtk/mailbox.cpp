#include "platform/rtk/mailbox.h"

#include <poll.h>
#include <sys/socket.h>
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

// A sending socket connected to the receiving socket's address, so that poll()
// reports when the receiver's queue has room again.
int connect_sender(const sockaddr_un& addr, socklen_t len, std::string& error) {
  const int tx = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (tx < 0) {
    error = errno_text("socket", errno);
    return -1;
  }
  if (::connect(tx, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    error = errno_text("connect", errno);
    ::close(tx);
    return -1;
  }
  return tx;
}

// Every receive says MSG_DONTWAIT and waits in poll() on the socket and the
// process's stop event together: a receiver sleeps until a piece, its
// deadline or the stop comes, and never wakes for nothing in between (an
// idle controller costs no CPU). The socket is shared with other processes
// as it is.
int new_receiver(std::string& error) {
  const int rx = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (rx < 0) error = errno_text("socket", errno);
  return rx;
}

}  // namespace

DataMailbox::DataMailbox(int rx, int tx, std::string path, bool owner, Clock* clock)
    : rx_(rx), tx_(tx), path_(std::move(path)), owner_(owner), clock_(clock) {}

DataMailbox::~DataMailbox() {
  if (tx_ >= 0) ::close(tx_);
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
  const int tx = connect_sender(addr, len, error);
  if (tx < 0) {
    ::close(rx);
    return nullptr;
  }
  return std::unique_ptr<DataMailbox>(new DataMailbox(rx, tx, {}, false, clock ? clock : &system_clock()));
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
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    ::close(rx_fd);
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int tx = connect_sender(addr, sizeof addr, error);
  if (tx < 0) {
    ::close(rx_fd);
    return nullptr;
  }
  return std::unique_ptr<DataMailbox>(new DataMailbox(rx_fd, tx, path, false, clock ? clock : &system_clock()));
}

MbxStatus DataMailbox::send(const void* data, std::size_t n, int timeout_ms) {
  if (n > kMaxPiece) return MbxStatus::TooLarge;
  const KernelTime deadline = deadline_after_ms(*clock_, timeout_ms);
  for (;;) {
    const ssize_t rc = ::send(tx_, data, n, MSG_NOSIGNAL);
    if (rc == static_cast<ssize_t>(n)) return MbxStatus::Ok;
    if (rc >= 0) return MbxStatus::Error;  // a datagram goes whole or not at all
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED || errno == ENOTCONN || errno == EPIPE) return MbxStatus::Closed;
    if (errno != EAGAIN) return MbxStatus::Error;
    switch (clock_->wait_fd(tx_, POLLOUT, deadline)) {
      case WaitResult::Ready: break;
      case WaitResult::Timeout: return MbxStatus::Timeout;
      case WaitResult::Stopped: return MbxStatus::Stopped;
      case WaitResult::Error: return MbxStatus::Error;
    }
  }
}

MbxStatus DataMailbox::receive(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms) {
  got = 0;
  const KernelTime deadline = deadline_after_ms(*clock_, timeout_ms);
  for (;;) {
    const ssize_t rc = ::recv(rx_, buf, capacity, MSG_TRUNC | MSG_DONTWAIT);
    if (rc >= 0) {
      const auto whole = static_cast<std::size_t>(rc);
      got = whole < capacity ? whole : capacity;
      return whole > capacity ? MbxStatus::TooLarge : MbxStatus::Ok;
    }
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

}  // namespace tavix::rtk
