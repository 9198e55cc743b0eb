// Wrapper rules that the link decides itself, seen on a TCP controller.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "common/engine_error.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_test_support.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;

// Answers each command with the status the test puts in `status` (by command)
// and, for CMD_NWD_SOCK_IN, the block in `block`.
struct Controller {
  std::map<int, std::uint8_t> status;
  std::vector<std::uint8_t> block;
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) const {
    const auto it = status.find(req[2]);
    const std::uint8_t st = it == status.end() ? 0 : it->second;
    const auto r = req[2] == CMD_NWD_SOCK_IN ? TcpPeer::reply(req[2], st, 0xE0, block) : TcpPeer::reply(req[2], st, 0);
    c.send_all(r.data(), r.size(), 1000);
  }
};

class WrappersTest : public testing::LinkTest {};

TEST_F(WrappersTest, MimicStatesAndTheirHostCopies) {
  Controller ctl;
  ctl.status[CMD_SET_CART_MIMIC_STATE] = E_MIMICREFUSED;
  ctl.status[CMD_SET_AXIS_MIMIC_STATE] = 59;
  TcpPeer peer(std::cref(ctl));
  connect(peer);

  // A locked move: refused with 57, nothing sent.
  engine::move_state().movelocked = 1;
  EXPECT_EQ(ctl_set_axis_mimic_state(2, 3), E_LOCKED);
  EXPECT_EQ(ctl_set_cart_mimic_state(2, 3), E_LOCKED);
  EXPECT_EQ(ctl_last_status(), E_LOCKED);
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_FALSE(link_state().mimic_changed);

  engine::move_state().movelocked = 0;
  EXPECT_EQ(ctl_set_axis_mimic_state(2, 3), 59);  // accepted; the run monitor restarts
  EXPECT_EQ(get_axis_mimic_state(2), 3);
  EXPECT_EQ(host.events, (std::vector<std::string>{"run-monitor"}));
  EXPECT_EQ(ctl_set_cart_mimic_state(1, 4), E_MIMICREFUSED);
  i16 cart = -1;
  EXPECT_EQ(read_cart_mimic_state(1, &cart), 0);
  EXPECT_EQ(cart, 0);  // a refused state is not kept
  EXPECT_TRUE(log.contains("Setting Mimic state refused for this axis."));
  EXPECT_TRUE(link_state().mimic_changed);
}

TEST_F(WrappersTest, RepliesCopiedOnlyAsFarAsTheCallerAllows) {
  Controller ctl;
  // A datagram of 8 bytes announced, 6 present; then one of 4 present.
  TcpPeer peer(std::cref(ctl));
  connect(peer);
  char buf[8] = {};
  i32 got = -1;
  ctl.block = {8, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(ctl_nwd_sock_in(sizeof buf, buf, &got), 0);
  EXPECT_EQ(got, 8);
  EXPECT_EQ(buf[0], 0);  // more than the reply holds: nothing copied
  ctl.block = {4, 0, 0, 0, 'w', 'x', 'y', 'z'};
  EXPECT_EQ(ctl_nwd_sock_in(3, buf, &got), 0);
  EXPECT_EQ(buf[0], 0);  // more than the caller's buffer: nothing copied
  EXPECT_EQ(ctl_nwd_sock_in(sizeof buf, buf, &got), 0);
  EXPECT_EQ(std::string(buf, 4), "wxyz");
}

TEST_F(WrappersTest, RequestsTheLinkShapes) {
  Controller ctl;
  ctl.status[CMD_GOTO_START] = E_GOTOSOFTLIMIT;
  ctl.status[CMD_SET_VYQ_BOARDS] = 66;
  TcpPeer peer(std::cref(ctl));
  connect(peer);

  float pos = 1.0f;
  EXPECT_EQ(ctl_get_axis_position(0, 3, &pos), 0);  // the commanded position is the controller's
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0][2], CMD_GET_AXIS_POSITION);

  EXPECT_EQ(ctl_goto_start(0), E_GOTOSOFTLIMIT);
  EXPECT_EQ(host.events.back(), "goto-limits");
  EXPECT_EQ(ctl_set_vyq_boards(5), 66);  // the first command's status, after three polls
  EXPECT_EQ(ctl_last_status(), 66);
  link_state().settings.ignore_reset = true;
  EXPECT_EQ(ctl_nwd_reset_node(2, 1), 0);
  EXPECT_EQ(ctl_set_take_up_level(40.0f), 0);  // a controller gets the level as given
  Serialdata dev{};
  dev.link = 2;  // a TCP slot stays one: the direction has a word of its own
  EXPECT_EQ(ctl_set_serial_device(5, &dev), 0);
  EXPECT_EQ(dev.function, 5);
  EXPECT_EQ(dev.direction, 1);
  EXPECT_EQ(dev.link, 2);

  // After the commanded-position request: the ones above.
  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 8u);
  EXPECT_EQ(reqs[1][2], CMD_GOTO_START);
  EXPECT_EQ(reqs[2][2], CMD_SET_VYQ_BOARDS);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(reqs[static_cast<std::size_t>(i)][5], RUNOP_POLL);
  float level = 0;
  std::memcpy(&level, reqs[6].data() + 5, 4);
  EXPECT_EQ(level, 40.0f);
  EXPECT_EQ(reqs[7][3], 0xE5);
}

TEST_F(WrappersTest, ErrorTextsFollowTheDecodedStatus) {
  Controller ctl;
  ctl.status[CMD_ENABLE_AXIS] = E_BOARDDEAD;
  ctl.status[CMD_GET_AXIS_STATE] = E_BOARDDEAD;
  TcpPeer peer(std::cref(ctl));
  connect(peer);
  EXPECT_EQ(ctl_enable_axis(4), E_BOARDDEAD);
  EXPECT_TRUE(log.contains("Error enabling axis 4; "));
  EXPECT_TRUE(log.contains("Axis board is dead and requires CPR. \n"));
  log.lines.clear();
  i16 state = 0;
  EXPECT_EQ(ctl_get_axis_state(0, 6, &state), E_BOARDDEAD);  // 25 is not an error here
  EXPECT_FALSE(log.contains("Error getting current axis"));
}

}  // namespace
}  // namespace tavix::link
