// The real-time data output against a UDP peer on 127.0.0.1: the pose,
// axis, text and D1 records as they leave the "Data Output" slot, their
// checksums and end markers, the frame word, and the pulse modes' history.

#include "root/hardware/rtdata/rtdata_out.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "common/le_bytes.h"
#include "common/movedata.h"
#include "root/core/state/controller_log.h"
#include "root/curves/kinematics_models.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::hw {
namespace {

using root::rs::R_IDLE;
using root::rs::R_RUNN;

// A UDP socket on 127.0.0.1 that keeps what it receives.
struct Receiver {
  Receiver() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~Receiver() { ::close(fd); }
  // The next datagram within 10 s; empty when none came.
  std::vector<std::uint8_t> next() {
    std::vector<std::uint8_t> b(2048);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::recv(fd, b.data(), b.size(), MSG_DONTWAIT);
      if (n >= 0) {
        b.resize(static_cast<std::size_t>(n));
        return b;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  }
  int fd = -1;
  std::uint16_t port = 0;
};

float f32_at(const std::vector<std::uint8_t>& d, std::size_t at) { return std::bit_cast<float>(load_u32le(d.data() + at)); }

std::uint32_t xor_of(const std::vector<std::uint8_t>& d, int words) {
  std::uint32_t x = 0;
  for (int i = 0; i < words; ++i) x ^= load_u32le(d.data() + 4 * i);
  return x;
}

class RtDataOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root::msgring().reset();
    s.reset();
    s.start_system(6, 2);
    for (Axisdata& a : s.axes.axis) {
      a.internal_scale = 0.001f;
      a.display_scale = 0.1f;
    }
    // Orthogonal axes: track 0, lift 1, lateral 2; the camera's nodal point
    // sits on them.
    Rigdata& rig = s.rec.rig;
    for (std::size_t w = rig::kAxisTrack; w <= rig::kAxisLateral; ++w) rig.set_i32(w, -1);
    rig.set_i32(rig::kModel, 3);
    rig.set_i32(rig::kAxisTrack, 0);
    rig.set_i32(rig::kAxisLift, 1);
    rig.set_i32(rig::kAxisLateral, 2);
    s.axes.act(0) = 1500;  // measured: 1.5 m
    s.axes.cmd(1) = 700;   // driven: its demand, 0.7 m
    s.axes.act(1) = 9999;
    s.axes.state_word[1] = 1;
    s.rec.lens[0].data.focal_length = 0.05f;
    s.rec.rig_received = 1;
    root::reset_kinematic_models();
    root::install_kinematic_models();
    slot.function = kDataOutputSlot;
    slot.link = 1;
    slot.direction = 2;
    slot.ip_address = 0x0100007Fu;  // 127.0.0.1
    slot.socket_port = rx.port;
  }
  void TearDown() override {
    ports.close_all();
    root::reset_kinematic_models();
  }
  void open(int mode) {
    slot.mode = mode;
    ASSERT_EQ(ports.socket_set(kDataOutputSlot, slot), 0);
  }

  root::CoreState s;
  DevicePorts ports;
  RtDataOut out{ports};
  Serialdata slot{};
  Receiver rx;
};

TEST_F(RtDataOutTest, APoseRecordCarriesThePoseItsXorWordAndTheEndMarker) {
  open(1);
  out.rtdataout(s, slot, nullptr);
  const auto d = rx.next();
  ASSERT_EQ(d.size(), kPoseRecordSize);
  EXPECT_FLOAT_EQ(f32_at(d, 0), 1.5f);
  EXPECT_FLOAT_EQ(f32_at(d, 8), 0.7f);
  EXPECT_FLOAT_EQ(f32_at(d, 12), 3.5f) << "2 m ahead without a focus axis";
  EXPECT_FLOAT_EQ(f32_at(d, 28), 50.0f) << "the lens's focal length in millimetres";
  EXPECT_FLOAT_EQ(f32_at(d, 32), 2.0f) << "the focus distance without a focus axis";
  EXPECT_EQ(load_u32le(d.data() + 36), xor_of(d, 9));
  EXPECT_EQ((std::vector<std::uint8_t>(d.end() - 4, d.end())), (std::vector<std::uint8_t>{0x10, 0x00, 0x80, 0x7F}));
  // With a focus axis, the word is its position plus the lens's infinity
  // offset, in millimetres.
  s.rec.focus_axis[0] = 4;
  s.axes.act(4) = 3000;
  s.rec.lens[0].data.infinity_offset = 0.25f;
  out.rtdataout(s, slot, nullptr);
  const auto e = rx.next();
  ASSERT_EQ(e.size(), kPoseRecordSize);
  EXPECT_FLOAT_EQ(f32_at(e, 32), 3250.0f);
  EXPECT_EQ(load_u32le(e.data() + 36), xor_of(e, 9));
}

TEST_F(RtDataOutTest, TheFrameWordCarriesTheFrameOnlyWhileShooting) {
  s.rec.move.set_f32(mvd::r_moveframes, 100.0f);
  s.rec.move.set_i32(mvd::r_startframe, 10);
  s.run.r_rtime = 0.5;
  struct Case {
    int state;
    std::uint32_t word;
  };
  const Case cases[] = {{R_IDLE, static_cast<std::uint32_t>(R_IDLE) << 8},
                        {R_RUNN, (60u << 16) | (static_cast<std::uint32_t>(R_RUNN) << 8) | 1u},
                        {root::rs::R_STPG, static_cast<std::uint32_t>(root::rs::R_STPG) << 8}};
  open(7);
  for (const Case& c : cases) {
    s.run.r_runstate = static_cast<std::int16_t>(c.state);
    out.rtdataout(s, slot, nullptr);
    const auto d = rx.next();
    ASSERT_EQ(d.size(), kPoseRecordSize);
    EXPECT_EQ(load_u32le(d.data() + 32), c.word) << "state " << c.state;
    EXPECT_EQ(load_u32le(d.data() + 36), xor_of(d, 9));
  }
}

TEST_F(RtDataOutTest, AxisRecordsHoldTheOutputAxisCountOfValues) {
  s.axes.act(2) = -400;
  struct Case {
    int mode;
    int count;
    std::vector<float> values;
  };
  const Case cases[] = {
      {3, 3, {150.0f, 70.0f, -40.0f}},                    // display units
      {9, 3, {1500.0f, 700.0f, -400.0f}},                 // raw counts
      {3, 8, {150.0f, 70.0f, -40.0f, 0, 0, 0, 0, 0}},     // beyond the axes: 0
      {3, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " count " << c.count);
    s.rec.move.set_i32(kOutputAxisCount, c.count);
    open(c.mode);
    out.rtdataout(s, slot, nullptr);
    const auto d = rx.next();
    ASSERT_EQ(d.size(), 4 * c.values.size() + 8);
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_FLOAT_EQ(f32_at(d, 4 * i), c.values[i]) << i;
    EXPECT_EQ(load_u32le(d.data() + 4 * c.values.size()), xor_of(d, c.count));
    EXPECT_EQ(load_u32le(d.data() + 4 * c.values.size() + 4), 0x7F800010u);
  }
  // Mode 10: the last word is the frame word; a count beyond the table is
  // held to it.
  s.rec.move.set_i32(kOutputAxisCount, 3);
  open(10);
  out.rtdataout(s, slot, nullptr);
  auto d = rx.next();
  ASSERT_EQ(d.size(), 20u);
  EXPECT_EQ(load_u32le(d.data() + 8), static_cast<std::uint32_t>(s.run.r_runstate) << 8);
  s.rec.move.set_i32(kOutputAxisCount, 1000);
  open(3);
  out.rtdataout(s, slot, nullptr);
  d = rx.next();
  EXPECT_EQ(d.size(), 4u * root::kMaxAxes + 8);
}

TEST_F(RtDataOutTest, TheD1MessageSumsToSixtyFourAndKeepsALensFieldWithoutARange) {
  // A zoom axis a 64th of the way through its range: 40,000 = 0x009C40.
  Axisdata& z = s.axes.axis[3];
  z.internal_scale = 1.0f;
  z.display_scale = 0.25f;
  z.min_limit = 0.0f;
  z.max_limit = 2097152.0f;
  s.axes.act(3) = 131072;  // 32,768 display units
  s.rec.zoom_axis[0] = 3;
  std::array<std::uint8_t, kRtRecordMax> rec{};
  out.take_values(s, 11);
  ASSERT_EQ(out.build(s, 11, rec.data()), static_cast<int>(kD1Size));
  EXPECT_EQ(rec[0], 0xD1);
  EXPECT_EQ(rec[1], 0xFF);
  EXPECT_EQ((std::array<int, 3>{rec[20], rec[21], rec[22]}), (std::array<int, 3>{0x40, 0x9C, 0x00}));
  // The checksum makes every message sum to 64: one whose first 28 bytes
  // sum to 64 carries 0.
  EXPECT_EQ(std::accumulate(rec.begin(), rec.begin() + 29, 0u) % 256u, 64u);
  // Without a range (equal limits), and then without a zoom axis, the
  // field keeps what it held.
  s.axes.act(3) = 5000;
  z.max_limit = z.min_limit;
  out.take_values(s, 11);
  (void)out.build(s, 11, rec.data());
  EXPECT_EQ(rec[21], 0x9C);
  s.rec.zoom_axis[0] = -1;
  out.take_values(s, 11);
  (void)out.build(s, 11, rec.data());
  EXPECT_EQ(rec[21], 0x9C);
  // Positions and angles: camera x 1.5 m is 384,000 = 0x05DC00.
  s.axes.act(0) = 1500;
  out.take_values(s, 11);
  (void)out.build(s, 11, rec.data());
  EXPECT_EQ((std::array<int, 3>{rec[14], rec[15], rec[16]}), (std::array<int, 3>{0x00, 0xDC, 0x05}));
  EXPECT_EQ(std::accumulate(rec.begin(), rec.begin() + 29, 0u) % 256u, 64u);
  // Over the slot: 29 bytes.
  open(11);
  out.rtdataout(s, slot, nullptr);
  EXPECT_EQ(rx.next().size(), kD1Size);
}

TEST_F(RtDataOutTest, TextLinesEndWithTheirTerminatorAndTheTrackerLineNeedsPanAndTilt) {
  s.rec.rig.set_i32(rig::kAxisPan, 3);
  s.rec.rig.set_i32(rig::kAxisTilt, 4);
  s.axes.act(3) = 1000;  // 1 rad
  s.axes.act(4) = -500;
  s.timing.test_ticks = 7;
  open(5);
  out.rtdataout(s, slot, nullptr);
  const auto r = rx.next();
  const std::string want = "R7:57.296 -28.648 0.000 \r";
  ASSERT_EQ(r.size(), want.size() + 1);
  EXPECT_EQ(std::string(r.begin(), r.end() - 1), want);
  EXPECT_EQ(r.back(), 0);
  s.rec.move.set_i32(kOutputAxisCount, 6);
  open(8);
  out.rtdataout(s, slot, nullptr);
  const auto t = rx.next();
  EXPECT_EQ(std::string(t.begin(), t.end()), std::string("T:100.000 -50.000 \r\n") + '\0');
  // No tilt axis: nothing is sent (the next datagram is the R-line that
  // follows it).
  s.rec.rig.set_i32(rig::kAxisTilt, -1);
  out.rtdataout(s, slot, nullptr);
  slot.mode = 5;
  out.rtdataout(s, slot, nullptr);
  EXPECT_EQ(rx.next()[0], 'R');
}

TEST_F(RtDataOutTest, ThePulseModesInterpolateTheHistoryAndKeepSixteenValues) {
  s.start_system(20, 5);
  for (Axisdata& a : s.axes.axis) {
    a.internal_scale = 0.001f;
    a.display_scale = 1.0f;
  }
  s.rec.move.set_i32(kOutputAxisCount, 20);
  // Three ticks: axis a at 10a, then 10a + 100, then 10a + 300.
  for (const int step : {0, 100, 300}) {
    for (int a = 0; a < 20; ++a) s.axes.act(a) = 10 * a + step;
    out.take_values(s, 4);
    out.rthistory_push(s, 4);
  }
  std::array<std::uint8_t, kRtRecordMax> rec{};
  struct Case {
    double x;
    float axis2;
  };
  // x 1: this tick; 0: the tick before; -1: two ticks back; between, linear.
  const Case cases[] = {{1.0, 320.0f}, {0.0, 120.0f}, {0.5, 220.0f}, {-0.5, 70.0f}, {-1.0, 20.0f}};
  for (const Case& c : cases) {
    out.rthistory_interp(s, c.x);
    ASSERT_EQ(out.build(s, 4, rec.data()), 4 * 20 + 8);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(load_u32le(rec.data() + 8)), c.axis2) << "x " << c.x;
    // Axes 17 and up: the history keeps 16 values.
    EXPECT_EQ(load_u32le(rec.data() + 4 * 16), 0u);
    EXPECT_EQ(load_u32le(rec.data() + 4 * 19), 0u);
  }
  // No pulse this tick: nothing goes out (the next datagram is the axis
  // record that follows it).
  open(4);
  out.rtdataout(s, slot, nullptr);
  slot.mode = 3;
  out.rtdataout(s, slot, nullptr);
  EXPECT_EQ(rx.next().size(), 4u * 20 + 8);
  EXPECT_EQ(out.axis_values()[19], 490.0f) << "mode 3 keeps every axis";
}

}  // namespace
}  // namespace tavix::hw
