// "Network Setup" in the real operator program on its own virtual screen,
// network-direct with the built-in core and two test nodes on loopback
// addresses: Ctrl+N opens it, node 2's address typed and Save pressed sends
// node 2 its 'T' packet with the new address and rewrites "Nwdirect.ini".
// Nothing leaves the loopback network (the broadcast address is moved).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/tavix/x_session_test_support.h"
#include "testing/board_peer.h"
#include "testing/node_peer.h"

namespace tavix::testing {
namespace {

using std::chrono::seconds;

class NetworkSetupProgram : public ProgramWindowTest<> {};

TEST_F(NetworkSetupProgram, CtrlNThenATypedAddressSavedReachesNodeTwoAndTheFile) {
  const std::uint16_t node_port = free_udp_port();
  const std::uint16_t receive_port = free_udp_port();
  const std::uint16_t reset_port = free_udp_port();
  const std::uint16_t broadcast_port = free_udp_port();
  NodePeer node1("127.0.0.2", node_port, "127.0.0.1", receive_port);
  NodePeer node2("127.0.0.3", node_port, "127.0.0.1", receive_port);
  ASSERT_TRUE(node1.ok() && node2.ok());
  ASSERT_NO_FATAL_FAILURE(prepare_home(
      "*NetworkDirect: True\n*LoadBoards: 2\n*SkipLoadingNWD: TRUE\n*SkipLocatingNWD: TRUE\n*HeartBeat: FALSE\n"));
  const std::string ini =
      "127.0.0.2\n127.0.0.3\n127.0.0.4\n127.0.0.5\n127.0.0.6\n127.0.0.7\n127.0.0.8\n127.0.0.10\nBuffer is 10\n"
      "1Y\n1Y\n1\n1\n1\n1\n1\n1\nTrigAll 0\nVYQ is 127.0.0.11\nSUB is 255.0.0.0\nGWY is 127.0.0.1\nMimbuf is 2\n"
      "UnsyncTriggers 0\nBoardsync 0\n";
  write_file(home_ / "Nwdirect.ini", ini);
  program_env_ = {"TAVIX_NWD_PORTS=" + std::to_string(node_port) + "," + std::to_string(receive_port) + "," +
                      std::to_string(reset_port) + "," + std::to_string(broadcast_port),
                  "TAVIX_NET_BROADCAST=127.255.255.255", "TAVIX_NWD_FACTORY_ADDRESS=127.0.0.50"};
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));

  x_.focus(main_);
  x_.key("ctrl+n");
  const std::string setup = x_.window("^Network Setup$");
  ASSERT_FALSE(setup.empty()) << context();
  x_.focus(setup);
  // Node 2's address: the last of its four fields, emptied and typed.
  x_.click_in(setup, 222, 200);
  x_.key("ctrl+a BackSpace");
  x_.type("9");
  node2.clear();
  x_.click_in(setup, 145, 343);  // Save
  const auto t_packet = [&] {
    for (const auto& d : node2.received()) {
      if (d.size() == 80 && d[0] == 'T' && (d[1] & 0x3F) == 2) return d;
    }
    return std::vector<std::uint8_t>{};
  };
  ASSERT_TRUE(wait_until([&] { return !t_packet().empty(); }, seconds(20))) << context();
  const std::vector<std::uint8_t> t = t_packet();
  EXPECT_EQ((std::vector<std::uint8_t>(t.begin() + 4, t.begin() + 8)), (std::vector<std::uint8_t>{127, 0, 0, 9}));
  EXPECT_EQ(t[30], 0xA5);
  ASSERT_TRUE(wait_until([&] { return read_file(home_ / "Nwdirect.ini").find("\n127.0.0.9\n") != std::string::npos; },
                         seconds(10)))
      << read_file(home_ / "Nwdirect.ini");
  EXPECT_TRUE(read_file(home_ / "Nwdirect.ini").starts_with("127.0.0.2\n127.0.0.9\n"));
  // Node 1 got its own packet with its address unchanged.
  bool node1_packet = false;
  for (const auto& d : node1.received()) node1_packet = node1_packet || (d.size() == 80 && d[0] == 'T' && d[7] == 2);
  EXPECT_TRUE(node1_packet);

  // Ping pressed twice: the second press is refused while the first runs
  // on its worker, whose answer comes up as a box on the window thread.
  x_.focus(setup);
  x_.click_in(setup, 120, 59);
  x_.click_in(setup, 121, 59);
  EXPECT_TRUE(wait_until([&] { return log().find("Ignored PingAll, ndtest still running?") != std::string::npos; },
                         seconds(10)))
      << context();
  const std::string box = x_.window("^Tavix$");
  ASSERT_FALSE(box.empty()) << context();
  x_.focus(box);
  x_.key("Return");
}

}  // namespace
}  // namespace tavix::testing
