/*
 * Reads and changes the line settings of an open descriptor with the kernel's termios2 calls, and
 * tests or names serial ports by path. set_serial_line reads the present state, changes the fields
 * it needs and writes the whole back, so other settings survive. The readers report failure
 * through their return value, and the path lookup prefers an entry from the environment to the
 * default name.
 */
#include "platform/devices/serial_line.h"

// The kernel's own terminal structures: the arbitrary-rate form is not in
// the C library's <termios.h>, which cannot be included beside them.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace tavix::devices {

bool set_serial_line(int fd, int baud, std::string& error) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // BOTHER is itself one value of the CBAUD field, so the old rate has to be cleared first; it
  // makes the driver take the rate from c_ispeed and c_ospeed as a plain number.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CSIZE | CSTOPB | PARENB);
  t.c_cflag |= BOTHER | CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  if (ioctl(fd, TCSETS2, &t) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

int serial_line_baud(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int>(t.c_ospeed);
}

std::string serial_line_framing(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return "";
  int bits = 8;
  switch (t.c_cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: break;
  }
  // Seven bits with PARENB, PARODD and CSTOPB set read as "7O2".
  const char parity = (t.c_cflag & PARENB) == 0 ? 'N' : ((t.c_cflag & PARODD) != 0 ? 'O' : 'E');
  return std::to_string(bits) + parity + ((t.c_cflag & CSTOPB) != 0 ? "2" : "1");
}

bool set_exclusive(int fd) { return ioctl(fd, TIOCEXCL) == 0; }

bool is_exclusive(int fd) {
  int on = 0;
  return ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

int probe_serial_port(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  // The terminal's exclusive mode alone lets a privileged opener through:
  // the lock every program of the system takes is the test that holds.
  int result = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) result = errno == EWOULDBLOCK ? EBUSY : errno;
  ::close(fd);
  return result;
}

std::string serial_port_path(int n) {
  if (const char* text = std::getenv("TAVIX_SERIAL_PORTS"); text != nullptr) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
      const auto eq = item.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 >= item.size()) continue;
      char* end = nullptr;
      const long k = std::strtol(item.c_str(), &end, 10);
      // The number must end right at the equals sign, so "1x=/dev/a" is passed over; the first
      // entry that matches wins.
      if (end == item.c_str() + eq && k == n) return item.substr(eq + 1);
    }
  }
  return "/dev/ttyS" + std::to_string(n);
}

}  // namespace tavix::devices
