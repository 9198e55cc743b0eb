/*
 * Turns system calls on a serial descriptor into results that separate a closed port, a lost one
 * and a passing error. Reads and writes try the transfer first and wait in poll when the
 * descriptor would block, against a deadline fixed at the start of the call. Errors go through
 * fail(), which closes the file when the port is gone, so later calls answer NotOpen. Control-line
 * changes can fall back to a process-wide sink, and a separate lookup maps a Com number to a
 * device path.
 */
#include "platform/devices/serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <chrono>
#include <cstdint>
#include <utility>

namespace tavix::devices {

namespace {

using Clock = std::chrono::steady_clock;

ControlLineSink& line_sink() {
  static ControlLineSink sink;
  return sink;
}

// Stops at zero because poll takes a negative time-out as waiting without end.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the events; false on a time-out. A hang-up or error counts as
// ready so that the next read or write reports it.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

// Errors after which the port is gone: the device was unplugged, hung up or
// no longer lets this program in.
bool port_gone(int error) {
  switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EACCES:
    case EPERM:
    case EPIPE:
      return true;
    default:
      return false;
  }
}

}  // namespace

void set_control_line_sink(ControlLineSink sink) { line_sink() = std::move(sink); }

bool SerialPort::open(const std::string& path, std::string& error) { return file_.open(path, error); }

// EBADF and the port_gone() errors close the file here; other codes, ETIMEDOUT among them, leave
// the port open for another try.
SerialResult SerialPort::fail(int error) {
  SerialResult r;
  r.code = error;
  if (error == EBADF) {
    r.status = SerialStatus::NotOpen;
    file_.close();
  } else if (port_gone(error)) {
    r.status = SerialStatus::Lost;
    file_.close();
  } else {
    r.status = SerialStatus::Failed;
  }
  return r;
}

SerialResult SerialPort::write(const void* data, std::size_t n, int timeout_ms) {
  if (!is_open()) return SerialResult{SerialStatus::NotOpen, 0, EBADF};
  const int fd = file_.fd();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto* p = static_cast<const std::uint8_t*>(data);
  SerialResult r;
  while (r.count < n) {
    const ssize_t rc = ::write(fd, p + r.count, n - r.count);
    if (rc > 0) {
      r.count += static_cast<std::size_t>(rc);
      continue;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // fail() returns a fresh result with a count of zero, so the bytes already sent are saved
      // and put back: after 3 of 5 bytes the caller still sees 3.
      const std::size_t written = r.count;
      r = fail(errno);
      r.count = written;
      return r;
    }
    if (!wait_for(fd, POLLOUT, left_ms(deadline))) {
      // The port took nothing more within the time: a write time-out.
      const std::size_t written = r.count;
      r = fail(ETIMEDOUT);
      r.count = written;
      return r;
    }
  }
  return r;
}

SerialResult SerialPort::read(void* buf, std::size_t n, int timeout_ms) {
  if (!is_open()) return SerialResult{SerialStatus::NotOpen, 0, EBADF};
  SerialResult r;
  if (n == 0) return r;
  const int fd = file_.fd();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const ssize_t rc = ::read(fd, buf, n);
    if (rc > 0) {
      r.count = static_cast<std::size_t>(rc);
      return r;
    }
    // A raw terminal never ends its data: end of file means it hung up.
    if (rc == 0) return fail(EIO);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno);
    const int left = left_ms(deadline);
    // With a time-out of 0 an idle port is read once and gives Ok with a count of 0, without a
    // call to poll.
    if (left == 0 || !wait_for(fd, POLLIN, left)) return r;  // nothing came
  }
}

SerialResult SerialPort::set_control_lines(bool rts, bool dtr) {
  if (!is_open()) return SerialResult{SerialStatus::NotOpen, 0, EBADF};
  const int fd = file_.fd();
  int set = 0;
  int clear = 0;
  (rts ? set : clear) |= TIOCM_RTS;
  (dtr ? set : clear) |= TIOCM_DTR;
  int failed = 0;
  // TIOCMBIS and TIOCMBIC change just the bits they are given, so the other modem lines keep their
  // state. For rts true and dtr false, set holds TIOCM_RTS and clear holds TIOCM_DTR.
  if (set != 0 && ::ioctl(fd, TIOCMBIS, &set) != 0) failed = errno;
  if (failed == 0 && clear != 0 && ::ioctl(fd, TIOCMBIC, &clear) != 0) failed = errno;
  if (failed == 0) return SerialResult{};
  if ((failed == ENOTTY || failed == EINVAL) && line_sink()) {
    line_sink()(fd, rts, dtr);
    return SerialResult{};
  }
  return fail(failed);
}

std::string com_port_path(int n) {
  if (n < 1) return {};
  const int port = n - 1;
  if (const char* text = std::getenv("TAVIX_SERIAL_PORTS"); text != nullptr) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
      const auto eq = item.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 >= item.size()) continue;
      char* end = nullptr;
      const long key = std::strtol(item.c_str(), &end, 10);
      // Com 3 looks for key 2, so "2=/dev/ttyUSB0" matches, while "2x=/dev/a" does not because the
      // number must end right at the equals sign.
      if (end == item.c_str() + eq && key == port) return item.substr(eq + 1);
    }
  }
  return "/dev/ttyS" + std::to_string(port);
}

}  // namespace tavix::devices
