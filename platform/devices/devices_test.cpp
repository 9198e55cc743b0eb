#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/devices/device_file.h"
#include "platform/devices/ftdi.h"
#include "testing/temp_dir.h"

namespace tavix::devices {
namespace {

// A pseudo-terminal stands in for the controller box's serial device.
TEST(DeviceFile, PseudoTerminalExchangeTimeoutAndReset) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);

  DeviceFile dev;
  std::string error;
  ASSERT_TRUE(dev.open(slave, error)) << error;
  dev.set_timeout_ms(2000);
  EXPECT_EQ(dev.write("\x03\x00\x5E", 3), 3u);
  char in[3] = {};
  ASSERT_EQ(::read(master, in, 3), 3);
  EXPECT_EQ(in[2], 0x5E);

  ASSERT_EQ(::write(master, "\x01\x00\xFF", 3), 3);
  unsigned char out[3] = {};
  EXPECT_EQ(dev.read(out, 3), 3u);
  EXPECT_EQ(out[2], 0xFF);  // raw mode: the byte passes unchanged

  dev.set_timeout_ms(20);
  EXPECT_EQ(dev.read(out, 1), 0u);  // nothing came
  EXPECT_TRUE(dev.reset());

  // Opened for this program alone.
  DeviceFile second;
  EXPECT_FALSE(second.open(slave, error));
  ::close(master);
}

TEST(DeviceFile, OnlyAnExistingNameOpens) {
  testing::TempDir dir;
  DeviceFile dev;
  std::string error;
  EXPECT_FALSE(dev.open(dir.file("LPT1").string(), error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir.file("LPT1")));
  // A named pipe opens, but is no serial line to reset.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  ASSERT_TRUE(dev.open(dir.file("pipe").string(), error)) << error;
  EXPECT_FALSE(dev.reset());
}

// This machine has no FT232 device: the listing says so and opening fails,
// with a status and a text, not a crash.
TEST(Ftdi, AbsentDevicesAnswerWithAStatus) {
  std::vector<std::string> serials;
  const FtStatus s = ftdi_bus().list(serials);
  if (s == FtStatus::Ok) GTEST_SKIP() << "FT232 devices are attached";
  EXPECT_TRUE(serials.empty());
  FtStatus open_status = FtStatus::Ok;
  EXPECT_EQ(ftdi_bus().open("NOSUCH01", open_status), nullptr);
  EXPECT_EQ(open_status, FtStatus::DeviceNotOpened);
  EXPECT_FALSE(ft_status_text(s).empty());
}

}  // namespace
}  // namespace tavix::devices
