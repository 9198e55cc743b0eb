#include "operator/link/take_devices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "operator/link/link_test_support.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

using tavix::testing::PtyDevice;
using tavix::testing::PtyPair;

// The take devices on one end of a pseudo-terminal pair, the test as the
// device on the other.
class TakeDevicesTest : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    reset_take_devices();
    ASSERT_TRUE(pair_.ok()) << pair_.error();
    ASSERT_TRUE(device_.ok());
    take_devices().drusket_answer_ms = 5000;  // a device that answers is waited for
    take_devices().sleep_ms = [this](int ms) { slept_.push_back(ms); };
  }
  void TearDown() override {
    reset_take_devices();
    devices::set_control_line_sink(nullptr);
    LinkTest::TearDown();
  }
  // The port end, opened afresh (a port is this program's alone: the one
  // held before is closed first).
  devices::SerialPort open_port() {
    take_devices().drusket_port.close();
    take_devices().extcam_port.close();
    devices::SerialPort port;
    std::string error;
    EXPECT_TRUE(port.open(pair_.port_path(), error)) << error;
    return port;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const std::string& e : host.events) {
      if (e.rfind("error:", 0) == 0) out.push_back(e.substr(6));
    }
    return out;
  }
  // Calls zezira_read_reply until `done` holds or 5 s pass; the last answer.
  static int read_reply_until(const std::function<bool(int)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int answer = 1;
    do {
      answer = zezira_read_reply();
      if (done(answer)) break;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return answer;
  }
  static std::string reply_buffer() {
    const TakeDevices& d = take_devices();
    return std::string(d.zezira_reply.data(), static_cast<std::size_t>(d.zezira_count));
  }

  tavix::testing::TempDir dir_;
  PtyPair pair_{dir_.path().string()};
  PtyDevice device_{pair_.device_path()};
  std::vector<int> slept_;
};

TEST_F(TakeDevicesTest, StereoUnitCommandBytesOfBothCommandSets) {
  struct Case {
    int mode;
    std::function<bool()> action;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {kDrusketAscii, drusket_left_eye, "L"},   {kDrusketAscii, drusket_right_eye, "R"},
      {kDrusketAscii, drusket_take, "C"},       {kDrusketBinary, drusket_left_eye, "\x04"},
      {kDrusketBinary, drusket_right_eye, "\x01"}, {kDrusketBinary, drusket_take, "\x03"},
      {kDrusketAscii, [] { return drusket_move_eye(7); }, "L"},
  };
  for (const Case& c : cases) {
    attach_drusket_port(open_port(), c.mode);
    EXPECT_TRUE(drusket_connected());
    EXPECT_TRUE(c.action()) << c.mode;
    EXPECT_EQ(device_.read(1, 5000), c.sent) << c.mode;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(TakeDevicesTest, StereoUnitPollAnswersGiveEachStatus) {
  struct Case {
    int mode;
    int eye;
    std::string poll;    // the byte the poll sends
    std::string answer;  // empty: the unit stays silent
    int result;
  };
  const std::vector<Case> cases = {
      {kDrusketAscii, kLeftEye, "S", "L", 0},          {kDrusketAscii, kLeftEye, "S", "R", 1},
      {kDrusketAscii, kRightEye, "S", "R", 0},         {kDrusketAscii, kRightEye, "S", "L", 1},
      {kDrusketBinary, kLeftEye, "\x80", "\x80", 0},  // the left-eye answer is the poll byte itself
      {kDrusketBinary, kRightEye, "\x80", "\x40", 0}, {kDrusketBinary, kRightEye, "\x80", "\x80", 1},
      {kDrusketBinary, kLeftEye, "\x80", "\x40", 1},  {kDrusketAscii, kLeftEye, "S", "", 1},
  };
  for (const Case& c : cases) {
    attach_drusket_port(open_port(), c.mode);
    if (c.eye == kRightEye) {
      EXPECT_TRUE(drusket_right_eye());
    } else {
      EXPECT_TRUE(drusket_left_eye());
    }
    ASSERT_EQ(device_.read(1, 5000).size(), 1u);  // the move command
    take_devices().drusket_answer_ms = c.answer.empty() ? 50 : 5000;
    std::string polled;
    std::thread unit([&] {
      polled = device_.read(1, 5000);
      if (!c.answer.empty()) device_.write(c.answer);
    });
    EXPECT_EQ(drusket_poll(), c.result) << c.mode << " " << c.eye << " " << c.answer;
    unit.join();
    EXPECT_EQ(polled, c.poll);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(TakeDevicesTest, StereoUnitNotConnectedOrSilent) {
  const std::string not_connected = "Trying to animate use the Drusket, but Drusket not connected - See Stereo Setups";
  const std::string silent = "Serial port is connected, but Drusket not responding\n Please test in Stereo Setups";
  struct Case {
    bool port;
    int mode;
    int poll;
    std::string error;
  };
  const std::vector<Case> cases = {
      {false, kDrusketAscii, 1, not_connected},
      {false, kDrusketSilent, -1, not_connected},
      {true, kDrusketSilent, -1, silent},
  };
  for (const Case& c : cases) {
    reset_take_devices();
    take_devices().drusket_mode = c.mode;
    if (c.port) attach_drusket_port(open_port(), c.mode);
    host.events.clear();
    EXPECT_FALSE(drusket_connected());
    EXPECT_EQ(drusket_poll(), c.poll);
    EXPECT_FALSE(drusket_take());
    EXPECT_FALSE(drusket_right_eye());
    EXPECT_EQ(errors(), std::vector<std::string>(3, c.error));
  }
  EXPECT_EQ(device_.read(1, 0), "");  // nothing reached the unit
}

TEST_F(TakeDevicesTest, AnUnpluggedStereoUnitIsClosedAndReported) {
  attach_drusket_port(open_port(), kDrusketAscii);
  device_.close();
  pair_.stop();
  EXPECT_EQ(drusket_poll(), 1);
  EXPECT_FALSE(drusket_connected());
  EXPECT_EQ(errors(), std::vector<std::string>{"The selected Drusket serial port is no longer accessible. \nPlease "
                                               "check your cable and if needed \nrescan for a new port \nPossibly a "
                                               "USB cable was unplugged"});
  host.events.clear();
  EXPECT_FALSE(drusket_take());
  EXPECT_EQ(errors(), std::vector<std::string>{
                          "Trying to animate use the Drusket, but Drusket not connected - See Stereo Setups"});
}

TEST_F(TakeDevicesTest, ExternalCameraPulsesItsLinesAroundTheTakeByte) {
  std::vector<std::string> seen;
  devices::set_control_line_sink([&](int, bool rts, bool dtr) {
    seen.push_back(std::string(rts ? "RTS+" : "RTS-") + (dtr ? " DTR+" : " DTR-"));
  });
  take_devices().sleep_ms = [&](int ms) {
    seen.push_back("byte " + device_.read(1, 5000));
    seen.push_back("wait " + std::to_string(ms));
  };
  for (const bool inverted : {false, true}) {
    seen.clear();
    attach_extcam_port(open_port(), 2, inverted);
    EXPECT_TRUE(extcam_port_open());
    EXPECT_TRUE(extcam_take());
    const std::string active = inverted ? "RTS+ DTR+" : "RTS- DTR-";
    const std::string idle = inverted ? "RTS- DTR-" : "RTS+ DTR+";
    EXPECT_EQ(seen, (std::vector<std::string>{active, "byte C", "wait 100", idle})) << inverted;
  }
  EXPECT_TRUE(errors().empty());

  reset_take_devices();
  take_devices().extcam_port_number = 2;
  EXPECT_FALSE(extcam_port_open());
  EXPECT_FALSE(extcam_take());
  EXPECT_FALSE(zezira_take());
  EXPECT_EQ(zezira_read_reply(), -1);
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "Trying to animate using Com Port 3, bur port not connected - See External Camera Setup",
                          "Trying to animate using Zezira on Com Port 3, bur port not connected - See External Camera "
                          "Setup",
                          "Trying to animate using Zezira on Com Port 3, bur port not connected - See External Camera "
                          "Setup"}));
}

TEST_F(TakeDevicesTest, ZeziraTakesAFrameWhenItsReplyHoldsCC) {
  attach_extcam_port(open_port(), 0, false);
  ASSERT_TRUE(zezira_take());
  EXPECT_EQ(device_.read(5, 5000), "S 1\r\n");

  // "CC" split across two reads.
  EXPECT_EQ(zezira_read_reply(), 1);
  device_.write("C");
  EXPECT_EQ(read_reply_until([](int) { return reply_buffer() == "C"; }), 1);
  device_.write("C");
  EXPECT_EQ(read_reply_until([](int a) { return a != 1; }), 0);
  EXPECT_EQ(take_devices().zezira_count, 0);
  EXPECT_TRUE(log.contains("Zezira responded that it took the frame"));

  // A line without "CC" goes at its end; what follows it stays.
  device_.write("OK 1\nC");
  EXPECT_EQ(read_reply_until([](int) { return reply_buffer() == "C"; }), 1);
  device_.write("C\r\n");
  EXPECT_EQ(read_reply_until([](int a) { return a != 1; }), 0);
  // "CC" after a line end on the same read.
  device_.write("x\rCC");
  EXPECT_EQ(read_reply_until([](int a) { return a != 1; }), 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(TakeDevicesTest, ZeziraReplyOverflowAndLostPort) {
  attach_extcam_port(open_port(), 4, false);
  device_.write(std::string(kZeziraReplySize, 'A'));
  EXPECT_EQ(read_reply_until([](int a) { return a != 1; }), -1);
  EXPECT_EQ(take_devices().zezira_count, 0);
  EXPECT_TRUE(log.contains("The zezira receive buffer overflowed which it should not have"));

  device_.close();
  pair_.stop();
  EXPECT_EQ(read_reply_until([](int a) { return a != 1; }), -1);
  EXPECT_FALSE(extcam_port_open());
  EXPECT_EQ(errors(), std::vector<std::string>{"The selected serial port 5 is no longer accessible. \nPlease check "
                                               "your cable and if needed \nrescan for a new port \nPossibly a USB "
                                               "cable was unplugged"});
}

}  // namespace
}  // namespace tavix::link
