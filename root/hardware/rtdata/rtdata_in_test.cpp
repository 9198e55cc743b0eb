// The real-time data input's XYZ stream: framing on the end marker, the XOR
// check, the scaling of the incoming pose, a missing record extrapolated, a
// following move stopped when the stream stops, and a sender other than the
// slot's address dropped (a real UDP socket on the loopback addresses).

#include "root/hardware/rtdata/rtdata_in.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/le_bytes.h"
#include "platform/rtk/console.h"
#include "root/core/commands/device_commands.h"
#include "root/core/state/controller_log.h"
#include "root/hardware/devices/device_ports.h"
#include "testing/board_peer.h"
#include "testing/corruption_sweep.h"

namespace tavix::hw {
namespace {

// A pose record as a sender writes it: camera, target, roll, focal length,
// a spare word, the XOR of the nine words and the end marker.
std::vector<std::uint8_t> xyz_record(const std::array<float, 8>& v, std::uint8_t marker0 = 0x10, bool bad_xor = false) {
  std::vector<std::uint8_t> r(kXyzRecordSize, 0);
  for (std::size_t i = 0; i < v.size(); ++i) store_u32le(r.data() + 4 * i, std::bit_cast<std::uint32_t>(v[i]));
  std::uint32_t x = 0;
  for (int w = 0; w < 9; ++w) x ^= load_u32le(r.data() + 4 * w);
  store_u32le(r.data() + 36, bad_xor ? x ^ 1u : x);
  r[40] = marker0;
  r[41] = 0x00;
  r[42] = 0x80;
  r[43] = 0x7F;
  return r;
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class RtDataInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root::msgring().reset();
    rtk::set_console_sink([this](std::string_view t) { console += t; });
    s.reset();
    s.rec.move.set_f32(rtw::kScale, 1.0f);
  }
  void TearDown() override {
    rtk::set_console_sink({});
    ports.close_all();
    root::device_state().reset();
  }
  bool take(const std::vector<std::uint8_t>& b) { return in.take(s, 1, b.data(), static_cast<int>(b.size())); }

  root::CoreState s;
  DevicePorts ports;
  RtDataIn in{ports};
  std::string console;
};

const std::array<float, 8> kA{1.0f, 2.0f, 1.5f, 4.0f, 2.0f, 1.5f, 0.1f, 0.035f};
const std::array<float, 8> kB{1.5f, 2.0f, 1.5f, 1.5f, 5.0f, 4.5f, 0.0f, 0.05f};

TEST_F(RtDataInTest, AStreamStartingMidRecordSynchronisesOnTheFirstMarkerAndTakesTheNextRecord) {
  const auto a = xyz_record(kA);
  // The last 20 bytes of a record, then a whole one.
  EXPECT_TRUE(take(cat({std::vector<std::uint8_t>(a.end() - 20, a.end()), xyz_record(kB)})));
  const RtIncoming got = [&] {
    in.rtdatain(s, Serialdata{});  // publishes (nothing read: one missing tick)
    return in.incoming();
  }();
  EXPECT_FLOAT_EQ(got.incoming[0], 1.5f);
  EXPECT_FLOAT_EQ(got.incoming[4], 5.0f);
  // Looking along +y and up by 3 over 3: pan 90 degrees, tilt 45.
  EXPECT_NEAR(got.incoming[root::pose::kPan], M_PI / 2, 1e-6);
  EXPECT_NEAR(got.incoming[root::pose::kTilt], M_PI / 4, 1e-6);
  EXPECT_FLOAT_EQ(got.incoming[12], 0.05f);
  EXPECT_EQ(got.records, 1u);
}

TEST_F(RtDataInTest, ABadXorWordDropsOneRecordAndAZeroFirstMarkerByteIsAMarker) {
  const auto a = xyz_record(kA);
  ASSERT_FALSE(take(std::vector<std::uint8_t>(a.end() - 4, a.end())));  // a marker: in step
  EXPECT_FALSE(take(xyz_record(kA, 0x10, /*bad_xor=*/true)));
  EXPECT_NE(console.find("Z: Checksum failure"), std::string::npos) << console;
  EXPECT_TRUE(take(xyz_record(kB, 0x00)));
  in.rtdatain(s, Serialdata{});
  EXPECT_FLOAT_EQ(in.incoming().incoming[0], 1.5f);
  // Junk between records: the frame is lost, the next markers find it again.
  std::vector<std::uint8_t> junk(60, 0x55);
  EXPECT_FALSE(take(junk));
  EXPECT_NE(console.find("Z: RT Input data error"), std::string::npos) << console;
  EXPECT_TRUE(take(cat({xyz_record(kA), xyz_record(kB)})));
}

TEST_F(RtDataInTest, TheScalingScalesRotatesAndShiftsThePose) {
  root::CartPose p{};
  p[0] = 1.0f;  // camera (1, 0, 0)
  p[3] = 1.0f;  // target (1, 1, 0)
  p[4] = 1.0f;
  p[root::pose::kPan] = 0.5f;
  s.rec.move.set_f32(rtw::kScale, 2.0f);
  s.rec.move.set_f32(rtw::kRotate, 90.0f);
  s.rec.move.set_f32(rtw::kXAdjust, 0.5f);
  s.rec.move.set_f32(rtw::kXAdjust + 8, -1.0f);
  root::CartPose out{};
  RtDataIn::rtscale(s, p, out);
  // Scaled (2, 0, 0) and (2, 2, 0); turned by 90 degrees: (0, 2), (-2, 2).
  EXPECT_NEAR(out[0], 0.5f, 1e-5);
  EXPECT_NEAR(out[1], 2.0f, 1e-5);
  EXPECT_NEAR(out[2], -1.0f, 1e-5);
  EXPECT_NEAR(out[3], -1.5f, 1e-5);
  EXPECT_NEAR(out[4], 2.0f, 1e-5);
  EXPECT_NEAR(out[root::pose::kPan], 0.5f + M_PI / 2, 1e-5);
  // Reflection through the first map table (x mirrored) negates the roll
  // and aims the pose again.
  std::array<float, 16> mirror{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(s.rec.map[0].data(), mirror.data(), sizeof mirror);
  s.rec.move.set_i32(rtw::kRollReflect, 2);
  p[root::pose::kRoll] = 0.25f;
  RtDataIn::rtscale(s, p, out);
  EXPECT_NEAR(out[0], -0.5f, 1e-5);
  EXPECT_NEAR(out[root::pose::kRoll], -0.25f, 1e-6);
  EXPECT_NEAR(out[root::pose::kPan], std::atan2(0.0, 1.0), 1e-5) << "from (-0.5, 2) to (1.5, 2)";
}

TEST_F(RtDataInTest, ADamagedStreamIsReadOnlyAsFarAsItCameAndTwoGoodRecordsAfterItAreFoundAgain) {
  const auto good = cat({xyz_record(kA), xyz_record(kB), xyz_record(kA)});
  auto check = [&](std::span<const std::uint8_t> bytes, const std::string& what) {
    RtDataIn fresh(ports);
    (void)fresh.take(s, 1, bytes.data(), static_cast<int>(bytes.size()));
    // Whatever came before, a marker and a good record are taken.
    const auto next = cat({xyz_record(kB), xyz_record(kB)});
    ASSERT_TRUE(fresh.take(s, 1, next.data(), static_cast<int>(next.size()))) << what;
    fresh.rtdatain(s, Serialdata{});
    ASSERT_FLOAT_EQ(fresh.incoming().incoming[0], 1.5f) << what;
  };
  tavix::testing::for_each_cut(good, check);
  tavix::testing::for_each_patch(good, 0, good.size() - 1, check);
}

// An axis record: marker, values, one spare word, marker.
std::vector<std::uint8_t> axis_record(const std::vector<float>& v) {
  std::vector<std::uint8_t> r(4 + 4 * v.size() + 8, 0);
  store_u32le(r.data(), 0x7F800010u);
  for (std::size_t i = 0; i < v.size(); ++i) store_u32le(r.data() + 4 + 4 * i, std::bit_cast<std::uint32_t>(v[i]));
  store_u32le(r.data() + r.size() - 4, 0x7F800010u);
  return r;
}

TEST_F(RtDataInTest, AxisRecordsSetTheAxesInCountsLessTheirInputOffsets) {
  s.start_system(3, 1);
  s.axes.axis[0].display_scale = 0.5f;
  s.axes.axis[1].display_scale = 1.0f;
  s.rec.move.set_i32(rtw::kInputAxes, 2);  // axis 2 is not the input's
  s.axes.act(2) = 77;
  // Mode 4: display units become counts.
  ASSERT_TRUE(in.take(s, 4, axis_record({100.0f, -20.0f, 5.0f}).data(), 4 + 12 + 8));
  EXPECT_EQ(s.axes.cmd(0), 200);
  EXPECT_EQ(s.axes.act(0), 200);
  EXPECT_EQ(s.axes.cmd(1), -20);
  EXPECT_EQ(s.axes.act(2), 77);
  // A position set in an axis-data mode keeps the jump as the axis's
  // offset; in mode 5 the values are counts already.
  root::device_state().slots[kDataInputSlot].mode = 5;
  s.axes.act(0, 1) = 1000;
  in.position_set(s, 0, 400);
  EXPECT_EQ(in.input_offset(0), 600);
  ASSERT_TRUE(in.take(s, 5, axis_record({1000.0f, 3.0f}).data(), 4 + 8 + 8));
  EXPECT_EQ(s.axes.cmd(0), 400) << "the record's 1000 less the offset";
  // An axis the host holds, or another mode, clears the offset.
  s.plan.axhold[0] = 1;
  in.position_set(s, 0, 0);
  EXPECT_EQ(in.input_offset(0), 0);
}

TEST_F(RtDataInTest, KespReadsAreCheckedAndMoreThanFourBadOnesStopTheMove) {
  static int stops = 0;
  stops = 0;
  in.stop_move = [] { ++stops; };
  auto read = [](bool good) {
    std::vector<std::uint8_t> r(kKespRead, 0);
    const float v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    std::uint32_t x = 0;
    for (int i = 0; i < 4; ++i) {
      store_u32le(r.data() + 4 * i, std::bit_cast<std::uint32_t>(v[i]));
      x ^= load_u32le(r.data() + 4 * i);
    }
    store_u32le(r.data() + 16, good ? x : x + 1);
    return r;
  };
  EXPECT_TRUE(in.take(s, 2, read(true).data(), kKespRead));
  EXPECT_NE(console.find("Z: Posns are  1.000  2.000  3.000  4.000"), std::string::npos) << console;
  EXPECT_FALSE(in.take(s, 2, read(true).data(), 59)) << "only a read of 60 bytes counts";
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(in.take(s, 2, read(false).data(), kKespRead));
  EXPECT_NE(console.find("Z: Failed comms keep axes moving!"), std::string::npos) << console;
  EXPECT_EQ(stops, 0);
  (void)in.take(s, 2, read(false).data(), kKespRead);
  EXPECT_EQ(stops, 1);
  EXPECT_NE(console.find("Z: Bad comms > 4 stop 5"), std::string::npos) << console;
  // A good read starts the count again.
  (void)in.take(s, 2, read(true).data(), kKespRead);
  (void)in.take(s, 2, read(false).data(), kKespRead);
  EXPECT_EQ(stops, 1);
}

// The input slot on UDP at 127.0.0.1 and senders on loopback addresses.
class RtDataInUdp : public RtDataInTest {
 protected:
  void SetUp() override {
    RtDataInTest::SetUp();
    port = tavix::testing::free_udp_port();
    slot.function = kDataInputSlot;
    slot.mode = 1;
    slot.link = 1;
    slot.direction = 1;
    slot.ip_address = 0x0100007Fu;  // 127.0.0.1
    slot.socket_port = port;
    ASSERT_EQ(ports.socket_set(kDataInputSlot, slot), 0) << console;
  }
  void send_from(const char* from, const std::vector<std::uint8_t>& d) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    (void)::inet_pton(AF_INET, from, &me.sin_addr);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
  }
  // Ticks until a record is taken (or 10 s pass).
  bool tick_until_taken(std::uint32_t records) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      in.rtdatain(s, slot);
      if (in.incoming().records >= records) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::uint16_t port = 0;
  Serialdata slot{};
};

TEST_F(RtDataInUdp, AMissingRecordIsExtrapolatedOnceThenAFollowingMoveStops) {
  static int stops = 0;
  stops = 0;
  in.stop_move = [] { ++stops; };
  s.rec.move.set_i32(rtw::kExtrapolate, 1);
  send_from("127.0.0.1", xyz_record(kA));  // opens the frame
  send_from("127.0.0.1", xyz_record(kA));
  ASSERT_TRUE(tick_until_taken(1)) << console;
  send_from("127.0.0.1", xyz_record(kB));
  ASSERT_TRUE(tick_until_taken(2)) << console;
  // A move follows the input from here.
  s.rec.move.set_i32(rtw::kCartMode, 9);
  s.run.r_runstate = root::rs::R_RUNN;
  // Nothing comes: the next tick goes on as the last two went.
  in.rtdatain(s, slot);
  const RtIncoming once = in.incoming();
  EXPECT_EQ(once.missed, 1);
  EXPECT_FLOAT_EQ(once.scaled[0], 2.0f * 1.5f - 1.0f);
  EXPECT_EQ(stops, 0);
  in.rtdatain(s, slot);
  EXPECT_EQ(stops, 1) << "a move following the input stops once the input stops";
  EXPECT_EQ(in.incoming().missed, 2);
}

TEST_F(RtDataInUdp, RecordsFromAnotherSenderAreDropped) {
  send_from("127.0.0.2", cat({xyz_record(kA), xyz_record(kB)}));
  for (int i = 0; i < 50; ++i) in.rtdatain(s, slot);
  EXPECT_EQ(in.incoming().records, 0u);
  send_from("127.0.0.1", cat({xyz_record(kA), xyz_record(kB)}));
  ASSERT_TRUE(tick_until_taken(1)) << console;
  EXPECT_FLOAT_EQ(in.incoming().incoming[0], 1.5f);
  EXPECT_GE(ports.dropped(kDataInputSlot), 1u);
}

// ---- Text records, trackers and the followed point, each over a real UDP
// socket from a sender on 127.0.0.1.

class RtDataTrackers : public RtDataInUdp {
 protected:
  void SetUp() override {
    RtDataInUdp::SetUp();
    in.moves = &moves;
    s.start_system(3, 1);
    s.timing.test_ticks = 5;  // not a second's first tick
  }
  // One datagram from the slot's sender, then ticks until a reading is
  // taken (the records count rises).
  bool feed(int mode, const std::string& text) {
    slot.mode = mode;
    const std::uint32_t before = in.incoming().records;
    send_from("127.0.0.1", std::vector<std::uint8_t>(text.begin(), text.end()));
    return tick_until_taken(before + 1);
  }
  // A tick with nothing read.
  void silent_tick(int mode) {
    slot.mode = mode;
    in.rtdatain(s, slot);
  }
  std::array<float, 3> followed() { return in.incoming().followed; }
  root::MoveByCommand moves;
};

TEST_F(RtDataTrackers, ImageTrackerRecordsTurnPanAndTiltOnAndOffAndSilenceLetsGo) {
  s.rec.rig.set_i32(rig::kAxisPan, 1);
  s.rec.rig.set_i32(rig::kAxisTilt, 2);
  struct Case { const char* text; float pan, tilt; };
  const Case cases[] = {
      {"T 20.5 -30\r\n", 1.0f, 1.0f},
      {"T -11,11\n", -1.0f, -1.0f},
      {"T 10 -10 7\r\n", 0.0f, 0.0f},     // the band's edges move nothing
      {"junk T 15 0\n", 1.0f, 0.0f},     // text before the letter is dropped
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(feed(3, c.text)) << c.text << console;
    EXPECT_EQ(moves.axis_velocity[1], c.pan) << c.text;
    EXPECT_EQ(moves.axis_velocity[2], c.tilt) << c.text;
  }
  // A record split over two reads is taken when its line end comes; the
  // ticks between without a whole record are silence, which lets go.
  slot.mode = 3;
  send_from("127.0.0.1", {'T', ' ', '-', '5', '0'});
  for (int i = 0; i < 20; ++i) in.rtdatain(s, slot);
  EXPECT_EQ(moves.axis_velocity[1], 0.0f);
  ASSERT_TRUE(feed(3, " 0\n"));
  EXPECT_EQ(moves.axis_velocity[1], -1.0f);
  // The tracker falls silent: five ticks and both axes are let go.
  for (int i = 0; i < kTrackSilentTicks - 1; ++i) silent_tick(3);
  EXPECT_EQ(moves.axis_velocity[1], -1.0f);
  silent_tick(3);
  EXPECT_EQ(moves.axis_velocity[1], 0.0f);
  // So does a slot that closes under a moving axis.
  ASSERT_TRUE(feed(3, "T 50 50\n"));
  EXPECT_EQ(moves.axis_velocity[2], -1.0f);
  in.input_closed();
  EXPECT_EQ(moves.axis_velocity[2], 0.0f);
}

TEST_F(RtDataTrackers, AxisFollowerRecordsGiveTargetsStrictlyInsideTheLimits) {
  for (auto& a : s.axes.axis) a.max_limit = a.min_limit = blank_float();
  s.axes.axis[1].max_limit = 100.0f;
  s.axes.axis[1].min_limit = -100.0f;
  ASSERT_TRUE(feed(6, "F 1.5 100 -3\r\n")) << console;
  EXPECT_EQ(moves.axis_target[0], 1.5f);
  EXPECT_TRUE(is_blank_value(moves.axis_target[1])) << "on the limit is not inside it";
  EXPECT_EQ(moves.axis_target[2], -3.0f);
  EXPECT_NE(console.find("R: Ignore over/under pos ax 1 of 100.00"), std::string::npos) << console;
  // A value that is no number never becomes a target; a short record
  // leaves the axes it does not name alone.
  ASSERT_TRUE(feed(6, "F nan 99.5\n"));
  EXPECT_EQ(moves.axis_target[0], 1.5f);
  EXPECT_EQ(moves.axis_target[1], 99.5f);
  EXPECT_EQ(moves.axis_target[2], -3.0f);
}

// A record whose line end came is overrun by text before it is read: the
// buffer empties and the record goes with it; the next record is taken.
TEST_F(RtDataTrackers, AFollowerRecordOverrunBeforeItIsReadIsDroppedAndTheNextIsTaken) {
  for (auto& a : s.axes.axis) a.max_limit = a.min_limit = blank_float();
  const std::string record = "F 1.5 2.5\n";
  const std::string over = record + std::string(kRtInBuffer - 2, 'x');
  const std::uint32_t before = in.incoming().records;
  (void)in.take(s, 6, reinterpret_cast<const std::uint8_t*>(over.data()), static_cast<int>(over.size()));
  EXPECT_EQ(in.incoming().records, before);
  ASSERT_TRUE(feed(6, "F 3.5\n")) << console;
  EXPECT_EQ(moves.axis_target[0], 3.5f);
}

TEST_F(RtDataTrackers, TracabFollowsTheWantedPlayerThroughTheFieldsRotationAndCorner) {
  Rigdata& rig = s.rec.rig;
  rig.set_f32(followrig::kCorner, 10.0f);
  rig.set_f32(followrig::kCorner + 1, 20.0f);
  rig.set_f32(followrig::kCorner + 2, 1.0f);
  rig.set_f32(followrig::kFieldRotation, 90.0f);
  rig.set_i32(followrig::kFollowMode, 0);  // "Home Team"
  rig.set_i32(followrig::kPlayer, 7);
  const std::string frame = "1234:1,1,9,100,200,1.5;1,2,7,300,-400,2.0;0,3,7,1,1,0;:-500,600,90;:";
  ASSERT_TRUE(feed(7, frame)) << console;
  EXPECT_EQ(rig.i32(followrig::kSelected), 1);
  // (3, -4) turned by 90 degrees is (4, 3), then the corner.
  std::array<float, 3> f = followed();
  EXPECT_NEAR(f[0], 14.0f, 1e-5);
  EXPECT_NEAR(f[1], 23.0f, 1e-5);
  EXPECT_NEAR(f[2], 1.0f, 1e-5);
  // The player leaves: the selection stays, and the miss is logged once.
  ASSERT_TRUE(feed(7, "1235:1,1,9,100,200,1.5;:0,0,0;:"));
  ASSERT_TRUE(feed(7, "1236:1,1,9,100,200,1.5;:0,0,0;:"));
  EXPECT_EQ(rig.i32(followrig::kSelected), 1);
  std::size_t logged = 0;
  for (std::size_t at = 0; (at = console.find("R: Home Team Player 7 not found", at)) != std::string::npos; ++at) ++logged;
  EXPECT_EQ(logged, 1u) << console;
  // The ball, in metres and up.
  rig.set_i32(followrig::kFollowMode, 3);
  rig.set_f32(followrig::kFieldRotation, 0.0f);
  ASSERT_TRUE(feed(7, frame));
  f = followed();
  EXPECT_NEAR(f[0], 10.0f - 5.0f, 1e-5);
  EXPECT_NEAR(f[1], 20.0f + 6.0f, 1e-5);
  EXPECT_NEAR(f[2], 1.0f + 0.9f, 1e-5);
  // Missing frames: the point coasts half a step once, then stands.
  ASSERT_TRUE(feed(7, "1:;:-400,600,90;:"));  // one metre on in x
  silent_tick(7);
  EXPECT_NEAR(followed()[0], 6.5f, 1e-5);
  silent_tick(7);
  silent_tick(7);
  EXPECT_NEAR(followed()[0], 6.75f, 1e-5) << "coasting stops after two misses";
}

TEST_F(RtDataTrackers, AZoneJumpKeepsTheLastPointAndTheDeadBandHoldsAStillTarget) {
  Rigdata& rig = s.rec.rig;
  rig.set_i32(followrig::kFollowMode, 4);  // "Zone"
  ASSERT_TRUE(feed(7, "1:;:0,0,0;:1.0,2.0,0.5,30.0"));
  EXPECT_NEAR(followed()[0], 1.0f, 1e-6);
  EXPECT_NEAR(in.incoming().followed_fov, 30.0f, 1e-6);
  // Twelve metres on in x is a jump: x stays, y moves.
  ASSERT_TRUE(feed(7, "2:;:0,0,0;:13.0,3.0,0.5,30.0"));
  EXPECT_NEAR(followed()[0], 1.0f, 1e-6);
  EXPECT_NEAR(followed()[1], 3.0f, 1e-6);
  // Dead band of 0.5 m: still readings set the held point, and a step
  // inside the band leaves the point there.
  rig.set_i32(followrig::kFilterOn + 1, 1);
  rig.set_f32(followrig::kFilterFactor + 1, 0.5f);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(feed(7, "3:;:0,0,0;:1.0,3.0,0.5,30.0"));
  ASSERT_TRUE(feed(7, "4:;:0,0,0;:1.3,3.0,0.5,30.0"));
  EXPECT_NEAR(followed()[0], 1.0f, 1e-6);
  ASSERT_TRUE(feed(7, "5:;:0,0,0;:2.0,3.0,0.5,30.0"));
  EXPECT_NEAR(followed()[0], 2.0f, 1e-6) << "out of the band the point moves";
}

TEST_F(RtDataTrackers, MagneticTrackerLinesInInchesAndNatNetFramesPlaceThePoint) {
  ASSERT_TRUE(feed(9, "1 10.0 20.0 -30.0\r\n")) << console;
  std::array<float, 3> f = followed();
  EXPECT_NEAR(f[0], 0.254f, 1e-6);
  EXPECT_NEAR(f[1], -0.508f, 1e-6);
  EXPECT_NEAR(f[2], 0.762f, 1e-6);
  // Not a tracker line: nothing taken.
  slot.mode = 9;
  send_from("127.0.0.1", {'2', ' ', '1', ' ', '1', ' ', '1', '\n'});
  for (int i = 0; i < 20; ++i) in.rtdatain(s, slot);
  EXPECT_EQ(in.incoming().followed_count, 1u);

  // A NatNet frame of data: a marker set, two rigid bodies; the last wins,
  // its y up.
  std::vector<std::uint8_t> d;
  auto u16 = [&](std::uint16_t v) { d.push_back(v & 0xFF); d.push_back(v >> 8); };
  auto i32 = [&](std::int32_t v) { for (int k = 0; k < 4; ++k) d.push_back(static_cast<std::uint8_t>(v >> (8 * k))); };
  auto f32 = [&](float v) { i32(std::bit_cast<std::int32_t>(v)); };
  u16(kNatNetFrameOfData);
  u16(0);
  i32(77);  // frame
  i32(1);   // marker sets
  for (char c : std::string("cam")) d.push_back(static_cast<std::uint8_t>(c));
  d.push_back(0);
  i32(1);
  f32(9); f32(9); f32(9);
  i32(0);   // other markers
  i32(2);   // rigid bodies
  for (float x : {5.0f, 0.5f}) {
    i32(1);
    f32(x); f32(1.2f); f32(0.25f); f32(0); f32(0); f32(0); f32(1);
    i32(1);
    f32(0); f32(0); f32(0); i32(3); f32(0.01f);
    f32(0.001f); u16(0);
  }
  store_u16le(d.data() + 2, static_cast<std::uint16_t>(d.size() - 4));
  slot.mode = 11;
  const std::uint32_t before = in.incoming().records;
  send_from("127.0.0.1", d);
  ASSERT_TRUE(tick_until_taken(before + 1)) << console;
  f = followed();
  EXPECT_NEAR(f[0], 0.5f, 1e-6);
  EXPECT_NEAR(f[1], -0.25f, 1e-6);
  EXPECT_NEAR(f[2], 1.2f, 1e-6);
  // Every cut and every patched count of the frame is read only as far as
  // it came.
  std::array<float, 3> xyz{};
  tavix::testing::for_each_cut(d, [&](std::span<const std::uint8_t> b, const std::string&) {
    (void)natnet_frame(b.data(), b.size(), xyz);
  });
  tavix::testing::for_each_patch(d, 0, d.size(), [&](std::span<const std::uint8_t> b, const std::string&) {
    (void)natnet_frame(b.data(), b.size(), xyz);
  });
  const std::string text = "1234:1,1,9,100,200,1.5;1,2,7,300,-400,2.0;:-500,600,90;:1.0,2.0,0.5,30.0;P3";
  TracabTable t;
  tracab_read(text, t);
  EXPECT_EQ(t.preset, 3);
  EXPECT_TRUE(t.has_zone);
  tavix::testing::for_each_cut(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               [&](std::span<const std::uint8_t> b, const std::string&) {
                                 TracabTable u;
                                 tracab_read(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), u);
                               });
}

TEST_F(RtDataTrackers, ModeTenYieldsNothingAndCountsMissingTicks) {
  slot.mode = 10;
  send_from("127.0.0.1", {'a', 'n', 'y', '\n'});
  for (int i = 0; i < 5; ++i) in.rtdatain(s, slot);
  EXPECT_EQ(in.incoming().missed, 5);
  EXPECT_EQ(in.incoming().records, 0u);
}

}  // namespace
}  // namespace tavix::hw
