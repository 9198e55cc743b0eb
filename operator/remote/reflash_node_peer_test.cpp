// Reflashing a test node through the operator program's built-in core: the
// request and the image's blocks leave by the core's node sockets, the
// node's acknowledgements come back through its receive socket, and
// another node's datagrams count for nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/le_bytes.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/remote/reflash_dialog.h"
#include "root/builtin/builtin_core.h"
#include "testing/board_peer.h"
#include "testing/node_peer.h"
#include "testing/temp_dir.h"

namespace tavix::remote {
namespace {

TEST(ReflashThroughTheCore, AnImageReachesTheChosenNodeInAcknowledgedBlocks) {
  const std::uint16_t node_port = tavix::testing::free_udp_port();
  const std::uint16_t recv_port = tavix::testing::free_udp_port();
  tavix::testing::NodePeer node1("127.0.0.2", node_port, "127.0.0.1", recv_port);
  tavix::testing::NodePeer node2("127.0.0.3", node_port, "127.0.0.1", recv_port);
  ASSERT_TRUE(node1.ok() && node2.ok());
  tavix::testing::NodeIdentity id;
  id.head = 2;
  id.program = 116;
  node2.set_identity(id);
  node2.set_block_acks(-1);

  tavix::testing::TempDir home;
  link::reset_link_state();
  builtin::install_builtin_core(home.path().string());
  link::set_builtin_started([] { builtin::builtin_core_started(); });
  link::LinkSettings settings;
  settings.controller_type = link::CT_NONE;
  ASSERT_TRUE(link::link_open(settings));
  ASSERT_EQ(link::ctl_set_hardware(1, 3), 0);
  nwd::Record rec{};
  store_i16le(rec.data() + nwd::node_port, static_cast<std::int16_t>(node_port));
  store_i16le(rec.data() + nwd::receive_port, static_cast<std::int16_t>(recv_port));
  nwd::put_address16(rec, nwd::node_address, {127, 0, 0, 2});
  nwd::put_address16(rec, nwd::node_address + 8, {127, 0, 0, 3});
  nwd::put16(rec, nwd::node_count, 2);
  ASSERT_EQ(link::ctl_nwd_config(1 | 2, rec.data()), 0);
  ASSERT_EQ(link::ctl_nwd_open_sockets(2), 0);
  // A stray answer of node 1's waits before the request.
  node1.send(std::vector<std::uint8_t>{'P', 1, 0, 0, 127, 0, 0, 2});

  ReflashServices svc;
  svc.send = [](int node, const std::uint8_t* bytes, std::size_t n) { (void)link::ctl_nwd_sock_out(node, bytes, n); };
  svc.receive = [](std::uint8_t* buf, int capacity) {
    std::int32_t got = 0;
    return link::ctl_nwd_sock_in(capacity, buf, &got) == 0 ? static_cast<int>(got) : 0;
  };
  // The dialog's own pacing, in real time: acknowledged blocks cost one wait each.
  svc.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  std::vector<std::uint8_t> image(3000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  svc.read_image = [&image](const std::string&) { return std::optional<std::vector<std::uint8_t>>(image); };
  std::string status;
  svc.show = [&status](const std::string& s, const std::optional<std::string>&) { status = s; };

  EXPECT_TRUE(reflash_program(2, "btls\\Temp.btl", {127, 0, 0, 3}, svc));
  EXPECT_EQ(status, "Node 2 has been successfully reflashed.");
  const auto got = node2.received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].size(), 24u);
  EXPECT_EQ(got[0][0], 'Q');
  EXPECT_EQ(got[0][1], 2);
  for (std::size_t b = 1; b < 4; ++b) ASSERT_EQ(got[b].size(), 1024u);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1024, got[1].begin()));
  EXPECT_TRUE(std::equal(image.begin() + 2048, image.end(), got[3].begin()));
  EXPECT_TRUE(std::all_of(got[3].begin() + (3000 - 2048), got[3].end(), [](std::uint8_t v) { return v == 0; }));
  EXPECT_TRUE(node1.received().empty());

  // Node 2 falls silent: the next reflash ends without a connection.
  node2.set_silent(true);
  EXPECT_FALSE(reflash_program(2, "btls\\Temp.btl", {127, 0, 0, 3}, svc));
  EXPECT_EQ(status, "No connection to Node 2.");

  link::set_builtin_started({});
  builtin::stop_builtin_core();
  link::reset_link_state();
}

}  // namespace
}  // namespace tavix::remote
