// A ping through the operator program's built-in core to two test nodes on
// loopback addresses: the core sends the find pings in its ticks, the nodes'
// replies fill the find slots, and the worker's box lists both with the
// masks and gateways they reported.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/le_bytes.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/remote/node_test_worker.h"
#include "root/builtin/builtin_core.h"
#include "testing/board_peer.h"
#include "testing/node_peer.h"
#include "testing/temp_dir.h"

namespace tavix::remote {
namespace {

TEST(NodeTestThroughTheCore, APingListsBothTestNodes) {
  // Both nodes can share one port because they listen on different loopback addresses. Their
  // replies go to the second port on 127.0.0.1.
  const std::uint16_t node_port = tavix::testing::free_udp_port();
  const std::uint16_t recv_port = tavix::testing::free_udp_port();
  tavix::testing::NodePeer node1("127.0.0.2", node_port, "127.0.0.1", recv_port);
  tavix::testing::NodePeer node2("127.0.0.3", node_port, "127.0.0.1", recv_port);
  ASSERT_TRUE(node1.ok() && node2.ok());
  for (int n = 1; n <= 2; ++n) {
    tavix::testing::NodeIdentity id;
    id.head = n;
    id.mask = {255, 255, 255, 0};
    // Gives gateways ending in 251 and 252, so the box text shows which node's reply ended up in
    // which entry.
    id.gateway = {127, 0, 0, static_cast<std::uint8_t>(250 + n)};
    (n == 1 ? node1 : node2).set_identity(id);
  }

  tavix::testing::TempDir home;
  // The link state is shared by the whole process, so it is reset here and again at the end to
  // keep tests from affecting one another.
  link::reset_link_state();
  builtin::install_builtin_core(home.path().string());
  link::set_builtin_started([] { builtin::builtin_core_started(); });
  link::LinkSettings settings;
  settings.controller_type = link::CT_NONE;
  ASSERT_TRUE(link::link_open(settings));
  ASSERT_EQ(link::ctl_set_hardware(1, 3), 0);
  // A fetch fills only the program's own record.
  nwd::Record& rec = link::link_state().nwd_dat;
  rec.fill(0);
  // The record holds ports as signed 16-bit values. The cast keeps the bits of a port above 32767:
  // 50000 is stored as -15536 and reads back as 50000 when taken as unsigned.
  store_i16le(rec.data() + nwd::node_port, static_cast<std::int16_t>(node_port));
  store_i16le(rec.data() + nwd::receive_port, static_cast<std::int16_t>(recv_port));
  nwd::put_address16(rec, nwd::node_address, {127, 0, 0, 2});
  nwd::put_address16(rec, nwd::node_address + 8, {127, 0, 0, 3});
  nwd::put16(rec, nwd::node_count, 2);
  // Flag 1 sends the record and flag 2 takes it back. This comes before the sockets are opened, so
  // the core already has the ports and node addresses by then.
  ASSERT_EQ(link::ctl_nwd_config(1 | 2, rec.data()), 0);
  ASSERT_EQ(link::ctl_nwd_open_sockets(2), 0);
  // One axis on each node, engaged: the core ticks the nodes.
  ASSERT_EQ(link::ctl_set_hardware(2, 1), 0);
  ASSERT_EQ(link::ctl_start_system(2, 2), 0);
  for (int axis = 0; axis < 2; ++axis) {
    Axisdata a{};
    a.type = kTypeIndependent;
    // Boards 1 and 2 are the two nodes, so each gets one axis.
    a.board = axis == 0 ? 1 : 2;
    a.port = 0;
    a.display_scale = a.internal_scale = 0.001f;
    a.max_velocity = 100.0f;
    a.max_acceleration = 100.0f;
    a.goto_velocity = a.goto_acceleration = 1.0f;
    a.preroll_factor = a.postroll_factor = 1.0f;
    a.max_limit = a.min_limit = blank_float();
    a.lookup_controller.fill(blank_float());
    a.lookup_axis.fill(blank_float());
    ASSERT_EQ(link::ctl_send_axis_data(axis, &a), 0);
  }
  for (int slot = 0; slot < 4; ++slot) ASSERT_EQ(link::ctl_set_safety_param(slot, -1.0f), 0);
  ASSERT_EQ(link::ctl_engage_axes(20.0f), 0);

  NodeTestServices svc;
  svc.lock = &link::nwd_mutex();
  svc.record = &rec;
  // Goes to the real controller call, so what the worker writes into the record reaches the core
  // and the find results come back the same way.
  svc.config = [](int flags, nwd::Record& r) { return static_cast<int>(link::ctl_nwd_config(flags, r.data())); };
  svc.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  std::vector<std::string> boxes;
  svc.box = [&boxes](const std::string& text, NodeBoxIcon) { boxes.push_back(text); };
  svc.check_firmware = [](const nwd::Record& r, int slot) {
    return static_cast<int>(load_u16le(&r[nwd::firmware_word + 2 * static_cast<std::size_t>(slot)]));
  };
  // Never set, so the ping runs to its own end.
  const std::atomic<bool> stop{false};
  nwd::put16(rec, nwd::target, -1);
  // Called directly and not through a worker thread, so the boxes and the record can be read as
  // soon as it returns.
  node_test_run(NodeTestOp::Ping, -1, svc, stop);

  // One box lists both nodes. A box per node would fail here.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("IP: 127.0.0.2 SN: 255.255.255.0 GW: 127.0.0.251\r\nHead: 1 - Vesk - Vesk Ether v5.00"),
            std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("IP: 127.0.0.3 SN: 255.255.255.0 GW: 127.0.0.252\r\nHead: 2 - Vesk - Vesk Ether v5.00"),
            std::string::npos)
      << boxes[0];
  // A ping confirms nodes too: one flag byte each, indexed by node number minus one.
  EXPECT_EQ(rec[nwd::address_confirmed], 1);
  EXPECT_EQ(rec[nwd::address_confirmed + 1], 1);

  (void)link::ctl_stop();
  // The start hook is cleared before the core stops, so it does not outlive this test.
  link::set_builtin_started({});
  builtin::stop_builtin_core();
  link::reset_link_state();
}

}  // namespace
}  // namespace tavix::remote
