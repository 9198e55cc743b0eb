// A real Keldrun process with its "Data Output" slot on UDP to a peer on
// 127.0.0.1: once a rig record has come, every tick sends the axis record
// of the axes as they stand. Its "Data Input" slot takes an XYZ stream from
// a sender on 127.0.0.1 into the incoming pose the host reads back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "common/serialdata.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

constexpr int kAxes = 3;

class KeldrunRtData : public tavix::testing::KeldrunProcessTest {
 protected:
  KeldrunRtData() : KeldrunProcessTest(ReplyCheck::kAny) {}
  void SetUp() override {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    port_ = ntohs(sa.sin_port);
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Datagrams that came within `ms`, up to `max`.
  std::vector<std::vector<std::uint8_t>> receive(std::size_t max, int ms) {
    std::vector<std::vector<std::uint8_t>> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::uint8_t> b(2048);
    while (got.size() < max && std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::recv(fd_, b.data(), b.size(), MSG_DONTWAIT);
      if (n >= 0) got.emplace_back(b.begin(), b.begin() + n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(KeldrunRtData, AxisRecordsReachAUdpPeerEveryTickOnceARigHasCome) {
  const std::int32_t axes = kAxes;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  for (int a = 0; a < kAxes; ++a) {
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    ASSERT_TRUE(encode_axisdata(testing::run_axis(), bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
  }
  Movedata m{};
  m.set_i32(532, kAxes);  // axes in the record
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  Serialdata slot{};
  slot.function = 4;
  slot.mode = 3;  // "50Hz Axis"
  slot.link = 1;
  slot.direction = 2;
  slot.ip_address = 0x0100007Fu;  // 127.0.0.1
  slot.socket_port = port_;
  std::vector<std::uint8_t> bytes(Serialdata::kSize);
  ASSERT_TRUE(encode_record(slot, MutableByteSpan(bytes)));
  ASSERT_EQ(ask(CMD_SET_SERIAL_DEVICE, 0xE0 | 4, bytes.data(), bytes.size()).status, E_OK) << proc->console();
  const float tick_ms = 20.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
  // No rig record yet: the output waits.
  EXPECT_TRUE(receive(1, 300).empty());
  Rigdata rig{};
  rig.set_i32(rig::kModel, -1);
  std::vector<std::uint8_t> rb(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rb));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rb.data(), rb.size()).status, E_OK) << proc->console();
  const float at = 2.5f;
  ASSERT_EQ(ask(CMD_SET_AXIS_POSITION, 0x80 | 1, &at, sizeof at).status, E_OK) << proc->console();
  // One record a tick: 25 of them within a generous time.
  const auto got = receive(25, 30000);
  ASSERT_EQ(got.size(), 25u) << proc->console();
  for (const auto& d : got) {
    ASSERT_EQ(d.size(), 4u * kAxes + 8);
    std::uint32_t x = 0;
    for (int i = 0; i < kAxes; ++i) x ^= load_u32le(d.data() + 4 * i);
    EXPECT_EQ(load_u32le(d.data() + 4 * kAxes), x);
    EXPECT_EQ(load_u32le(d.data() + 4 * kAxes + 4), 0x7F800010u);
  }
  // Axis 1 stands at 2.5 (display units of 0.001 a count).
  EXPECT_NEAR(std::bit_cast<float>(load_u32le(got.back().data() + 4)), 2.5f, 0.002f);
}

TEST_F(KeldrunRtData, AnXyzStreamSetsTheIncomingPose) {
  const std::int32_t axes = 1;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  const std::uint16_t in_port = tavix::testing::free_udp_port();
  Serialdata slot{};
  slot.function = 5;
  slot.mode = 1;  // "XYZ"
  slot.link = 1;
  slot.direction = 1;
  slot.ip_address = 0x0100007Fu;  // 127.0.0.1
  slot.socket_port = in_port;
  std::vector<std::uint8_t> bytes(Serialdata::kSize);
  ASSERT_TRUE(encode_record(slot, MutableByteSpan(bytes)));
  ASSERT_EQ(ask(CMD_SET_SERIAL_DEVICE, 0xE0 | 5, bytes.data(), bytes.size()).status, E_OK) << proc->console();
  const float tick_ms = 20.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
  // Pose records: camera (1, 2, 1.5), target (4, 2, 1.5), roll, focal
  // length, a spare word, the XOR word and the end marker.
  const float pose[8] = {1.0f, 2.0f, 1.5f, 4.0f, 2.0f, 1.5f, 0.0f, 0.035f};
  std::vector<std::uint8_t> rec(44, 0);
  for (int i = 0; i < 8; ++i) store_u32le(rec.data() + 4 * i, std::bit_cast<std::uint32_t>(pose[i]));
  std::uint32_t x = 0;
  for (int w = 0; w < 9; ++w) x ^= load_u32le(rec.data() + 4 * w);
  store_u32le(rec.data() + 36, x);
  store_u32le(rec.data() + 40, 0x7F800010u);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(in_port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  float got_x = 0.0f, got_tx = 0.0f;
  while (std::chrono::steady_clock::now() < end) {
    (void)::sendto(fd_, rec.data(), rec.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const HostReply r = ask(CMD_GET_CART_SETS, 0);
    ASSERT_EQ(r.status, E_OK);
    ASSERT_GE(r.value_size, 48u * 4u);
    // The second 24 floats: the values last received.
    got_x = std::bit_cast<float>(load_u32le(r.value + 96));
    got_tx = std::bit_cast<float>(load_u32le(r.value + 96 + 12));
    if (got_x == 1.0f) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FLOAT_EQ(got_x, 1.0f) << proc->console();
  EXPECT_FLOAT_EQ(got_tx, 4.0f);
}

// Cartesian mode 9 on an orthogonal rig (model 3: track, lift, lateral,
// pan, tilt, all placed by the kinematics) on dummy axes, with the box on:
// the rig follows the camera of the XYZ stream, here 0.1 m along X in
// small steps, and stands where the stream stops.
TEST_F(KeldrunRtData, InCartesianModeNineTheRigFollowsTheXyzStream) {
  constexpr int kRigAxes = 5;
  constexpr float kScale = 0.001f;
  const std::int32_t axes = kRigAxes;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  for (int a = 0; a < kRigAxes; ++a) {
    Axisdata d = testing::run_axis(300.0f);
    d.type = kTypeTargetTracking;
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    ASSERT_TRUE(encode_axisdata(d, bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
  }
  Rigdata rig{};
  for (std::size_t w = 0; w < Rigdata::kFieldCount; ++w) rig.set_i32(w, 0);
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kCartIndex3Axis, -1);
  for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, -1);
  rig.set_i32(rig::kModel, 3);
  rig.set_i32(rig::kAxisTrack, 0);
  rig.set_i32(rig::kAxisLift, 1);
  rig.set_i32(rig::kAxisLateral, 2);
  rig.set_i32(rig::kAxisPan, 3);
  rig.set_i32(rig::kAxisTilt, 4);
  std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
  const std::uint16_t in_port = tavix::testing::free_udp_port();
  Serialdata slot{};
  slot.function = 5;
  slot.mode = 1;  // "XYZ"
  slot.link = 1;
  slot.direction = 1;
  slot.ip_address = 0x0100007Fu;
  slot.socket_port = in_port;
  std::vector<std::uint8_t> bytes(Serialdata::kSize);
  ASSERT_TRUE(encode_record(slot, MutableByteSpan(bytes)));
  ASSERT_EQ(ask(CMD_SET_SERIAL_DEVICE, 0xE0 | 5, bytes.data(), bytes.size()).status, E_OK) << proc->console();
  const float tick_ms = 20.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();

  // The camera and target where the rig stands, 4 m ahead.
  reset_kinematic_models();
  install_kinematic_models();
  CartPose home{};
  Lensdata lens{};
  const std::vector<float> zero(kRigAxes, 0.0f);
  ASSERT_EQ(fwdkine(zero, 4.0f, 0.0f, home, rig, lens), 0);
  reset_kinematic_models();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(in_port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto send_pose = [&](float dx) {
    const float pose[8] = {home[0] + dx, home[1], home[2], home[3] + dx, home[4], home[5], 0.0f, 0.035f};
    std::vector<std::uint8_t> rec(44, 0);
    for (int i = 0; i < 8; ++i) store_u32le(rec.data() + 4 * i, std::bit_cast<std::uint32_t>(pose[i]));
    std::uint32_t x = 0;
    for (int w = 0; w < 9; ++w) x ^= load_u32le(rec.data() + 4 * w);
    store_u32le(rec.data() + 36, x);
    store_u32le(rec.data() + 40, 0x7F800010u);
    (void)::sendto(fd_, rec.data(), rec.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  auto track = [&] {
    const std::int16_t a = 0;
    const HostReply r = ask(CMD_GET_AXIS_POSITION, 0x40, &a, sizeof a);
    return r.value_size >= 4 ? std::lround(std::bit_cast<float>(load_u32le(r.value)) / kScale) : -1L;
  };
  // The stream first, then mode 9 and the box: the rig is already where the
  // stream's pose has it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool streaming = false;
  while (!streaming && std::chrono::steady_clock::now() < until) {
    send_pose(0.0f);
    const HostReply r = ask(CMD_GET_CART_SETS, 0);
    streaming = r.value_size >= 48u * 4u && std::bit_cast<float>(load_u32le(r.value + 96)) == home[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(streaming) << proc->console();
  Movedata m{};
  m.set_f32(336, 1.0f);  // the real-time scale
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  const std::int16_t on = RUNOP_HHB_ON;
  ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &on, sizeof on).status, E_OK);
  // Cartesian control in mode 9 (root flag 21), taken on at once: the rig
  // stands where the stream has it.
  const std::int16_t flag = (21 << 8) | 9;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &flag, sizeof flag).status, E_OK) << proc->console();
  const HostReply active = ask(CMD_GET_FLAG, 0x40 | 21);
  std::int16_t mode = 0;
  if (active.value_size >= 2) std::memcpy(&mode, active.value, 2);
  ASSERT_EQ(mode, 9) << proc->console();
  for (int k = 0; k <= 50; ++k) {
    send_pose(0.002f * static_cast<float>(k));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  long at = -1;
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < settle) {
    send_pose(0.1f);
    at = track();
    if (std::labs(at - 100) <= 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NEAR(at, 100, 1) << "the track stands 0.1 m on\n" << proc->console();
  EXPECT_EQ(proc->console().find("XYZ control cannot reach"), std::string::npos) << proc->console();
}

// An optical tracker's NatNet frames of data ("Data Input" mode 11) from a
// sender on 127.0.0.1: the controller reads the rigid body's position (its
// once-a-second line names it).
TEST_F(KeldrunRtData, ANatNetStreamGivesTheRigidBodysPosition) {
  const std::int32_t axes = 1;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  const std::uint16_t in_port = tavix::testing::free_udp_port();
  Serialdata slot{};
  slot.function = 5;
  slot.mode = 11;  // "OptiTrack"
  slot.link = 1;
  slot.direction = 1;
  slot.ip_address = 0x0100007Fu;  // 127.0.0.1
  slot.socket_port = in_port;
  std::vector<std::uint8_t> bytes(Serialdata::kSize);
  ASSERT_TRUE(encode_record(slot, MutableByteSpan(bytes)));
  ASSERT_EQ(ask(CMD_SET_SERIAL_DEVICE, 0xE0 | 5, bytes.data(), bytes.size()).status, E_OK) << proc->console();
  const float tick_ms = 20.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
  // A frame of data: no marker sets, no other markers, one rigid body at
  // (0.5, 1.2, 0.25) without markers.
  std::vector<std::uint8_t> d;
  auto i32 = [&](std::uint32_t v) { for (int k = 0; k < 4; ++k) d.push_back(static_cast<std::uint8_t>(v >> (8 * k))); };
  auto f32 = [&](float v) { i32(std::bit_cast<std::uint32_t>(v)); };
  i32(7);  // message id 7, its size below
  i32(1);  // frame
  i32(0);
  i32(0);
  i32(1);
  i32(1);  // id
  for (float v : {0.5f, 1.2f, 0.25f, 0.0f, 0.0f, 0.0f, 1.0f}) f32(v);
  i32(0);  // markers
  f32(0.0f);
  d.push_back(0);
  d.push_back(0);
  store_u16le(d.data() + 2, static_cast<std::uint16_t>(d.size() - 4));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(in_port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < end) {
    (void)::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a sender's pace, not a wait for a result
    seen = proc->console().find("Rigid body pos: [0.50,1.20,0.25]") != std::string::npos;
  }
  EXPECT_TRUE(seen) << proc->console();
}

// TRACAB: the data input in TRACAB mode connects to the server's TCP port
// (a listener of this test's, named to the process by TAVIX_TRACAB_PORT)
// and sends it the keep-alive byte every 1000 ticks (2 ms ticks here).
TEST_F(KeldrunRtData, TheTracabModeKeepsTheServersTcpConnectionAlive) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  proc.reset();
  ::setenv("TAVIX_TRACAB_PORT", std::to_string(ntohs(sa.sin_port)).c_str(), 1);
  std::string error;
  proc = KeldrunProcess::start(KELDRUN_PATH, (tmp.path() / "rtk2").string(), error);
  ::unsetenv("TAVIX_TRACAB_PORT");
  ASSERT_TRUE(proc) << error;
  ASSERT_TRUE(proc->connect(10000, error)) << error;
  const std::int32_t axes = 1;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  Serialdata slot{};
  slot.function = 5;
  slot.mode = 7;  // "Tracab Data"
  slot.link = 1;
  slot.direction = 1;
  slot.ip_address = 0x0100007Fu;  // 127.0.0.1
  slot.socket_port = tavix::testing::free_udp_port();
  std::vector<std::uint8_t> bytes(Serialdata::kSize);
  ASSERT_TRUE(encode_record(slot, MutableByteSpan(bytes)));
  ASSERT_EQ(ask(CMD_SET_SERIAL_DEVICE, 0xE0 | 5, bytes.data(), bytes.size()).status, E_OK) << proc->console();
  timeval tv{30, 0};
  (void)::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(server);
  ASSERT_GE(conn, 0) << proc->console();
  const float tick_ms = 2.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
  (void)::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::uint8_t got = 0;
  EXPECT_EQ(::recv(conn, &got, 1, 0), 1) << proc->console();
  EXPECT_EQ(got, 0x01);
  ::close(conn);
  EXPECT_TRUE(proc->wait_console("R: Sent Tracab TCP packet: 1", 10000)) << proc->console();
}

}  // namespace
}  // namespace tavix::root
