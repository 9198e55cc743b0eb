#pragma once
// Fixtures of the board hardware tests: a core state with axes on boards, the
// board link over a simulated PC/104 card or over UDP to a test board peer
// on the loopback network, the console captured and fatal errors recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/pc104_sim.h"
#include "platform/rtk/clock.h"
#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/hardware/boards/board_boot.h"
#include "root/hardware/boards/board_hardware.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace tavix::hw::testing {

// A clock that forwards to the monotonic one, or to virtual time while a
// test waits for replies that will not come.
class SwitchClock final : public rtk::Clock {
 public:
  rtk::KernelTime now() override { return use_virtual ? virt.now() : real.now(); }
  void sleep_until(rtk::KernelTime d) override { use_virtual ? virt.sleep_until(d) : real.sleep_until(d); }
  rtk::WaitResult wait_fd(int fd, short ev, rtk::KernelTime d) override {
    return use_virtual ? virt.wait_fd(fd, ev, d) : real.wait_fd(fd, ev, d);
  }
  bool use_virtual = false;
  rtk::MonotonicClock real;
  rtk::VirtualClock virt;
};

// Axis `a` on `board` and `port`, enabled, on the main pipe.
inline void put_axis(root::CoreState& s, int a, int board, int port, int pipe = 0) {
  Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
  r.board = board;
  r.port = port;
  r.pipe = pipe;
  r.type = 1;
  std::snprintf(r.name.data(), r.name.size(), "Ax%d", a);
  s.axes.state_word[static_cast<std::size_t>(a)] = 1;
}

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    s.reset();
    root::msgring().reset();
    rtk::set_console_sink([this](std::string_view t) { console += t; });
    link.set_fatal([this](const char* m) { fatals.emplace_back(m); });
    link.set_rtc_booted(true);
  }
  void TearDown() override { rtk::set_console_sink({}); }

  // Everything the controller printed or logged so far.
  std::string text() const { return console; }

  root::CoreState s;
  SwitchClock clock;
  devices::SimulatedPc104Card card;
  BoardLinkHw link{s, clock, card};
  BoardHardware boards{link};
  std::string console;
  std::vector<std::string> fatals;
};

// The link over UDP to a test board peer at 127.0.0.1.
class UdpBoardFixture : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    ASSERT_TRUE(peer.ok());
    BoardNetConfig c;
    c.board_addr = 0x7F000001u;  // 127.0.0.1
    c.local_addr = 0x7F000001u;
    c.send_port = peer.port();
    c.recv_port = 0;  // any free port
    c.reset_port = peer.port();
    std::string error;
    ASSERT_TRUE(link.open_udp(c, error)) << error;
    link.set_type(kLinkUdp);
    peer.set_reply_port(link.receive_port());
  }
  tavix::testing::BoardPeer peer{"127.0.0.1", 0, "127.0.0.1", 0};
};

// The board boot over the simulated card, on virtual time, its boot folder a
// fresh temporary one.
class Boot : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    clock.use_virtual = true;
    link.set_rtc_booted(false);
    boot.set_boot_folder(dir.path().string());
  }
  std::int16_t frame(int code, const std::string& data) {
    return boot.bootcards(code, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  }
  std::int16_t name_frame(int code, const std::string& name) { return frame(code, "BOOT" + name + std::string(1, '\0')); }

  tavix::testing::TempDir dir;
  BoardBoot boot{link, s};
};

}  // namespace tavix::hw::testing
