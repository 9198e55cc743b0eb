#pragma once
// A device in memory whose whole answer is there at once, for tests and
// benchmarks of the archiver link that need no pseudo-terminal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "operator/exchange/archiver/qrd_port.h"

namespace tavix::exchange::archiver {

struct FedPort final : QrdPort {
  std::vector<std::uint8_t> input;
  std::size_t at = 0;
  bool open(int, const std::string&) override { return true; }
  void close() override {}
  bool is_open() const override { return true; }
  std::size_t write(const std::uint8_t*, std::size_t n) override { return n; }
  bool read_byte(std::uint8_t& b) override {
    if (at >= input.size()) return false;
    b = input[at++];
    return true;
  }
  bool probe(int) override { return false; }
  void pause_ms(int) override {}
  int baud() const override { return 38400; }
};

}  // namespace tavix::exchange::archiver
