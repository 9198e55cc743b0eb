// The device and USB transports: a pseudo-terminal stands for the controller
// box's device, a simulated pair of FT232 devices for its USB link.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <thread>

#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "operator/link/link_transact.h"

namespace tavix::link {
namespace {

// Simulated FT232 devices: what the write device receives is answered, as a
// controller box would, on the read device (status 0, the command echoed).
struct Box {
  // Bytes waiting for the read device; a write on the other device fills this queue.
  std::deque<std::uint8_t> replies;
  std::vector<std::uint8_t> resets;  // bytes written to the read device
};

// Both devices of a pair refer to one Box, which is how a request written to the writer comes back
// as a reply on the reader.
class SimDevice : public devices::FtDevice {
 public:
  SimDevice(Box& box, bool reader) : box_(box), reader_(reader) {}
  devices::FtStatus write(const void* data, std::size_t n, std::size_t& written) override {
    const auto* b = static_cast<const std::uint8_t*>(data);
    // Bytes written to the reader are recorded for the reset check and get no reply. On the
    // writer, five bytes are the smallest whole request: a two-byte length, command, argument and
    // command again.
    if (reader_) {
      box_.resets.insert(box_.resets.end(), b, b + n);
    } else if (n >= 5) {
      // The length 3, low byte first, counts what follows it: the echoed command, status 0 and a
      // kind byte of 0, so no data comes after.
      for (std::uint8_t x : {std::uint8_t{3}, std::uint8_t{0}, b[2], std::uint8_t{0}, std::uint8_t{0}}) {
        box_.replies.push_back(x);
      }
    }
    written = n;
    return devices::FtStatus::Ok;
  }
  devices::FtStatus read(void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    auto* b = static_cast<std::uint8_t*>(buf);
    // Hands over what is queued, up to n bytes. A short or empty read still answers Ok, so the
    // caller must look at got.
    while (got < n && !box_.replies.empty()) {
      b[got++] = box_.replies.front();
      box_.replies.pop_front();
    }
    return devices::FtStatus::Ok;
  }
  devices::FtStatus set_timeouts(int, int) override { return devices::FtStatus::Ok; }
  devices::FtStatus reset() override { return devices::FtStatus::Ok; }

 private:
  Box& box_;
  bool reader_;
};

class SimBus : public devices::FtBus {
 public:
  Box box;
  std::vector<std::string> serials;
  std::vector<std::string> opened;
  devices::FtStatus list(std::vector<std::string>& out) override {
    out = serials;
    return serials.empty() ? devices::FtStatus::DeviceNotFound : devices::FtStatus::Ok;
  }
  std::unique_ptr<devices::FtDevice> open(const std::string& serial, devices::FtStatus& st) override {
    st = devices::FtStatus::Ok;
    opened.push_back(serial);
    // The serial is added to the list before this test, so a size of 1 means the first device
    // opened, which becomes the reader.
    return std::make_unique<SimDevice>(box, opened.size() == 1);
  }
};

using TransportsTest = testing::LinkTest;

TEST_F(TransportsTest, UsbLinkNeedsTwoDevices) {
  SimBus none;
  EXPECT_EQ(ftdi_open(none, 3), nullptr);
  EXPECT_EQ(host.events.back(), "box:Error:No USB FT232 type Devices connected");
  SimBus one;
  one.serials = {"FT01"};
  EXPECT_EQ(ftdi_open(one, 3), nullptr);
  EXPECT_EQ(host.events.back().rfind("box:Listings USB Devices failed:", 0), 0u);
  // A single listed device is refused before anything is opened.
  EXPECT_TRUE(one.opened.empty());

  SimBus two;
  two.serials = {"FT01", "FT02"};
  link_state().transport = ftdi_open(two, 3);
  ASSERT_NE(link_state().transport, nullptr);
  EXPECT_EQ(two.opened, (std::vector<std::string>{"FT01", "FT02"}));
  EXPECT_TRUE(log.contains("Devices are FT01 and FT02 numdev is 2"));
  link_state().settings.controller_type = CT_INTIME;
  // A request without data is exactly five bytes, so the write device answers it. The result 0
  // joins kind 0 and status 0.
  EXPECT_EQ(link_transact(CMD_NOP, 0, nullptr, nullptr, 0), 0);
  // The box's reset line: high, then low, on the read device.
  EXPECT_EQ(link_state().transport->reset_device(), 1);
  EXPECT_EQ(two.box.resets, (std::vector<std::uint8_t>{0xFF, 0x00}));
}

TEST_F(TransportsTest, DeviceLinkOverAPseudoTerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ASSERT_TRUE(open_device_link(::ptsname(master)));
  link_state().settings.controller_type = CT_INTIME;
  link_set_timeout(2);
  // The box needs its own thread because link_transact waits for the reply on this one.
  std::thread box([master] {
    // Five bytes of request frame and the two of the int16 value.
    std::uint8_t req[7] = {};
    std::size_t got = 0;
    // A read may return only part of the request, so the bytes are gathered until all seven are
    // in.
    while (got < sizeof req) {
      const ssize_t n = ::read(master, req + got, sizeof req - got);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
    // The reply in two writes, as a slow device gives it.
    const std::uint8_t head[] = {5, 0, req[2]};
    // Status 0, kind 0x40 for an int16, then 0x2A 0x00, which is 42 with the low byte first.
    const std::uint8_t tail[] = {0, 0x40, 0x2A, 0};
    (void)::write(master, head, sizeof head);
    (void)::write(master, tail, sizeof tail);
  });
  const std::int16_t v = 3;
  std::int16_t out = 0;
  // The kind byte 0x40 is the high half of the result and status 0 the low half, hence 0x4000.
  EXPECT_EQ(link_transact(CMD_GET_HHB_INPUT, 0x41, &v, &out, sizeof out), 0x4000);
  EXPECT_EQ(out, 42);
  // The thread reads and writes master, so it must end before master is closed.
  box.join();
  EXPECT_EQ(link_state().transport->reset_device(), 1);
  link_close();
  ::close(master);
  EXPECT_FALSE(open_device_link("/nonexistent/LPT1"));
  EXPECT_TRUE(log.contains("Openlink failure: linkname [/nonexistent/LPT1]"));
}

}  // namespace
}  // namespace tavix::link
