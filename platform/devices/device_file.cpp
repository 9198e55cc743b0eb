#include "platform/devices/device_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavix::devices {

namespace {

using Clock = std::chrono::steady_clock;

int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool wait(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return (p.revents & (events | POLLHUP)) != 0;
    if (rc == 0 || errno != EINTR) return false;
  }
}

}  // namespace

DeviceFile::~DeviceFile() { close(); }

DeviceFile::DeviceFile(DeviceFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), timeout_ms_(o.timeout_ms_) {}

DeviceFile& DeviceFile::operator=(DeviceFile&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    timeout_ms_ = o.timeout_ms_;
  }
  return *this;
}

bool DeviceFile::open(const std::string& path, std::string& error) {
  close();
  // No O_CREAT: only a device or pipe that exists is opened.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = "open " + path + ": in use by another program";
    ::close(fd);
    return false;
  }
  if (::isatty(fd)) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
      ::cfmakeraw(&t);
      (void)::tcsetattr(fd, TCSANOW, &t);
    }
  }
  fd_ = fd;
  return true;
}

void DeviceFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::size_t DeviceFile::write(const void* data, std::size_t n) {
  if (fd_ < 0) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t rc = ::write(fd_, p + done, n - done);
    if (rc > 0) {
      done += static_cast<std::size_t>(rc);
      continue;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(fd_, POLLOUT, left_ms(deadline))) continue;
    break;
  }
  return done;
}

std::size_t DeviceFile::read(void* buf, std::size_t n) {
  if (fd_ < 0) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t rc = ::read(fd_, p + done, n - done);
    if (rc > 0) {
      done += static_cast<std::size_t>(rc);
      continue;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(fd_, POLLIN, left_ms(deadline))) continue;
    break;  // time-out, end of file or error
  }
  return done;
}

bool DeviceFile::reset() {
  if (fd_ < 0 || !::isatty(fd_)) return false;
  return ::tcflush(fd_, TCIOFLUSH) == 0;
}

}  // namespace tavix::devices
