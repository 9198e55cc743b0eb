/*
 * Runs serialwrite_thread on a real thread against a fake port and checks which posts reach the
 * device and which are only logged. The test thread posts through serial_write, the writer thread
 * calls fake_write, and the captured writes and console text come back under g_mutex, with g_cv
 * waking the waiting test.
 */
#include "root/core/process/serial_threads.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<std::pair<int, std::string>> g_writes;
std::string g_console;

// Device 2 takes everything; device 5 takes one byte less than it is given.
int fake_write(int device, const std::uint8_t* data, int n) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_writes.emplace_back(device, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n)));
  g_cv.notify_all();
  if (device == 5) {
    // 0x1234 is 4660 and fits a positive int16, so the writer's narrowing and sign extension leave
    // it unchanged.
    errno = 0x1234;
    return n - 1;
  }
  return device == 2 ? n : -1;
}

bool wait_for(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_cv.wait_for(lock, std::chrono::seconds(10), done);
}

TEST(SerialWrite, HeaderAndDataReachTheDevicePort) {
  testing::TempDir tmp;
  std::string error;
  auto dir = rtk::ProcessDirectory::open((tmp.path() / "rtk").string(), "SerialTest", error);
  ASSERT_TRUE(dir) << error;
  // Drops a mailbox left from before, so serial_writer_ready turns true only for this writer.
  reset_serial_threads();
  set_serial_ports(fake_write, nullptr);
  g_writes.clear();
  g_console.clear();
  rtk::set_console_sink([](std::string_view s) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_console += s;
    g_cv.notify_all();
  });
  std::thread writer([&] { serialwrite_thread(*dir); });
  // The mailbox appears once the thread runs; until then writes are dropped.
  auto post = [](std::int16_t device, const std::string& data) {
    std::uint8_t header[4] = {};
    // The writer takes the device from these two bytes and accepts a header only if it is 4 bytes
    // long.
    std::memcpy(header, &device, 2);
    serial_write(header, static_cast<int>(data.size()), reinterpret_cast<const std::uint8_t*>(data.data()));
  };
  while (!serial_writer_ready()) std::this_thread::yield();
  post(2, "00J");
  post(2, std::string(200, 'x'));  // more than one piece: refused whole
  post(15, "bad device");
  post(5, "short");
  // Four posts give two port calls: the oversized one is never queued and device 15 is rejected
  // before the port. The "short" post goes last, so its failure line marks the end of the work.
  EXPECT_TRUE(wait_for([] { return g_writes.size() == 2 && g_console.find("Ser Write fail") != std::string::npos; }))
      << g_console;
  std::unique_lock<std::mutex> lock(g_mutex);
  ASSERT_EQ(g_writes.size(), 2u);
  EXPECT_EQ(g_writes[0], (std::pair<int, std::string>{2, "00J"}));
  EXPECT_EQ(g_writes[1], (std::pair<int, std::string>{5, "short"}));
  lock.unlock();
  EXPECT_NE(g_console.find("Send RT Data failed 2\n"), std::string::npos);
  EXPECT_NE(g_console.find("Failed to read in data?\n"), std::string::npos);  // device 15
  EXPECT_NE(g_console.find("Ser Write fail 4660 \n"), std::string::npos);
  EXPECT_EQ(serial_last_write_error(5), 0x1234);
  // Ends the writer's unlimited mailbox wait; without it join would block. The stop flag is
  // cleared only after the join.
  rtk::request_stop();
  writer.join();
  rtk::reset_stop();
  set_serial_ports(nullptr, nullptr);
  rtk::set_console_sink({});
}

}  // namespace
}  // namespace tavix::root
