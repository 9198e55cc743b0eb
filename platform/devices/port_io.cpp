/*
 * Reaches x86 ports through a range that open() obtains from the kernel and records, with inw and
 * outw testing each port against that record before the processor instruction runs.
 */
#include "platform/devices/port_io.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TAVIX_HAS_PORT_IO 1
#endif

namespace tavix::devices {

bool HostPortIo::open(std::uint16_t base, std::uint16_t count, std::string& error) {
#ifdef TAVIX_HAS_PORT_IO
  if (::ioperm(base, count, 1) != 0) {
    error = std::string("ioperm: ") + std::strerror(errno);
    return false;
  }
  open_ = true;
  base_ = base;
  count_ = count;
  return true;
#else
  (void)base;
  (void)count;
  error = "ioperm: no port I/O on this processor";
  return false;
#endif
}

std::uint16_t HostPortIo::inw(std::uint16_t port) {
#ifdef TAVIX_HAS_PORT_IO
  if (open_ && port >= base_ && port < base_ + count_) return ::inw(port);
#else
  (void)port;
#endif
  return 0xFFFF;
}

void HostPortIo::outw(std::uint16_t port, std::uint16_t value) {
#ifdef TAVIX_HAS_PORT_IO
  // The C library's outw takes the value first and the port second, the reverse of this method.
  if (open_ && port >= base_ && port < base_ + count_) ::outw(value, port);
#else
  (void)port;
  (void)value;
#endif
}

}  // namespace tavix::devices
