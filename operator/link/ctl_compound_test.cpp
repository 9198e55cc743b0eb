// Requests that unpack, convert or build what they send, against a
// controller on TCP.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>

#include "common/blank.h"
#include "common/host_packet.h"
#include "common/param_kind.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/job_host.h"
#include "operator/link/link_test_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;

// Answers each command with its status and block from the tables (status 0
// and no block by default), keeping every request.
struct Controller {
  // Both tables are keyed by command number and looked up afresh for each request, so a test can
  // change the answers between calls.
  std::map<int, std::uint8_t> status;
  std::map<int, std::vector<std::uint8_t>> block;
  // Guards seen, which the peer's handler fills while the test body may want to read it.
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> seen;
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(req);
    }
    const int cmd = req[2];
    const auto s = status.find(cmd);
    const auto b = block.find(cmd);
    // A block in the table goes out even beside a failure status; a test that wants a bare error
    // has to clear the block table.
    const auto r = b == block.end() ? TcpPeer::reply(req[2], s == status.end() ? 0 : s->second, 0)
                                    : TcpPeer::reply(req[2], s == status.end() ? 0 : s->second, 0xE0, b->second);
    c.send_all(r.data(), r.size(), 1000);
  }
};

// Gives the elements' memory image in host byte order, matching the memcpy with which the replies
// are unpacked. T must be trivially copyable.
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
  std::vector<std::uint8_t> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// The main settings are shared by the whole process, so they are put back to defaults before and
// after each test; otherwise NetworkDirect or a robot set by one test would change the requests of
// the next.
class CompoundTest : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    storage::main_settings() = storage::MainSettings{};
  }
  void TearDown() override {
    storage::main_settings() = storage::MainSettings{};
    LinkTest::TearDown();
  }
};

TEST_F(CompoundTest, AxisReadingsAreUnpackedAndAFailedRequestLeavesTheArraysAlone) {
  Controller ctl;
  // A reply for two axes: positions 1.5 and -2, velocities 0.25 and 0.5, then the word pairs 7 8,
  // 9 10 and 11 12, 28 bytes in all.
  std::vector<std::uint8_t> reply = bytes_of(std::vector<float>{1.5f, -2.0f, 0.25f, 0.5f});
  const auto words = bytes_of(std::vector<std::int16_t>{7, 8, 9, 10, 11, 12});
  reply.insert(reply.end(), words.begin(), words.end());
  ctl.block[CMD_GET_AXIS_READINGS] = reply;
  // std::ref makes the peer use this very object. With a copy, later changes to the tables would
  // not reach it and seen would stay empty here.
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  // Has to match the reply built above, since the count decides where the velocities and words are
  // read.
  link_state().settings.configured_axes = 2;
  float pos[2] = {}, vel[2] = {};
  std::int16_t a[2] = {}, b[2] = {};
  ASSERT_EQ(ctl_get_axis_readings(pos, vel, a, b), 0);
  EXPECT_EQ(pos[1], -2.0f);
  EXPECT_EQ(vel[0], 0.25f);
  EXPECT_EQ(a[1], 8);
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(axis_state_words_c()[1], 12);

  ctl.status[CMD_GET_AXIS_READINGS] = 54;
  ctl.block.clear();
  // A marker value: it survives the failed request below, and is replaced once NetworkDirect is
  // set.
  pos[0] = 42.0f;
  EXPECT_EQ(ctl_get_axis_readings(pos, vel, a, b), 54);
  EXPECT_EQ(pos[0], 42.0f);
  storage::main_settings().NetworkDirect = 1;
  EXPECT_EQ(ctl_get_axis_readings(pos, vel, a, b), 54);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &pos[0], 4);
  EXPECT_EQ(bits, 0xAAAAAAAAu);  // the filler, as the controller's table would give it
}

// The move engine asks where an axis stands (an axis no waypoint positions
// holds there): the controller's measured position, or blank when the
// controller cannot say.
TEST_F(CompoundTest, TheEnginesPresentPositionIsTheMeasuredOneOrBlank) {
  Controller ctl;
  // One float is the whole answer. Axis 2 itself travels in the request's data, as checked below.
  ctl.block[CMD_GET_AXIS_POSITION] = bytes_of(std::vector<float>{12.5f});
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  const LinkJobHost engine_host;
  EXPECT_EQ(engine_host.axis_position(2), 12.5f);
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    ASSERT_FALSE(ctl.seen.empty());
    const std::vector<std::uint8_t>& req = ctl.seen.back();
    EXPECT_EQ(req[2], CMD_GET_AXIS_POSITION);
    EXPECT_EQ(req[kHostOffParam] & kParamArgMask, 1);  // measured, not commanded
    // Starts at a value the request should not hold, so the comparison proves the bytes were
    // copied from it.
    std::int16_t axis = -1;
    std::memcpy(&axis, req.data() + kHostOffData, sizeof axis);
    EXPECT_EQ(axis, 2);
  }
  ctl.status[CMD_GET_AXIS_POSITION] = 54;
  // The 12.5 is still in the block table and goes out beside status 54, so this shows that the
  // status decides and not the data.
  EXPECT_TRUE(is_blank_value(engine_host.axis_position(2)));
}

TEST_F(CompoundTest, CartesianAnglesInDegreesAndNotionalDistancesInTheDisplayUnit) {
  Controller ctl;
  // Everything starts at 1, so a value scaled by mistake stands out from its neighbours.
  std::vector<float> values(24 + 32, 1.0f);
  values[7] = 0.5f;                 // tilt, radians
  values[8] = blank_float();        // roll unknown
  values[24 + 0] = 2.0f;            // measured distance, metres
  values[24 + 12] = 3.0f;           // a distance of the track
  values[24 + 5] = 4.0f;            // not a distance
  ctl.block[CMD_GET_CART_VALUES] = bytes_of(values);
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  link_state().settings.measure_type = 1;  // centimetres
  float carts[24], notional[32];
  ASSERT_EQ(ctl_get_cart_values(carts, notional), 0);
  // The factor is degrees per radian, so 0.5 should come back as about 28.648.
  EXPECT_FLOAT_EQ(carts[7], 0.5f * 57.295776f);
  EXPECT_TRUE(is_blank_value(carts[8]));
  EXPECT_FLOAT_EQ(carts[0], 1.0f);
  // Two metres shown in centimetres; index 12 lies within 10..17 and is scaled likewise, while
  // index 5 must stay 4.
  EXPECT_FLOAT_EQ(notional[0], 200.0f);
  EXPECT_FLOAT_EQ(notional[12], 300.0f);
  EXPECT_FLOAT_EQ(notional[5], 4.0f);
}

TEST_F(CompoundTest, MoveAxisFlagsChooseModeAndValue) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  struct Case {
    int flags, mode;
    float value;
  };
  // Besides the named flags, 0x11 shows that bit 0x10 changes the mode while the value falls to
  // the default 0, and 0 shows plain mode 1 with no value.
  const Case cases[] = {{-1, 0, -1.0f}, {1, 1, 1.0f}, {2, 1, -1.0f}, {3, 5, 1.0f}, {4, 5, 0.0f}, {0x11, 2, 0.0f}, {0, 1, 0.0f}};
  for (const Case& c : cases) ASSERT_EQ(ctl_move_axis_flags(c.flags, 6), 0);
  std::lock_guard<std::mutex> lock(ctl.mutex);
  ASSERT_EQ(ctl.seen.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& r = ctl.seen[i];
    // The mode rides in the low bits of the parameter byte.
    EXPECT_EQ(r[3], 0xE0 + cases[i].mode) << cases[i].flags;
    float axis = 0, value = 0;
    // The axis number travels as a float in front of the value, so the data holds two floats.
    std::memcpy(&axis, r.data() + kHostOffData, 4);
    std::memcpy(&value, r.data() + kHostOffData + 4, 4);
    EXPECT_EQ(axis, 6.0f);
    EXPECT_EQ(value, cases[i].value) << cases[i].flags;
  }
}

TEST_F(CompoundTest, EngageTakesTheTickLengthOfTheSettings) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  storage::MainSettings& s = storage::main_settings();
  // A rate other than 50 with the tick length left at 20: the request succeeds, but a log line
  // tells of the mismatch.
  s.Hertz = 60;
  s.MillisecondsPerTick = 20;
  ASSERT_EQ(ctl_engage_axes_configured(), 0);
  EXPECT_TRUE(log.contains("Setting Frequency to 60 but mstick not set"));
  s.Hertz = 100;
  s.MillisecondsPerTick = 10;
  ASSERT_EQ(ctl_engage_axes_configured(), 0);
  std::lock_guard<std::mutex> lock(ctl.mutex);
  ASSERT_EQ(ctl.seen.size(), 2u);
  float tick = 0;
  std::memcpy(&tick, ctl.seen[0].data() + kHostOffData, 4);
  // 60 Hz did not shorten the tick; the second request follows its 10 ms setting.
  EXPECT_EQ(tick, 20.0f);
  std::memcpy(&tick, ctl.seen[1].data() + kHostOffData, 4);
  EXPECT_EQ(tick, 10.0f);
}

TEST_F(CompoundTest, SystemStartRefusesNetworkDirectOnEthernetBoardsAndSetsUpTheRobot) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  storage::MainSettings& s = storage::main_settings();
  s.VyqHardware = 2;
  s.NetworkDirect = 1;
  // Status 27 comes from the settings check alone, which is why the controller must have seen
  // nothing.
  EXPECT_EQ(ctl_start_system_configured(2, 8), 27);
  EXPECT_EQ(host.events, (std::vector<std::string>{
                             "error:Root not initialized.  You cannot use Network Direct method with Ethernet VYQ\n"}));
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    EXPECT_TRUE(ctl.seen.empty());
  }
  // NetworkDirect stays 1 from above. With another board type the same setting is accepted and
  // adds its own hardware command to the start.
  s.VyqHardware = 1;
  s.RemoteRobot = 2;
  s.RobotAddress = "10.1.22.3";
  s.RobotPort = 5151;
  s.RobotInterface = 1;
  ASSERT_EQ(ctl_start_system_configured(2, 8), 0);
  std::lock_guard<std::mutex> lock(ctl.mutex);
  std::vector<int> commands;
  for (const auto& r : ctl.seen) commands.push_back(r[2]);
  // The order matters: system start, the network-direct switch, the robot's device record, then
  // the hardware command that names the robot.
  EXPECT_EQ(commands, (std::vector<int>{CMD_START_SYSTEM, CMD_SET_HARDWARE, CMD_SET_ROBOT_DEVICE, CMD_SET_HARDWARE}));
  Serialdata robot;
  // Request 2 is the device record, compared field by field after copying it out of the packet.
  std::memcpy(&robot, ctl.seen[2].data() + kHostOffData, sizeof robot);
  EXPECT_EQ(robot.function, 14);
  // The first number of the address is in the lowest byte.
  EXPECT_EQ(robot.ip_address, 10u | (1u << 8) | (22u << 16) | (3u << 24));
  EXPECT_EQ(robot.socket_port, 5151);
  EXPECT_EQ(robot.handle, -1);
}

TEST_F(CompoundTest, RollingTheCameraSendsTheMoveRecordFirstUnlessARunHoldsIt) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  engine::reset_move_state(4);
  engine::reset_job_state();
  axis_table_state().camera_axis = 3;
  // Neither 4 nor 7, so the move record has to go out ahead of the camera command; the next call,
  // in state 4, sends the camera command alone.
  engine::move_state().runstate = 1;
  ASSERT_EQ(ctl_run_camera_alone(2, 250, true), 0);
  engine::move_state().runstate = 4;
  ASSERT_EQ(ctl_run_camera_alone(2, 250, false), 0);
  ctl.status[CMD_RUN_CAMERA] = 10;
  EXPECT_EQ(ctl_run_camera_alone(1, 10, false), 10);
  std::vector<int> commands;
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    for (const auto& r : ctl.seen) commands.push_back(r[2]);
    std::int32_t word72 = 0;
    std::memcpy(&word72, ctl.seen[0].data() + kHostOffData + 72, 4);
    EXPECT_EQ(word72, 3);  // the camera axis is active, and the second option
    // Recorder 2 rides in the low bits of the parameter byte.
    EXPECT_EQ(ctl.seen[1][3], 0x60 + 2);
  }
  ASSERT_GE(commands.size(), 4u);  // the run-state text may ask for the run state after
  // Three calls give four commands, as just the first sends the record. Later requests are left
  // out of the comparison.
  EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 4),
            (std::vector<int>{CMD_SET_MOVE_DATA, CMD_RUN_CAMERA, CMD_RUN_CAMERA, CMD_RUN_CAMERA}));
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back().rfind("error: Cannot roll camera\n System is in run state", 0), 0u) << host.events.back();
  // The camera axis set above is shared state; it is cleared so that later tests do not inherit
  // it.
  reset_axis_table();
}

}  // namespace
}  // namespace tavix::link
