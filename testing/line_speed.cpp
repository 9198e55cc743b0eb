/*
 * Asks for termios2 because its c_ospeed holds the rate as a number.
 */
#include "testing/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tavix::testing {

int line_speed(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int>(t.c_ospeed);
}

}  // namespace tavix::testing
