// The data input in NatNet mode on the controller core built into this
// program, against a NatNet-shaped server on the loopback adapter: the core
// asks the server for frames on its command port and follows the rigid body
// of the frames multicast to the group; a server gone silent is counted as
// missing tick after tick and reported in the core's log, while the ticks
// go on.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "common/serialdata.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_test_support.h"
#include "root/builtin/root_out.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/hardware/rtdata/rtdata_in.h"
#include "testing/natnet_peer.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace tavix::link::testing {
namespace {

using std::chrono::seconds;

// A NatNet frame of data: no marker sets, no other markers, one rigid body
// at (x, y, z) (the tracker's y up) without markers.
std::vector<std::uint8_t> rigid_body_frame(float x, float y, float z) {
  std::vector<std::uint8_t> d;
  auto i32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) d.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  auto f32 = [&](float v) { i32(std::bit_cast<std::uint32_t>(v)); };
  i32(7);  // message id 7 (frame of data), its size set below
  i32(1);  // frame number
  i32(0);  // marker sets
  i32(0);  // other markers
  i32(1);  // rigid bodies
  i32(1);  // its id
  for (float v : {x, y, z, 0.0f, 0.0f, 0.0f, 1.0f}) f32(v);
  i32(0);  // its markers
  f32(0.0f);
  d.push_back(0);
  d.push_back(0);
  store_u16le(d.data() + 2, static_cast<std::uint16_t>(d.size() - 4));
  return d;
}

class NatNetRoad : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(open_builtin_road(tmp_.path()));
  }
  void TearDown() override {
    Serialdata off{};
    off.function = 5;
    off.link = 1;
    (void)ctl_set_serial_device(5, &off);
    close_builtin_road();
    LinkTest::TearDown();
  }
  tavix::testing::TempDir tmp_;
};

TEST_F(NatNetRoad, TheBuiltInCoreFollowsTheServersFramesAndReportsItsSilence) {
  tavix::testing::NatNetPeer server(rigid_body_frame(0.5f, 1.2f, 0.25f));
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_EQ(ctl_start_system(1, 1), 0);
  const Axisdata axis = root::testing::run_axis(300.0f);
  ASSERT_EQ(ctl_send_axis_data(0, &axis), 0);
  constexpr float kTickMs = 20.0f;
  ASSERT_EQ(ctl_engage_axes(kTickMs), 0);

  Serialdata slot{};
  slot.function = 5;      // "Data Input"
  slot.mode = 11;         // NatNet
  slot.link = 1;          // UDP
  slot.direction = 1;     // input
  slot.ip_address = 0x0100007Fu;  // the server on 127.0.0.1
  ASSERT_EQ(ctl_set_serial_device(5, &slot), 0);
  // Connect, then a request for a frame, on the server's command port.
  ASSERT_TRUE(server.wait_heard(2));
  EXPECT_EQ(server.heard(), (std::vector<int>{0, 6}));

  // The frames multicast to the group place the followed point (the
  // tracker's y up is the rig's z).
  auto placed = [] {
    const hw::RtIncoming in = hw::rtdata_incoming();
    return in.followed_count > 0 && std::fabs(in.followed[0] - 0.5f) < 1e-4f &&
           std::fabs(in.followed[1] + 0.25f) < 1e-4f && std::fabs(in.followed[2] - 1.2f) < 1e-4f;
  };
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        server.send_frame();
        return placed();
      },
      seconds(20)))
      << hw::rtdata_incoming().followed_count;

  // Silent: every tick counts one more missing frame and goes on; once a
  // hundred are missing the core says so in its log.
  server.stop_sending();
  const std::int32_t missed_from = hw::rtdata_incoming().missed;
  const std::filesystem::path root_out = tmp_.path() / builtin::kRootOutName;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        return hw::rtdata_incoming().missed >= missed_from + 100 &&
               tavix::testing::read_file(root_out).find("Z: Timed out getting") != std::string::npos;
      },
      seconds(30)))
      << hw::rtdata_incoming().missed << "\n"
      << tavix::testing::read_file(root_out);
  EXPECT_TRUE(placed()) << "the followed point stays where the last frame put it";
}

}  // namespace
}  // namespace tavix::link::testing
