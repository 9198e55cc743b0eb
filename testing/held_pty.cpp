/*
 * Opens the master, publishes the slave's path and collects what the other side writes.
 */
#include "testing/held_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace tavix::testing {

HeldPty::HeldPty() {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // On failure `slave` stays empty, and the destructor still closes a master that was opened.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
  slave = ::ptsname(master);
}

HeldPty::~HeldPty() {
  if (master >= 0) ::close(master);
}

std::string HeldPty::read_until(const std::string& want, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    // Short waits let the loop look at the deadline again when nothing arrives.
    if (::poll(&p, 1, 50) != 1) continue;
    char buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

termios HeldPty::line() const {
  // Zeroed, so a failed query returns all zeros.
  termios t{};
  (void)::tcgetattr(master, &t);
  return t;
}

}  // namespace tavix::testing
