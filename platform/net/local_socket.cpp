/*
 * Connects and listens on stream sockets named by a file path. Both sides build their address with
 * address_of, and open() also uses local_connect to learn whether an existing socket file still
 * has a listener. A listener holds its path only once it is listening, and close() uses that path
 * to remove the file.
 */
#include "platform/net/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavix::net {

namespace {

bool address_of(const std::string& path, sockaddr_un& a, std::string& error) {
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  // The size must stay below the array's, because the copy below includes the terminating zero.
  if (path.empty() || path.size() >= sizeof a.sun_path) {
    error = "socket path \"" + path + "\" is empty or too long";
    return false;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

TcpStream local_connect(const std::string& path, std::string& error) {
  sockaddr_un a{};
  if (!address_of(path, a, error)) return {};
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = sys_error_text("socket", errno);
    return {};
  }
  int rc = 0;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error = sys_error_text("connect", errno);
    return {};
  }
  return TcpStream(std::move(fd));
}

LocalListener& LocalListener::operator=(LocalListener&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::move(o.fd_);
    path_ = std::move(o.path_);
    // close() unlinks only when it has a path, so the emptied object cannot remove the file that
    // now belongs to this one.
    o.path_.clear();
  }
  return *this;
}

LocalListener LocalListener::open(const std::string& path, std::string& error) {
  LocalListener l;
  sockaddr_un a{};
  if (!address_of(path, a, error)) return l;
  // A socket file nobody answers on is left from a listener that has gone.
  struct stat st {};
  // lstat judges a symbolic link itself, so a link is refused even if it points to a socket.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "\"" + path + "\" exists and is not a socket";
      return l;
    }
    std::string ignored;
    // The probe is a real connection, closed at once; a live listener may see it in its next
    // accept.
    if (local_connect(path, ignored).is_open()) {
      error = "\"" + path + "\" is in use";
      return l;
    }
    (void)::unlink(path.c_str());
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = sys_error_text("socket", errno);
    return l;
  }
  // The mask makes the socket file private from its creation. It applies to the whole process, so
  // it is restored right after bind, whose errno is saved first.
  const mode_t old = ::umask(077);
  const int rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  const int bind_errno = errno;
  ::umask(old);
  if (rc != 0) {
    error = sys_error_text("bind", bind_errno);
    return l;
  }
  if (::listen(fd.get(), 4) != 0) {
    // `l` has no path yet, so its destructor would leave the file behind; it is removed here.
    error = sys_error_text("listen", errno);
    (void)::unlink(path.c_str());
    return l;
  }
  l.fd_ = std::move(fd);
  l.path_ = path;
  return l;
}

TcpStream LocalListener::accept(int timeout_ms, std::string& error) {
  if (!fd_.valid()) {
    error = "accept: not listening";
    return {};
  }
  pollfd p{fd_.get(), POLLIN, 0};
  int rc = 0;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) {
    // Zero from poll means the time ran out, and errno has meaning only for a negative result.
    error = rc == 0 ? std::string("accept: timed out") : sys_error_text("poll", errno);
    return {};
  }
  Fd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!conn.valid()) {
    error = sys_error_text("accept", errno);
    return {};
  }
  return TcpStream(std::move(conn));
}

void LocalListener::close() {
  // Clearing the path afterwards makes a second call, such as the destructor's, leave the file
  // system alone.
  if (fd_.valid() && !path_.empty()) (void)::unlink(path_.c_str());
  fd_.reset();
  path_.clear();
}

}  // namespace tavix::net
