// The operator program's built-in core in network-direct mode, driven by the
// program's own wrappers: the node configuration goes in and comes back, raw
// datagrams reach a test node on 127.0.0.2 and its datagram comes back in,
// and an engaged controller sends the node its tick packets. The safety
// parameters set through the same wrappers read back.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "common/le_bytes.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "root/builtin/builtin_core.h"
#include "testing/board_peer.h"
#include "testing/node_peer.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

TEST(BuiltinNodes, TheWrappersConfigureTheNodesAndTheEngagedCoreTicksThem) {
  const std::uint16_t node_port = tavix::testing::free_udp_port();
  const std::uint16_t recv_port = tavix::testing::free_udp_port();
  tavix::testing::NodePeer node("127.0.0.2", node_port, "127.0.0.1", recv_port);
  ASSERT_TRUE(node.ok());
  tavix::testing::TempDir home;
  builtin::install_builtin_core(home.path().string());
  set_builtin_started([] { builtin::builtin_core_started(); });
  LinkSettings b;
  b.controller_type = CT_NONE;
  ASSERT_TRUE(link_open(b));

  // Network-direct mode comes after the raw datagrams: until then no tick
  // reads the node socket, so the node's datagram waits for the host.
  ASSERT_EQ(ctl_set_hardware(1, 3), 0);
  auto& rec = link_state().nwd_dat;
  rec.fill(0);
  store_i16le(rec.data() + 0, static_cast<std::int16_t>(node_port));
  store_i16le(rec.data() + 4, static_cast<std::int16_t>(recv_port));
  store_i16le(rec.data() + 16, 127);
  store_i16le(rec.data() + 22, 2);
  store_i16le(rec.data() + 286, 1);
  store_i16le(rec.data() + 324, 9);  // the controller's count, not the program's
  ASSERT_EQ(ctl_nwd_config(1 | 2, rec.data()), 0);
  EXPECT_EQ(load_i16le(rec.data() + 286), 1);
  EXPECT_EQ(load_i16le(rec.data() + 324), 0);
  ASSERT_EQ(ctl_nwd_open_sockets(1), 0);

  const std::uint8_t hello[3] = {'h', 'i', '!'};
  ASSERT_EQ(ctl_nwd_sock_out(0, hello, sizeof hello), 0);
  ASSERT_TRUE(node.wait_for(1, 5000));
  EXPECT_EQ(node.received()[0], (std::vector<std::uint8_t>{'h', 'i', '!'}));
  node.send({0x5A, 1, 0, 0, 1, 2, 3, 4});
  std::array<std::uint8_t, 64> in{};
  i32 got = 0;
  u16 st = 75;
  for (int k = 0; k < 2000 && st != 0; ++k) {
    st = ctl_nwd_sock_in(static_cast<i32>(in.size()), in.data(), &got);
    if (st != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(st, 0);
  ASSERT_EQ(got, 8);
  EXPECT_EQ(in[4], 1);

  // One axis on board 1 (node 1), engaged: the node hears every tick.
  ASSERT_EQ(ctl_set_hardware(2, 1), 0);
  ASSERT_EQ(ctl_start_system(1, 1), 0);
  Axisdata a{};
  a.type = kTypeIndependent;
  a.board = 1;
  a.port = 0;
  a.display_scale = a.internal_scale = 0.001f;
  a.max_velocity = 100.0f;
  a.max_acceleration = 100.0f;
  a.goto_velocity = a.goto_acceleration = 1.0f;
  a.preroll_factor = a.postroll_factor = 1.0f;
  a.max_limit = a.min_limit = blank_float();
  a.lookup_controller.fill(blank_float());
  a.lookup_axis.fill(blank_float());
  ASSERT_EQ(ctl_send_axis_data(0, &a), 0);
  for (int slot = 0; slot < 4; ++slot) ASSERT_EQ(ctl_set_safety_param(slot, -1.0f), 0);
  ASSERT_EQ(ctl_engage_axes(20.0f), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (node.ticks().size() < 5 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(node.ticks().size(), 5u);
  EXPECT_EQ(node.ticks().back()[1] & 0x3F, 1) << "node number";
  set_builtin_started({});
  builtin::stop_builtin_core();
}

// On the built-in road a safety parameter is read from the engine's copy:
// what the core took reads back; an index past the table is refused.
TEST(BuiltinSafety, AParameterTheCoreTookReadsBack) {
  tavix::testing::TempDir home;
  builtin::install_builtin_core(home.path().string());
  set_builtin_started([] { builtin::builtin_core_started(); });
  LinkSettings b;
  b.controller_type = CT_NONE;
  ASSERT_TRUE(link_open(b));
  // The first eight name no axis; the limits after them read as set.
  const auto value = [](int slot) { return slot < 8 ? -1.0f : 0.25f * static_cast<float>(slot); };
  for (int slot = 0; slot < 32; ++slot) ASSERT_EQ(ctl_set_safety_param(slot, value(slot)), 0) << slot;
  float v = -7.0f;
  for (int slot = 0; slot < 32; ++slot) {
    ASSERT_EQ(ctl_get_safety_param(slot, &v), 0) << slot;
    EXPECT_EQ(v, value(slot)) << slot;
  }
  EXPECT_NE(ctl_get_safety_param(32, &v), 0);
  set_builtin_started({});
  builtin::stop_builtin_core();
}

}  // namespace
}  // namespace tavix::link
