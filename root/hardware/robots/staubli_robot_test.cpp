// The Staubli robot over EtherCAT against the simulated master and its six
// drives on a real UDP socket on the loopback: the open, the control words
// that the data command's requests and the joint switches give, the
// drives' scaling read through their mailbox (someone else's confirmation
// passed over, a silent mailbox failing cleanly), the positions read back,
// a tick's demands spread over its cycles, the cycles a tick holds, and a
// card that loses its channel ending the robot.

#include "root/hardware/robots/staubli_robot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "platform/ethercat/sim_drives.h"
#include "platform/ethercat/udp_master.h"
#include "platform/rtk/console.h"
#include "root/core/state/run_vars_core.h"
#include "testing/wait_until.h"

namespace tavix::hw {
namespace {

class StaubliRobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtk::set_console_sink([this](std::string_view t) {
      std::lock_guard<std::mutex> g(m_);
      console_ += t;
    });
    s.reset();
    s.start_system(6, 1);
    s.rec.rig.set_i32(rig::kModel, 11);
    const std::array<std::size_t, 6> fields{rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm,
                                            rig::kAxisPan,    rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t j = 0; j < 6; ++j) s.rec.rig.set_i32(fields[j], static_cast<std::int32_t>(j));
    for (auto& a : s.axes.axis) a.display_scale = 0.001f;
    ASSERT_NE(peer.port(), 0);
    robot.set_master(std::make_unique<ecat::UdpMaster>(net::Ipv4Endpoint{peer.address(), peer.port()}));
    ASSERT_EQ(robot.ethercat_init(), 0) << console();
  }
  void TearDown() override {
    robot.reset();
    rtk::set_console_sink({});
  }
  std::string console() {
    std::lock_guard<std::mutex> g(m_);
    return console_;
  }
  // One tick's first cycle: a good input image, then the exchange. The bus
  // brings an image every 4 ms; on a loaded machine the next may come later
  // than one read waits for, so the cycle reads until it has one.
  void exchange(int c = 0) {
    ASSERT_TRUE(::tavix::testing::wait_until([&] { return robot.robot_io_read(); }, std::chrono::seconds(20)))
        << console();
    robot.ReadWriteIOData(c);
  }
  std::int16_t data(int code) { return robot.robot_data(code, block); }
  void axes_on(unsigned mask) {
    for (int a = 0; a < 6; ++a) ASSERT_EQ(robot.robot_axis_switch(s, (mask >> a) & 1u, a), static_cast<int>((mask >> a) & 1u));
  }

  std::mutex m_;
  std::string console_;
  root::CoreState s;
  ecat::DrivePeer peer{0x7F000004u};
  rtk::MonotonicClock clock;
  StaubliRobot robot{clock};
  std::array<std::uint8_t, 160> block{};
};

TEST_F(StaubliRobotTest, RequestsAndJointSwitchesGiveTheControlWords) {
  EXPECT_NE(console().find("Inited the Hilscher EtherCat connection successfully"), std::string::npos);
  // Before the drives' scaling is read no joint is driven: an enable gives
  // operation but no power.
  axes_on(0x3F);
  ASSERT_EQ(data(1), 0);
  ASSERT_NO_FATAL_FAILURE(exchange());
  EXPECT_EQ(robot.control_word(0), 0x0008);
  ASSERT_EQ(data(5), 0);
  struct Step {
    const char* name;
    int request;     // 0: none
    unsigned on;     // the joints whose axes are on
    std::array<std::uint16_t, 6> words;
  };
  const Step steps[] = {
      {"enable, every axis on", 1, 0x3F, {0x000B, 0x000B, 0x000B, 0x000B, 0x000B, 0x000B}},
      {"fault reset, axes 4 to 6 off", 3, 0x07, {0x008B, 0x008B, 0x008B, 0x0088, 0x0088, 0x0088}},
      {"disable", 2, 0x07, {0x0003, 0x0003, 0x0003, 0x0000, 0x0000, 0x0000}},
      {"no request, all on", 0, 0x3F, {0x0003, 0x0003, 0x0003, 0x0003, 0x0003, 0x0003}},
  };
  for (const Step& st : steps) {
    axes_on(st.on);
    if (st.request != 0) {
      ASSERT_EQ(data(st.request), 0);
    }
    ASSERT_NO_FATAL_FAILURE(exchange());
    for (int j = 0; j < 6; ++j) EXPECT_EQ(robot.control_word(j), st.words[static_cast<std::size_t>(j)]) << st.name << " " << j;
  }
  // Enabled drives follow (status bit 12) and report where they stand; the
  // data block carries status and control words and the values read.
  ASSERT_EQ(data(1), 0);
  ASSERT_NO_FATAL_FAILURE(exchange());
  robot.ReadWriteIOData(1);  // the words a tick's first cycle set go out with the next write
  ASSERT_TRUE([&] {
    for (int k = 0; k < 200; ++k) {
      if ((peer.with_drives([](ecat::DriveSet& d) { return d.status(5); }) & 0x1000) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }());
  ASSERT_NO_FATAL_FAILURE(exchange());
  ASSERT_NO_FATAL_FAILURE(exchange());  // an image from before may still have been waiting
  ASSERT_EQ(data(4), 0);
  EXPECT_EQ(load_i32le(block.data() + 4 * 6) & 0x1000, 0x1000);
  EXPECT_EQ(load_i32le(block.data() + 4 * 12), 0x000B);
  // A joint whose axis stays off more than 60 cycles ends operation for all.
  axes_on(0x1F);
  for (int k = 0; k < 61; ++k) ASSERT_NO_FATAL_FAILURE(exchange());
  for (int j = 0; j < 5; ++j) EXPECT_EQ(robot.control_word(j), 0x0003) << j;
}

TEST_F(StaubliRobotTest, TheScalingComesThroughTheMailboxAndACodeAbove7IsRefused) {
  peer.with_drives([](ecat::DriveSet& d) {
    d.set_scaling(2, 4, 1000);  // joint 3's object is 0x608F + 0x1000
    d.set_scaling(4, 0, 1000);  // no increments: no scale
    return 0;
  });
  peer.foreign_confirmations(1);
  ASSERT_EQ(data(5), 0);
  EXPECT_NE(console().find("SendRecv: Not my packet"), std::string::npos) << console();
  EXPECT_DOUBLE_EQ(robot.scale(0), 1000.0);
  EXPECT_DOUBLE_EQ(robot.scale(2), 250.0);
  EXPECT_EQ(robot.scale(4), 0.0);
  EXPECT_NE(console().find("Robot scale axis 2 set to 250.000"), std::string::npos) << console();
  // Code 9: status 2, the block still filled.
  axes_on(0x3F);
  ASSERT_EQ(data(1), 0);
  ASSERT_NO_FATAL_FAILURE(exchange());
  block.fill(0xEE);
  EXPECT_EQ(data(9), 2);
  EXPECT_NE(console().find("Illegal code 9 for GetRobot Data"), std::string::npos);
  EXPECT_EQ(load_i32le(block.data() + 4 * 7), 0x000B);
  // A diagnosis message is read, logged and acknowledged.
  peer.with_drives([](ecat::DriveSet& d) {
    d.add_message(0x8311, "Following error");
    return 0;
  });
  ASSERT_EQ(data(6), 0);
  EXPECT_NE(console().find("Msg 6: Following error"), std::string::npos) << console();
  EXPECT_EQ(peer.with_drives([](ecat::DriveSet& d) { return d.acknowledged(); }), std::vector<int>{6});
  // A mailbox that never answers fails the read; the scale stays.
  peer.set_silent(true);
  ASSERT_EQ(data(5), 0);
  EXPECT_NE(console().find("Failed to get scaling"), std::string::npos);
  EXPECT_DOUBLE_EQ(robot.scale(2), 250.0);
}

TEST_F(StaubliRobotTest, ATicksDemandsAreSpreadOverItsCyclesAndThePositionsComeBack) {
  ASSERT_EQ(data(5), 0);
  ASSERT_EQ(robot.start(20.0f), 0);
  axes_on(0x3F);
  // The drives stand at 2 degrees on joint 1: read back as axis 0's demand
  // and reading while the robot is taken up.
  peer.with_drives([](ecat::DriveSet& d) {
    d.set_actual(0, 2000);
    return 0;
  });
  // (An image the bus brought before the drive moved may come first.)
  for (int k = 0; k < 200 && s.axes.act(0) != 2000; ++k) {
    ASSERT_NO_FATAL_FAILURE(exchange());
    robot.staubli_tick(s);
  }
  EXPECT_EQ(s.axes.cmd(0), 2000);
  EXPECT_EQ(s.axes.act(0), 2000);
  EXPECT_EQ(s.axes.state_word[0] & 1, 0);  // not following yet
  // Ticks at rest, then a step of the demand to 5 degrees: cycles 1 to 4
  // climb towards it, cycle 5 sends it.
  for (int k = 0; k < 3; ++k) robot.staubli_tick(s);
  s.axes.cmd(0) = 5000;
  robot.staubli_tick(s);
  float last = 2.0f;
  for (int c = 1; c <= 5; ++c) {
    robot.robot_cycle_targets(c);
    robot.ReadWriteIOData(c);
    ASSERT_EQ(data(0), 0);
    const float sent = load_f32le(block.data() + 4 * 13);
    if (c < 5) {
      EXPECT_GT(sent, last) << c;
      EXPECT_LT(sent, 5.0f) << c;
    } else {
      EXPECT_FLOAT_EQ(sent, 5.0f);
    }
    last = sent;
  }
  // A limit reported by a drive reaches its axis.
  peer.with_drives([](ecat::DriveSet& d) {
    d.set_limit(3, true);
    return 0;
  });
  for (int k = 0; k < 200 && s.axes.limit_flags[3] != 3; ++k) {
    ASSERT_NO_FATAL_FAILURE(exchange());
    robot.staubli_tick(s);
  }
  EXPECT_EQ(s.axes.limit_flags[3], 3);
  EXPECT_EQ(s.axes.limit_flags[2], 0);
}

// The timer's cycles on their own threads: they pace the ticks, a bus
// that stops answering makes each cycle's wait a miss and the fifth in a
// row loses the robot, and the next image finds it again.
TEST_F(StaubliRobotTest, FiveMissedCyclesLoseTheRobotAndTheNextImageFindsItAgain) {
  const auto wait = [](const std::function<bool()>& done) {
    return ::tavix::testing::wait_until(done, std::chrono::seconds(20), std::chrono::milliseconds(2));
  };
  // Joint 1's drive stands at 2000 counts: the dump of a lost robot shows it.
  peer.with_drives([](ecat::DriveSet& d) {
    d.set_actual(0, 2000);
    return 0;
  });
  ASSERT_EQ(data(5), 0);
  ASSERT_EQ(robot.start(20.0f), 0);
  std::thread timer([this] { robot.rtc_loop(); });
  EXPECT_TRUE(wait([&] { return !robot.lost(); })) << console();
  EXPECT_TRUE(wait([&] { return robot.take_tick_due(); }));
  EXPECT_NE(console().find("Created the RTC Timer alarm. Robot runs 5 cycles per tick tick is 20.00 ms"),
            std::string::npos);
  peer.set_silent(true);
  EXPECT_TRUE(wait([&] { return robot.lost(); })) << console();
  EXPECT_GE(robot.misses(), 5);
  // The cycle's thread logs the loss just after it sets the lost flag.
  EXPECT_TRUE(wait([&] { return console().find("R: Staubli robot lost after 5 missed cycles") != std::string::npos; }))
      << console();
  // Lost, the robot's positions beside those sent: counts in decimal and
  // hexadecimal, the joint values, the drives' status bytes. The cycle's
  // thread writes the dump after the lost flag: read once its last line is in.
  EXPECT_TRUE(wait([&] {
    const std::string c = console();
    const std::size_t lost = c.find("R: Staubli robot lost after");
    return lost != std::string::npos && c.find("NWState:", lost) != std::string::npos &&
           c.find('\n', c.find("NWState:", lost)) != std::string::npos;
  })) << console();
  {
    const std::string c = console();
    const std::size_t at = c.find("R: Staubli robot lost after");
    for (const char* line : {"Tavix Pos Int 0 0 0 0 0 0  \n", "Robot Pos Int 2000 0 0 0 0 0  \n",
                             "F: 00000000 00000000 00000000 00000000 00000000 00000000\n",
                             "R: 000007d0 00000000 00000000 00000000 00000000 00000000\n",
                             "F 0000000000 0000000000 0000000000 0000000000 0000000000 0000000000\n",
                             "R 0000002000 0000000000 0000000000 0000000000 0000000000 0000000000\n",
                             "Back  Pos   2.0000   0.0000   0.0000   0.0000   0.0000   0.0000  \n",
                             "St0 41 St1 41 St2 41 St3 41 St4 41 St5 41 -- NWState:0x00 5 1\n"}) {
      EXPECT_NE(c.find(line, at), std::string::npos) << line << c.substr(at, 900);
    }
  }
  // Silent, the cycles still pace the ticks (two cycles' wait each).
  (void)robot.take_tick_due();
  EXPECT_TRUE(wait([&] { return robot.take_tick_due(); }));
  peer.set_silent(false);
  EXPECT_TRUE(wait([&] { return !robot.lost(); })) << console();
  EXPECT_EQ(robot.misses(), 0);
  robot.stop();
  timer.join();
}

// Above log level 4 a good open reports what the master sees: the bus
// state, then each slave's diagnosis; and each good input image says so.
// Below it none of that is logged. A refused or unanswered diagnosis
// request is reported in the system's words.
TEST_F(StaubliRobotTest, AtADebuggingLevelTheOpenReportsTheBusAndEachSlave) {
  ASSERT_NO_FATAL_FAILURE(exchange());
  EXPECT_EQ(console().find("--- Test Channel Functions ---"), std::string::npos);
  EXPECT_EQ(console().find("Good packet after"), std::string::npos);
  EXPECT_EQ(console().find("ulHandle:"), std::string::npos);
  robot.reset();
  peer.with_drives([](ecat::DriveSet& d) {
    d.set_fault(2);
    return 0;
  });
  {
    std::lock_guard<std::mutex> g(m_);
    console_.clear();
  }
  robot.set_log_level(5);
  ASSERT_EQ(robot.ethercat_init(), 0) << console();
  std::string c = console();
  const std::size_t test = c.find("\n--- Test Channel Functions ---\r\nTest xChannelBusState(), CIFX_BUS_STATE_GETSTATE \r\n");
  ASSERT_NE(test, std::string::npos) << c;
  unsigned state = 99;
  EXPECT_EQ(std::sscanf(c.c_str() + c.find("BUS State = "), "BUS State = 0x%8X \r\n", &state), 1) << c;
  EXPECT_LE(state, 1u);
  for (int h = 1; h <= 6; ++h) {
    char want[400];
    std::snprintf(want, sizeof want,
                  "ulHandle:\t\t %d\nulStationAddress:\t %d \nulAutoIncAddress:\t %d \nulCurrentState:\t\t 8 \n"
                  "ulLastError:\t\t %d \nszSlaveName:\t\t Joint %d drive \n%s",
                  h, 255 + h, 1 - h, h == 3 ? 0x8311 : 0, h, h == 3 ? "Emergency REPORTED\n" : "no Emergency reported\n");
    EXPECT_NE(c.find(want, test), std::string::npos) << want << c;
  }
  ASSERT_NO_FATAL_FAILURE(exchange());
  EXPECT_NE(console().find("Good packet after 1 counts "), std::string::npos) << console();
  // Refused (no such slave) and unanswered requests.
  EXPECT_EQ(robot.getSlaveDiag(99), ecat::kErrInvalidHandle);
  EXPECT_NE(console().find("Error during getSlaveDiag(): State : 0x800A0016\n"), std::string::npos) << console();
  peer.set_silent(true);
  std::vector<std::uint32_t> handles{7};
  EXPECT_NE(robot.slave_handles(handles), ecat::kOk);
  EXPECT_TRUE(handles.empty());
  EXPECT_NE(console().find("Error in transfering packet (Request for Slave Handles) \n"), std::string::npos);
  // A list longer than the room for it.
  peer.set_silent(false);
  EXPECT_EQ(robot.slave_handles(handles, 4), ecat::kErrBufferTooShort);
}

TEST_F(StaubliRobotTest, ACardThatLosesItsChannelEndsTheRobot) {
  ASSERT_EQ(robot.start(20.0f), 0);
  ASSERT_NO_FATAL_FAILURE(exchange());
  peer.lose_channel();
  // The loss shows on the next write, the cycle after ends the robot.
  for (int k = 0; k < 500 && robot.type() == 1; ++k) {
    robot.ReadWriteIOData(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(robot.type(), -1);
  EXPECT_NE(console().find("Null Ethercat hDevice. Fatal, turning off Remote Robot"), std::string::npos) << console();
  EXPECT_NE(console().find("W: No Ethercat Comms. Fatal"), std::string::npos);
  EXPECT_FALSE(robot.robot_io_read());
}

TEST(StaubliRobotOpen, WithoutAMasterTheOpenFailsWith79) {
  std::string text;
  rtk::set_console_sink([&](std::string_view t) { text += t; });
  rtk::MonotonicClock clock;
  StaubliRobot robot{clock};
  EXPECT_EQ(robot.start(20.0f), 79);
  EXPECT_EQ(robot.type(), 0);
  EXPECT_NE(text.find("Failed to open to driver for the Hilcher Ethercat Board  cifdrv.rta not started?"), std::string::npos);
  EXPECT_NE(text.find("Ethercat Init Failed - potentially fatal 79"), std::string::npos);
  // The cycles a tick holds: whole milliseconds over 4; a tick that is no
  // whole number of cycles says so.
  text.clear();
  EXPECT_EQ(robot_cycles_per_tick(20.0f, true), 5);
  EXPECT_EQ(text, "");
  EXPECT_EQ(robot_cycles_per_tick(22.0f, true), 5);
  EXPECT_NE(text.find("Error: milliseconds per tick is 22.000 but the robot needs 4 milliseconds for each cycle"),
            std::string::npos);
  EXPECT_EQ(robot_cycles_per_tick(2.0f, false), 1);
  rtk::set_console_sink({});
}

}  // namespace
}  // namespace tavix::hw
