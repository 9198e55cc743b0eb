// The network-direct node start in the real operator program (offscreen,
// built-in core) against three test nodes on loopback addresses at free
// ports: each node is found, reset and sent its program byte for byte, then
// its start-up packet; the closing firmware check warns about the node
// whose firmware is too old. With the HOTBOOT request and nodes that already
// run their programs, the program asks, loads nothing and takes each axis'
// position from its node.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/program_process_test_support.h"
#include "testing/api_client.h"
#include "testing/board_peer.h"
#include "testing/node_peer.h"
#include "testing/temp_dir.h"

namespace tavix::testing {
namespace {

constexpr int kNodes = 3;
constexpr std::size_t kProgramBytes = 5000;

struct NodeRig {
  NodeRig() {
    for (int i = 0; i < kNodes; ++i) {
      auto p = std::make_unique<NodePeer>("127.0.0." + std::to_string(2 + i), node_port, "127.0.0.1", receive_port,
                                          reset_port);
      NodeIdentity id;
      id.head = i + 1;
      id.program = 103;
      id.firmware = 500;
      p->set_identity(id);
      nodes.push_back(std::move(p));
    }
    home = dir.path() / "home";
    EXPECT_EQ(demo::prepare_demo_home(home), "");
    std::filesystem::create_directories(dir.path() / "mbx");
    std::filesystem::create_directories(home / "btls");
    program_file.resize(kProgramBytes);
    std::mt19937 random(94);
    for (auto& b : program_file) b = static_cast<char>(random() & 0xFF);
    write_file(home / "btls" / "node.btl", program_file);
    write_file(home / "Nwdirect.ini",
               "127.0.0.2\n127.0.0.3\n127.0.0.4\n127.0.0.5\n127.0.0.6\n127.0.0.7\n127.0.0.8\n127.0.0.9\n"
               "Buffer is 10\n1Y\n1Y\n1Y\n1\n1\n1\n1\n1\nTrigAll 0\nVYQ is 127.0.0.11\nSUB is 255.0.0.0\n"
               "GWY is 127.0.0.1\nMimbuf is 2\nUnsyncTriggers 0\nBoardsync 0\n");
  }
  bool ok() const {
    for (const auto& n : nodes) {
      if (!n->ok()) return false;
    }
    return true;
  }
  void start(const std::string& extra_ini, std::vector<std::string> env) {
    write_file(home / "Tavix.ini", read_file(home / "Tavix.ini") +
                                       "*NetworkDirect: True\n*LoadBoards: 3\n*HeartBeat: FALSE\n*SharedNetwork: TRUE\n"
                                       "*Acode: btls\\node.btl\n*API: TCP\n*ApiPort: 0\n" +
                                       extra_ini);
    env.push_back("TAVIX_NWD_PORTS=" + std::to_string(node_port) + "," + std::to_string(receive_port) + "," +
                  std::to_string(reset_port) + "," + std::to_string(broadcast_port));
    env.push_back("TAVIX_NET_BROADCAST=127.255.255.255");
    program = std::make_unique<ProgramProcess>(TAVIX_PROGRAM, home, dir.path() / "mbx",
                                               (dir.path() / "shot.png").string(), env);
  }
  std::string log() const { return read_file(home / "TavixOut.txt"); }
  bool wait_log(const std::string& text) {
    return program->wait_while_running([&] { return log().find(text) != std::string::npos; },
                                       std::chrono::seconds(90));
  }
  // The start-up packets node i received.
  static std::vector<std::vector<std::uint8_t>> startup_packets(const NodePeer& n) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& d : n.received()) {
      if (d.size() == 24 && d[0] == 'U') out.push_back(d);
    }
    return out;
  }

  std::uint16_t node_port = free_udp_port();
  std::uint16_t receive_port = free_udp_port();
  std::uint16_t reset_port = free_udp_port();
  std::uint16_t broadcast_port = free_udp_port();
  std::vector<std::unique_ptr<NodePeer>> nodes;
  // Before its folder: the state the home is written from is put back
  // before it is made and after the home is done with.
  tavix::testing::FreshHomeState fresh_home_state_;
  TempDir dir;
  std::filesystem::path home;
  std::string program_file;
  std::unique_ptr<ProgramProcess> program;
};

TEST(TavixNodeStartProcess, EachNodeGetsItsProgramByteForByteThenItsStartPacket) {
  NodeRig rig;
  ASSERT_TRUE(rig.ok());
  // Node 2 runs a program whose firmware is one hundredth too old.
  NodeIdentity old;
  old.head = 2;
  old.program = 103;
  old.firmware = 499;
  rig.nodes[1]->set_identity(old);
  rig.start("*AutoHotboot: FALSE\n", {});

  // The firmware check is start-up's last step: it warns about node 2 only.
  ASSERT_TRUE(rig.wait_log("The BTL for Node 2 is not compatible with this version of Tavix")) << rig.log();
  for (int i = 0; i < kNodes; ++i) {
    const NodePeer& n = *rig.nodes[static_cast<std::size_t>(i)];
    SCOPED_TRACE(i + 1);
    EXPECT_GE(n.resets(), 1);
    // Five datagrams: the file, then zeros to the end of the last one.
    const std::vector<std::uint8_t> got = n.program_bytes();
    ASSERT_EQ(got.size(), 5 * 1024u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + kProgramBytes), rig.program_file);
    EXPECT_TRUE(std::all_of(got.begin() + kProgramBytes, got.end(), [](std::uint8_t b) { return b == 0; }));
    // The start-up packet follows the program and names the node.
    const auto packets = NodeRig::startup_packets(n);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][1], i + 1);
    const auto all = n.received();
    std::size_t last_block = 0, start_packet = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (all[k].size() == 1024) last_block = k;
      if (all[k].size() == 24 && all[k][0] == 'U') start_packet = k;
    }
    EXPECT_GT(start_packet, last_block);
  }
  const std::string log = rig.log();
  for (int i = 1; i <= kNodes; ++i) {
    EXPECT_NE(log.find("Got a PING response from node " + std::to_string(i) + " "), std::string::npos) << log;
  }
  EXPECT_NE(log.find("Acode0: btls\\node.btl has been opened successfully\n"), std::string::npos) << log;
  EXPECT_NE(log.find("BTLS have been sent to all heads\n"), std::string::npos);
  // Without the hot-boot request nobody is asked, though the nodes run their programs.
  EXPECT_EQ(log.find("do you want to hot boot"), std::string::npos);
  EXPECT_EQ(log.find("The BTL for Node 1 is not"), std::string::npos);
  EXPECT_EQ(log.find("The BTL for Node 3 is not"), std::string::npos);
}

TEST(TavixNodeStartProcess, HotBootWithLoadedNodesAsksLoadsNothingAndTakesTheNodesPositions) {
  NodeRig rig;
  ASSERT_TRUE(rig.ok());
  // Each channel's raw position: node n, channel c -> 100 n + c + 1.
  for (int i = 0; i < kNodes; ++i) {
    std::vector<std::int32_t> raw;
    for (int c = 0; c < 4; ++c) raw.push_back(100 * (i + 1) + c + 1);
    rig.nodes[static_cast<std::size_t>(i)]->set_positions(raw);
  }
  rig.start("", {"HOTBOOT=TRUE", "TAVIX_BOX_ANSWERS=Yes"});

  ASSERT_TRUE(rig.wait_log("Kyb starts in")) << rig.log();
  const std::string log = rig.log();
  EXPECT_NE(log.find("All Nodes are already loaded - do you want to hot boot ? - no screen, answered Yes"),
            std::string::npos)
      << log;
  for (const auto& n : rig.nodes) {
    EXPECT_TRUE(n->program_bytes().empty());
    EXPECT_EQ(n->resets(), 0);
    bool asked = false;
    for (const auto& d : n->received()) asked = asked || (d.size() == 24 && d[0] == 'G');
    EXPECT_TRUE(asked);
  }
  // Axis 0 (node 1, its first channel) starts where its node says it is:
  // the raw count times the axis' display scale (20).
  const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, line)) << log;
  ApiClient c("127.0.0.1", std::stoi(m[1]));
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.send(api_request(3, 4, 0, {0.0f})));
  const auto r = c.reply(30000);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(api_error(*r), 0);
  EXPECT_FLOAT_EQ(api_data(*r, 0), 101.0f * 20.0f);
}

}  // namespace
}  // namespace tavix::testing
