/*
 * Checks the frame builder and scanner on plain byte vectors, then the serial device against a
 * pseudo-terminal with a DmxPeer on its master end in the widget's place. The device opens the
 * slave name, and the tests judge it by the frames, packets and junk count the peer reports.
 */
#include "platform/devices/dmx_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "testing/dmx_peer.h"
#include "testing/held_pty.h"

namespace tavix::devices {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The largest frame has 513 data bytes, 0x0201, so its length bytes are 0x01 and then 0x02.
TEST(DmxFraming, FramesAndScansBackToBackWithJunkAndPartialReads) {
  const Bytes a = dmx_frame(kDmxLabelSendLevels, Bytes{0, 10, 20});
  EXPECT_EQ(a, (Bytes{0x7E, 6, 3, 0, 0, 10, 20, 0xE7}));
  Bytes big(kDmxMaxData, 7);
  const Bytes b = dmx_frame(kDmxLabelSendLevels, big);
  ASSERT_EQ(b.size(), 518u) << "a whole universe is one 518-byte frame";
  EXPECT_EQ(b[2], 0x01);
  EXPECT_EQ(b[3], 0x02);

  Bytes stream = {0x11, 0x22};
  stream.insert(stream.end(), a.begin(), a.end());
  stream.insert(stream.end(), b.begin(), b.end());
  std::vector<std::uint8_t> labels;
  std::size_t junk = 0;
  // Fed one byte at a time: every prefix is "need more" until a frame is whole.
  Bytes got;
  for (std::uint8_t byte : stream) {
    got.push_back(byte);
    // Scan again after each result, as a real reader must, until the scanner asks for more. The
    // two leading junk bytes are dropped as they arrive, one at a time.
    for (;;) {
      const DmxScanResult r = dmx_scan(got);
      if (r.kind == DmxScan::NeedMore) break;
      if (r.kind == DmxScan::Drop) junk += r.used;
      if (r.kind == DmxScan::Got) labels.push_back(r.label);
      got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(r.used));
    }
  }
  EXPECT_EQ(labels, (std::vector<std::uint8_t>{6, 6}));
  EXPECT_EQ(junk, 2u);
  EXPECT_TRUE(got.empty());
  // A length past one universe and a wrong end byte are dropped a byte at a time.
  EXPECT_EQ(dmx_scan(Bytes{0x7E, 6, 0xFF, 0xFF}).kind, DmxScan::Drop);
  // The length 1 puts the end byte at index 5, where 0x00 stands instead of 0xE7.
  EXPECT_EQ(dmx_scan(Bytes{0x7E, 6, 1, 0, 9, 0x00}).kind, DmxScan::Drop);
}

TEST(DmxSerialDevice, StartsOnTheWidgetsReplyAndSendsOnePacketAFlush) {
  testing::HeldPty pty;
  ASSERT_FALSE(pty.slave.empty());
  // The peer works on a duplicate descriptor, apart from the one the pty object holds.
  testing::DmxPeer widget(::dup(pty.master));
  DmxSerialDevice dev(pty.slave);
  std::string error;
  ASSERT_TRUE(dev.start(error)) << error;
  dev.set(1, 200);
  dev.set(3, 17);
  dev.set(0, 99);     // not a channel
  dev.set(2, 256);    // not a level
  dev.flush();
  dev.flush();        // nothing new: nothing sent
  // Two frames are expected: the parameter request from the start, then the levels. Only the
  // second counts as a packet.
  ASSERT_TRUE(widget.wait_for([](const auto& f) { return f.size() >= 2; }, 10s));
  auto packets = widget.packets();
  ASSERT_EQ(packets.size(), 1u);
  Bytes want(1 + kDmxMinLevels, 0);
  // Index 0 is the start code, so channel numbers index the packet directly.
  want[1] = 200;
  want[3] = 17;
  EXPECT_EQ(packets[0], want) << "start code 0, then at least 24 levels";
  EXPECT_EQ(widget.frames()[0].label, kDmxLabelParameters);

  // A clear: the count at 512, every level 0, the count at 0.
  dev.set_channel_count(512);
  // Setting a level marks the table dirty even when the value is unchanged or 0, so this clear is
  // sent. The count going back to 0 flushes it first, still at 512 channels, which gives 513
  // bytes.
  for (int c = 1; c <= 512; ++c) dev.set(c, 0);
  dev.set_channel_count(0);
  ASSERT_TRUE(widget.wait_for([](const auto& f) { return f.size() >= 3; }, 10s));
  packets = widget.packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1], Bytes(513, 0));
  dev.stop();
  EXPECT_EQ(widget.junk(), 0u);
}

TEST(DmxSerialDevice, NoPortOrASilentPortIsNoInterface) {
  std::string error;
  DmxSerialDevice unset("");
  EXPECT_FALSE(unset.start(error));
  DmxSerialDevice missing("/nonexistent/ttyUSB9");
  EXPECT_FALSE(missing.start(error));
  testing::HeldPty pty;
  ASSERT_FALSE(pty.slave.empty());
  // This peer is made with false and gives no reply, so the start has to run into its own time
  // limit.
  testing::DmxPeer silent(::dup(pty.master), false);
  DmxSerialDevice dev(pty.slave);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(dev.start(error));
  // The message names the port that was tried.
  EXPECT_NE(error.find(pty.slave), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "the wait is bounded";
  dev.set(1, 5);
  dev.flush();  // a device that never started sends nothing
  EXPECT_TRUE(silent.packets().empty());
}

}  // namespace
}  // namespace tavix::devices
