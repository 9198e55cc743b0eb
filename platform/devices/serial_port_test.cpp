/*
 * Drives the serial port over a pseudo-terminal pair, with the fixture holding the port at one end
 * and the test playing the device at the other. The tests cover the data path, the control-line
 * fallback and an unplugged port. A fresh pair for each test keeps a closed port from reaching the
 * next.
 */
#include "platform/devices/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "testing/pty_pair.h"
#include "testing/temp_dir.h"

namespace tavix::devices {
namespace {

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.ok()) << pair_.error();
    std::string error;
    ASSERT_TRUE(port_.open(pair_.port_path(), error)) << error;
    ASSERT_TRUE(device_.ok());
  }
  // The sink is shared by the whole process and one test's sink refers to a local vector, so it
  // must not stay installed after that test.
  void TearDown() override { set_control_line_sink(nullptr); }

  // Order matters: the pair is built in this folder, and the device from the pair.
  tavix::testing::TempDir dir_;
  tavix::testing::PtyPair pair_{dir_.path().string()};
  tavix::testing::PtyDevice device_{pair_.device_path()};
  SerialPort port_;
};

TEST_F(SerialPortTest, BytesPassBothWaysAndASilentDeviceIsNoFailure) {
  const SerialResult w = port_.write("S 1\r\n", 5);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.count, 5u);
  EXPECT_EQ(device_.read(5, 5000), "S 1\r\n");

  // The explicit length keeps the zero byte, which a plain string literal would end at.
  ASSERT_TRUE(device_.write(std::string("\x80\x00", 2)));
  std::uint8_t got[4] = {};
  std::size_t total = 0;
  while (total < 2) {
    const SerialResult r = port_.read(got + total, 2 - total, 5000);
    ASSERT_TRUE(r.ok());
    ASSERT_GT(r.count, 0u);
    total += r.count;
  }
  EXPECT_EQ(got[0], 0x80);
  EXPECT_EQ(got[1], 0x00);

  const SerialResult none = port_.read(got, 1, 0);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.count, 0u);
}

TEST_F(SerialPortTest, APortWithoutControlLinesFailsUnlessASinkTakesThem) {
  const SerialResult r = port_.set_control_lines(true, false);
  EXPECT_EQ(r.status, SerialStatus::Failed);
  EXPECT_EQ(r.code, ENOTTY);
  EXPECT_TRUE(port_.is_open());

  std::vector<std::pair<bool, bool>> lines;
  set_control_line_sink([&](int, bool rts, bool dtr) { lines.emplace_back(rts, dtr); });
  EXPECT_TRUE(port_.set_control_lines(true, false).ok());
  EXPECT_TRUE(port_.set_control_lines(false, true).ok());
  EXPECT_EQ(lines, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
}

TEST_F(SerialPortTest, AnUnpluggedPortIsReportedLostAndClosed) {
  device_.close();
  pair_.stop();
  std::uint8_t b = 'C';
  SerialResult r = port_.write(&b, 1);
  if (r.ok()) r = port_.read(&b, 1, 1000);  // the hang-up may show on the read first
  EXPECT_EQ(r.status, SerialStatus::Lost);
  EXPECT_FALSE(port_.is_open());
  EXPECT_EQ(port_.write(&b, 1).status, SerialStatus::NotOpen);
  EXPECT_EQ(port_.read(&b, 1, 0).status, SerialStatus::NotOpen);
}

}  // namespace
}  // namespace tavix::devices
