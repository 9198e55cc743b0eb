// The built-in core's platform layer: its log file, serial ports on a real
// pseudo-terminal, socket error texts, the request channel on virtual time,
// and its threads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/log_file.h"
#include "platform/rtk/clock.h"
#include "root/builtin/request_channel.h"
#include "root/builtin/root_out.h"
#include "root/builtin/services.h"
#include "root/builtin/threads.h"
#include "testing/temp_dir.h"

namespace tavix::builtin {
namespace {

class RootOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_root_out();
    set_root_out_folder(dir.path().string());
  }
  void TearDown() override {
    set_console_stream({});
    set_root_out_folder("");
    reset_root_out();
  }
  std::string file() const { return tavix::testing::read_file(dir.file(kRootOutName)); }
  tavix::testing::TempDir dir;
};

TEST_F(RootOutTest, TheRunsFirstLineEmptiesTheFileLaterLinesAppendAndClass4StartsAfresh) {
  tavix::testing::write_file(dir.file(kRootOutName), "last run's lines\n");
  win_root_log(0, "one\n");
  win_root_log(0, "two\n");
  EXPECT_EQ(file(), "one\ntwo\n");
  win_root_log(kRootLogRestart, "three\n");
  EXPECT_EQ(file(), "three\n");
  EXPECT_STREQ(win_print_info("R: %d segs\n", 4), "R: 4 segs\n");
  EXPECT_EQ(file(), "three\nR: 4 segs\n");
}

// A second copy of the program writing the same home's log: neither its
// first line nor a class-4 line may empty the file the first copy writes.
TEST_F(RootOutTest, ASecondCopyAddsItsLinesAfterTheFirstCopysAndEmptiesNothing) {
  LogFile first;  // the first copy, writing since it started
  ASSERT_TRUE(first.write(dir.file(kRootOutName).string(), "first copy\n"));
  win_root_log(0, "second copy\n");
  win_root_log(kRootLogRestart, "second copy again\n");
  ASSERT_TRUE(first.write(dir.file(kRootOutName).string(), "first copy still\n"));
  EXPECT_EQ(file(), "first copy\nsecond copy\nsecond copy again\nfirst copy still\n");
  // Once the first copy has ended, the next run starts the file afresh.
  first = LogFile{};
  reset_root_out();
  win_root_log(0, "next run\n");
  EXPECT_EQ(file(), "next run\n");
}

TEST_F(RootOutTest, MessagePrintGoesToTheFileAsItIsAndToTheConsoleAsWholeLines) {
  std::string console;
  set_console_stream([&console](std::string_view s) { console += s; });
  EXPECT_EQ(win_print_message("Z: axis %d", 3), 9);
  EXPECT_EQ(win_print_message("done\r"), 5);
  EXPECT_EQ(file(), "Z: axis 3done\r");
  EXPECT_EQ(console, "Z: axis 3\ndone\r");
}

TEST(SocketErrors, KnownCodesHaveTheirTextAndOthersTheUnknownLine) {
  char buffer[64];
  EXPECT_STREQ(socket_error_text(10061, buffer, sizeof buffer), "The attempt to connect was forcefully rejected.\n");
  EXPECT_STREQ(socket_error_text(10099, buffer, sizeof buffer), "Unknown WSA error 10099\n");
  EXPECT_EQ(socket_error_code(ECONNREFUSED), 10061);
  EXPECT_EQ(socket_error_code(ETIMEDOUT), 10060);

  tavix::testing::TempDir dir;
  reset_root_out();
  set_root_out_folder(dir.path().string());
  errno = ECONNREFUSED;
  EXPECT_EQ(win_socket_error("Connect to %s: ", "tracker"), 10061);
  EXPECT_EQ(tavix::testing::read_file(dir.file(kRootOutName)),
            "Connect to tracker: The attempt to connect was forcefully rejected.\n");
  set_root_out_folder("");
  reset_root_out();
}

TEST(SerialPorts, APortThatFailsIsClosedOnceAndThenReportedAsABadPort) {
  tavix::testing::TempDir dir;
  reset_root_out();
  set_root_out_folder(dir.path().string());
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);

  Serialdata dev;
  dev.function = 6;
  dev.port = 2;
  dev.handle = slave;
  const std::uint8_t hello[] = {'h', 'i'};
  EXPECT_EQ(win_serial_write(dev, 2, hello), 2);
  ASSERT_EQ(::write(master, "ok", 2), 2);
  std::uint8_t got[8] = {};
  pollfd ready{slave, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 2000), 1);
  EXPECT_EQ(win_serial_read(dev, 8, got), 2);
  EXPECT_EQ(std::memcmp(got, "ok", 2), 0);

  ::close(master);  // the device goes away
  EXPECT_EQ(win_serial_write(dev, 2, hello), kSerialPortClosed);
  EXPECT_EQ(dev.handle, -1);
  EXPECT_EQ(win_serial_write(dev, 2, hello), 0);
  EXPECT_EQ(win_serial_read(dev, 2, got), 0);
  const std::string log = tavix::testing::read_file(dir.file(kRootOutName));
  EXPECT_NE(log.find("Z: Serial Port " + std::to_string(slave) + " closed due to error"), std::string::npos) << log;
  EXPECT_NE(log.find("Z: Serial Write - Bad Port number 2 on Device Id 6\n"), std::string::npos) << log;
  set_root_out_folder("");
  reset_root_out();
}

TEST(RequestChannel, AnAnswerComesBackAndNoAnswerEndsTheRequestWithStatus12) {
  tavix::testing::TempDir dir;
  reset_root_out();
  set_root_out_folder(dir.path().string());
  rtk::VirtualClock clock;
  RequestChannel channel(&clock);

  // Nobody takes the request: after the polls it ends with 12, logged.
  const std::uint8_t tag = 40;
  std::uint8_t answer[8] = {};
  EXPECT_EQ(channel.win_channel_send(0, &tag, 1, answer, sizeof answer), kChannelTimeout);
  EXPECT_EQ(channel.pending(), 0);
  EXPECT_GE(clock.now(), 2000 * rtk::kTicksPerMs);
  EXPECT_EQ(tavix::testing::read_file(dir.file(kRootOutName)), "W: Message Send Timeout more than 20 seconds\n");

  // A receiver that answers (on the process's clock: the sender's polls
  // wait for it): the answer is copied, cut to the buffer.
  RequestChannel live;
  std::atomic<int> taken{-2};
  std::thread receiver([&] {
    std::uint8_t msg[4] = {};
    taken = live.win_channel_receive(1, msg, sizeof msg);
    const std::uint8_t reply[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    live.win_channel_answer(0, msg[0], reply, sizeof reply);
  });
  EXPECT_EQ(live.win_channel_send(0, &tag, 1, answer, sizeof answer), 0);
  receiver.join();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(live.last_value(), 40);
  EXPECT_EQ(answer[7], 8);
  std::uint8_t none = 0;
  EXPECT_EQ(channel.win_channel_receive(0, &none, 1), -1);  // nothing pending, no wait
  set_root_out_folder("");
  reset_root_out();
}

TEST(CoreThreads, TheTickThreadStartsOnceAndEveryThreadEndsWhenTheCoreStops) {
  std::atomic<int> runs{0};
  begin_core_thread([&runs] {
    ++runs;
    while (!rtk::stop_requested()) rtk::system_clock().sleep_ticks(10);
  });
  EXPECT_TRUE(win_start_tick_thread());
  EXPECT_TRUE(win_start_tick_thread());
  EXPECT_TRUE(tick_thread_running());
  // No serial loop installed: nothing to start.
  EXPECT_FALSE(win_start_serial_thread());
  stop_core_threads();
  EXPECT_FALSE(tick_thread_running());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(rtk::stop_requested());
}

}  // namespace
}  // namespace tavix::builtin
