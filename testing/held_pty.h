#pragma once
// A pseudo-terminal a test holds by its master side while the code under
// test opens the slave as one of its ports. While the master is held, a port
// nobody answers stays open and silent, as a device that died does.

#include <termios.h>

#include <chrono>
#include <string>

namespace tavix::testing {

struct HeldPty {
  HeldPty();
  ~HeldPty();
  HeldPty(const HeldPty&) = delete;
  HeldPty& operator=(const HeldPty&) = delete;

  // Reads what came until `want` is among it or `limit` passed.
  std::string read_until(const std::string& want, std::chrono::milliseconds limit);
  // The line settings as the port left them.
  termios line() const;

  int master = -1;
  std::string slave;  // empty when no pseudo-terminal could be had
};

}  // namespace tavix::testing
