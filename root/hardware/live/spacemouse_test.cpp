// The SpaceMouse's packets: values, modes, the checksum, and the reader's
// passes over a scripted port.

#include "root/hardware/live/spacemouse.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "root/core/state/controller_log.h"

namespace tavix::hw {
namespace {

// The 15 bytes after 'd' for six raw 12-bit readings (Y, Z, X, T, P, R order
// on the wire), each 6-bit byte sent with bit 6 set as the device codes it
// (so no value byte is ever a CR).
std::vector<std::uint8_t> packet(std::array<int, 6> raw, int checksum_error = 0) {
  std::vector<std::uint8_t> b;
  int sum = 0;
  for (int v : raw) {
    const int hi = (v >> 6) & 0x3F, lo = v & 0x3F;
    sum += hi + lo;
    b.push_back(static_cast<std::uint8_t>(0x40 | hi));
    b.push_back(static_cast<std::uint8_t>(0x40 | lo));
  }
  sum = (sum + checksum_error) & 0xFFF;
  b.push_back(static_cast<std::uint8_t>(0x40 | (sum >> 6)));
  b.push_back(static_cast<std::uint8_t>(0x40 | (sum & 0x3F)));
  b.push_back('\r');
  return b;
}

TEST(SpaceMouseDecode, ValuesByModeAndTheChecksum) {
  // Y 2048-2448 = -1 (centre minus), Z +1, X 2048-1648 = +1, T +2, P -2, R +0.5.
  const auto b = packet({2448, 2448, 1648, 2848, 1248, 2248});
  struct Case {
    int mode;
    SpaceMouseValues want;
  };
  const Case cases[] = {
      {1, {1.0f, -1.0f, 1.0f, -2.0f, 2.0f, 0.5f}},
      {2, {1.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f}},     // Y, Z, T, P negated
      {3, {1.0f, -1.0f, 1.0f, -4.0f, 4.0f, 0.25f}},    // squared, sign kept
      {4, {1.0f, 1.0f, -1.0f, 4.0f, -4.0f, 0.25f}},    // squared, Y, Z, T, P negated
  };
  for (const Case& c : cases) {
    SpaceMouseValues v;
    ASSERT_TRUE(decode_spacemouse(b.data(), c.mode, v)) << c.mode;
    EXPECT_EQ(v, c.want) << "mode " << c.mode;
  }
  SpaceMouseValues v{1, 1, 1, 1, 1, 1};
  EXPECT_FALSE(decode_spacemouse(packet({2448, 2448, 1648, 2848, 1248, 2248}, 1).data(), 4, v));
  EXPECT_EQ(v, SpaceMouseValues{});
  auto no_cr = b;
  no_cr[14] = 0x41;
  EXPECT_FALSE(decode_spacemouse(no_cr.data(), 4, v));
}

struct ScriptedPort final : SpaceMousePort {
  std::deque<std::uint8_t> in;
  std::string written;
  bool open() override { return true; }
  int read(std::uint8_t* data, int n) override {
    int k = 0;
    while (k < n && !in.empty()) {
      data[k++] = in.front();
      in.pop_front();
    }
    return k;
  }
  int write(const std::uint8_t* data, int n) override {
    written.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    return n;
  }
  void flush() override { in.clear(); }
};

TEST(SpaceMouseComms, InitialisesThenReadsPacketsAndZeroesWhenTheDeviceFallsSilent) {
  root::msgring().reset();
  rtk::VirtualClock clock;
  SpaceMouseComms sm;
  ScriptedPort port;
  sm.pass(port, clock, 4, 1);
  EXPECT_EQ(port.written, "b<\rc33\r");
  port.in.push_back('d');
  for (std::uint8_t c : packet({2448, 2448, 1648, 2848, 1248, 2248})) port.in.push_back(c);
  sm.pass(port, clock, 4, 1);
  EXPECT_EQ(sm.values().p, 4.0f);
  for (int i = 0; i < 5; ++i) sm.pass(port, clock, 4, 1);
  EXPECT_EQ(sm.values().p, 4.0f) << "five empty reads keep the values";
  sm.pass(port, clock, 4, 1);
  EXPECT_EQ(sm.values(), SpaceMouseValues{}) << "the sixth zeroes them";

  // The zero request.
  for (char c : std::string("z000")) port.in.push_back(static_cast<std::uint8_t>(c));
  sm.pass(port, clock, 4, 1);
  EXPECT_TRUE(sm.take_zero_request());
  EXPECT_FALSE(sm.take_zero_request());
}

}  // namespace
}  // namespace tavix::hw
