#pragma once
// What the VTR tests share: frames with their checksum, a recorder's port
// played from a script, and the log's lines as the VTR code wrote them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "root/core/state/controller_log.h"
#include "root/hardware/devices/vtr_control.h"

namespace tavix::hw::vtr_script {

using Bytes = std::vector<std::uint8_t>;

// A frame with its checksum appended.
inline Bytes framed(Bytes b) {
  unsigned sum = 0;
  for (std::uint8_t c : b) sum += c;
  b.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  return b;
}
inline const Bytes kAck = framed({0x10, 0x01});

// The slot's port as a script: what was written; each write brings the
// next scripted answer onto the input, as a recorder answers a command.
struct ScriptedPort final : VtrPort {
  bool is_open = true;
  std::vector<Bytes> writes;
  std::deque<Bytes> answers;
  std::deque<std::uint8_t> input;
  int consumed = 0;
  int flushes = 0;
  int longest_wait_ms = 0;  // the longest a read was let wait
  bool open(int) override { return is_open; }
  int write(int, const std::uint8_t* data, int n) override {
    writes.emplace_back(data, data + n);
    if (!answers.empty()) {
      input.insert(input.end(), answers.front().begin(), answers.front().end());
      answers.pop_front();
    }
    return n;
  }
  int read(int, std::uint8_t* data, int n, int wait_ms) override {
    longest_wait_ms = std::max(longest_wait_ms, wait_ms);
    int k = 0;
    while (k < n && !input.empty()) {
      data[k++] = input.front();
      input.pop_front();
    }
    consumed += k;
    return k;
  }
  void flush(int) override {
    ++flushes;
    input.clear();
  }
  void reply(const Bytes& b) { answers.push_back(b); }
};

inline bool logged(const std::string& text) {
  char line[256];
  bool found = false;
  while (root::msgring_get(line, sizeof line) > 0) {
    if (std::string(line).find(text) != std::string::npos) found = true;
  }
  return found;
}

class VtrControlTest : public ::testing::Test {
 protected:
  void SetUp() override { root::msgring().reset(); }
  void TearDown() override { root::msgring().reset(); }
  ScriptedPort port;
  VtrControl vtr{port};
};

}  // namespace tavix::hw::vtr_script
