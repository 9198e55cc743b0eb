// Network-direct nodes against test nodes on loopback addresses (127.0.0.2
// and up, all on one node port): the board link's translation, the tick
// packets' send rules, the node replies and the smoothing, a dead node
// stopping a run, the configuration record and the raw socket commands.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <span>
#include <thread>

#include "common/le_bytes.h"
#include "common/movedata.h"
#include "root/hardware/boards/hardware_test_support.h"
#include "root/hardware/boards/node_net.h"
#include "root/hardware/boards/node_stream.h"
#include "testing/corruption_sweep.h"
#include "testing/node_peer.h"

namespace tavix::hw::testing {
namespace {

using tavix::testing::NodePeer;
using tavix::testing::free_udp_port;

// A socket bound to every address on a port: what the sweep and the
// broadcast reach.
struct Catcher {
  explicit Catcher(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int room = 1 << 20;  // the whole sweep fits while the test reads
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Catcher() { ::close(fd); }
  // Datagrams that came within the time given.
  int count(int expect, int timeout_ms = 5000) {
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::array<std::uint8_t, 128> b{};
    while (n < expect && std::chrono::steady_clock::now() < end) {
      if (::recv(fd, b.data(), b.size(), MSG_DONTWAIT) > 0) ++n;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (::recv(fd, b.data(), b.size(), MSG_DONTWAIT) > 0) ++n;
    return n;
  }
  int fd = -1;
  bool ok = false;
};

class NodeNetTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    link.set_type(3);
    link.set_nodes(&nodes);
    link.set_network_direct(true);
  }
  // Nodes at 127.0.0.2 .. with these boards each, test nodes answering.
  void configure(const std::vector<int>& per_node, std::int16_t auto_recal = 1, std::uint8_t stream_mode = 0) {
    NwdRecord r;
    r.b[nwd::stream_mode] = stream_mode;
    r.set_i16(nwd::node_port, static_cast<std::int16_t>(node_port));
    r.set_i16(nwd::receive_port, static_cast<std::int16_t>(recv_port));
    r.set_i16(nwd::reset_port, static_cast<std::int16_t>(reset_port));
    r.set_i16(nwd::node_count, static_cast<std::int16_t>(per_node.size()));
    for (std::size_t n = 0; n < per_node.size(); ++n) {
      const std::size_t at = nwd::node_address + 8 * n;
      r.set_i16(at, 127);
      r.set_i16(at + 2, 0);
      r.set_i16(at + 4, 0);
      r.set_i16(at + 6, static_cast<std::int16_t>(2 + n));
      r.set_i32(nwd::boards_on_node + 4 * n, per_node[n] - 1);
      peers.push_back(std::make_unique<NodePeer>("127.0.0." + std::to_string(2 + n), node_port, "127.0.0.1", recv_port));
      ASSERT_TRUE(peers.back()->ok());
    }
    r.set_i16(nwd::auto_recal, auto_recal);
    std::array<std::uint8_t, kNwdRecordSize> out{};
    ASSERT_EQ(nodes.setnwdconfig(1, r.b.data(), static_cast<int>(r.b.size()), out), 0);
    ASSERT_EQ(nodes.open_sockets(), 0) << text();
  }
  void tick_packet(int node) {
    BoardPacket p;
    p.set_header(BC_TICK, node);
    (void)link.ChanOut(kTopipe, p);
  }
  // Runs the node check until node n's reply has been taken.
  bool take_reply(int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      BoardPacket p;
      (void)link.ChanIn(kFrompipe, p);
      if (nodes.node(n).ticks_since_reply == 0) return true;
    }
    return false;
  }

  std::uint16_t node_port = free_udp_port();
  std::uint16_t recv_port = free_udp_port();
  std::uint16_t reset_port = free_udp_port();
  NodeNet nodes{s, clock};
  std::vector<std::unique_ptr<NodePeer>> peers;
};

TEST_F(NodeNetTest, BoardPacketsGoToTheirNodeWithTheChannelOffset) {
  configure({1, 2});
  // Board 3 is the second board of node 2.
  BoardPacket p;
  p.set_header(BC_ENABLE, 3, 2);
  (void)link.ChanOut(kTopipe, p);
  ASSERT_TRUE(peers[1]->wait_for(1, 5000));
  const auto got = peers[1]->received()[0];
  ASSERT_EQ(got.size(), 24u);
  EXPECT_EQ(load_u32le(got.data()), 0x04u | (2u << 8) | ((4u + 2u) << 16));
  // Link statistics and a board without a node are not sent.
  BoardPacket stats;
  stats.set_header(BC_LINK_STATS, 1);
  (void)link.ChanOut(kTopipe, stats);
  BoardPacket far;
  far.set_header(BC_ENABLE, 9);
  (void)link.ChanOut(kTopipe, far);
  BoardPacket last;
  last.set_header(BC_DISABLE, 1, 1);
  (void)link.ChanOut(kTopipe, last);
  ASSERT_TRUE(peers[0]->wait_for(1, 5000));
  EXPECT_EQ(peers[0]->received().size(), 1u);
  EXPECT_EQ(load_u32le(peers[0]->received()[0].data()) & 0xFF, 0x05u);
  EXPECT_EQ(peers[1]->received().size(), 1u);
}

TEST_F(NodeNetTest, NodePacketsKLAndMGoToEveryNodeWithTheirValue) {
  configure({1, 2, 1});
  EXPECT_EQ(boards.bdpacketk_bd(s, 77), 0);
  EXPECT_EQ(boards.bdpacketm_bd(s, -5), 0);
  for (auto& p : peers) {
    ASSERT_TRUE(p->wait_for(2, 5000));
    const auto got = p->received();
    EXPECT_EQ(got[0][0], BC_NODE_K);
    EXPECT_EQ(load_i32le(got[0].data() + 4), 77);
    EXPECT_EQ(got[1][0], BC_NODE_M);
    EXPECT_EQ(load_i32le(got[1].data() + 4), -5);
  }
}

TEST_F(NodeNetTest, ARestingNodeHearsTwentyFiveTicksAfterAChangeThenNothing) {
  configure({1});
  s.run.r_runstate = root::rs::R_STOP;
  nodes.set_demand(0, 100);
  for (int t = 0; t < 40; ++t) tick_packet(1);
  ASSERT_TRUE(peers[0]->wait_for(26, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto ticks = peers[0]->ticks();
  // The change and 25 unchanged packets, sequences 2.. after the restart's 1.
  ASSERT_EQ(ticks.size(), 26u);
  EXPECT_EQ(load_u32le(ticks[0].data()) >> 16, 2u);
  EXPECT_EQ(load_i32le(ticks[0].data() + 4), 100);
  EXPECT_EQ(load_u32le(ticks[25].data()) >> 16, 27u);
  // The next change starts again at 1; bytes after the node's channels are 0.
  nodes.set_demand(1, 7);
  tick_packet(1);
  ASSERT_TRUE(peers[0]->wait_for(27, 5000));
  ticks = peers[0]->ticks();
  EXPECT_EQ(load_u32le(ticks.back().data()) >> 16, 1u);
  EXPECT_EQ(load_i32le(ticks.back().data() + 8), 7);
  for (std::size_t b = 20; b < 52; ++b) EXPECT_EQ(ticks.back()[b], 0) << b;
}

TEST_F(NodeNetTest, WithoutAutomaticRecalibrationEveryTickGoesOutAndSequencesWrap) {
  configure({1}, 0);
  s.run.r_runstate = root::rs::R_STOP;
  for (int t = 0; t < 1001; ++t) {
    tick_packet(1);
    ASSERT_TRUE(peers[0]->wait_for(static_cast<std::size_t>(t + 1), 5000));
  }
  const auto ticks = peers[0]->ticks();
  ASSERT_EQ(ticks.size(), 1001u);
  EXPECT_EQ(load_u32le(ticks[997].data()) >> 16, 999u);
  EXPECT_EQ(load_u32le(ticks[998].data()) >> 16, 1u);
  EXPECT_EQ(load_u32le(ticks[999].data()) >> 16, 2u);
}

TEST_F(NodeNetTest, RepliesFeedPositionsSmoothedAndOnlyFromTheNodesOwnAddress) {
  configure({1});
  NwdRecord r = nodes.record();
  r.set_i16(nwd::mimbuf, 3);
  std::array<std::uint8_t, kNwdRecordSize> out{};
  ASSERT_EQ(nodes.setnwdconfig(1, r.b.data(), static_cast<int>(r.b.size()), out), 0);
  // A stranger on the node network claims to be node 1.
  NodePeer stranger("127.0.0.9", 0, "127.0.0.1", recv_port);
  std::vector<std::uint8_t> fake(84, 0);
  fake[0] = 3;
  fake[1] = 1;
  store_i32le(fake.data() + 4, 999999);
  stranger.send(fake);
  std::vector<std::int32_t> seen;
  for (int t = 1; t <= 6; ++t) {
    nodes.tick_start();
    nodes.set_demand(0, 10 * t);
    tick_packet(1);
    ASSERT_TRUE(take_reply(1));
    seen.push_back(nodes.nodeposition(0));
  }
  EXPECT_GE(nodes.dropped_foreign, 1u);
  // The first two are the newest; from the third the positions lag three.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{10, 20, 10, 10, 20, 30}));
  // A short reply is read only as far as it came; byte 3 = 2 restarts the ring.
  std::vector<std::uint8_t> shortr(8, 0);
  shortr[0] = 3;
  shortr[1] = 1;
  shortr[2] = 80;
  shortr[3] = 2;
  store_i32le(shortr.data() + 4, 555);
  peers[0]->send(shortr);
  nodes.tick_start();
  ASSERT_TRUE(take_reply(1));
  EXPECT_EQ(nodes.channel(0).raw, 555);
  EXPECT_EQ(nodes.channel(0).ri, nodes.channel(0).wi);
  EXPECT_EQ(nodes.channel(1).raw, 0);
}

TEST_F(NodeNetTest, ANodeSilentTenTicksStopsARunThatMovesItsFlaggedAxis) {
  configure({1, 1});
  s.start_system(2, 2);
  put_axis(s, 0, 1, 0);
  put_axis(s, 1, 2, 0);
  s.axes.axis[1].limit_stop = 1;
  static int stops = 0;
  stops = 0;
  nodes.stop_move = [] { ++stops; };
  s.run.r_runstate = root::rs::R_RUNN;
  peers[1]->set_silent(true);
  for (int t = 0; t < 12; ++t) {
    nodes.tick_start();
    tick_packet(1);
    tick_packet(2);
    (void)take_reply(1);
  }
  EXPECT_EQ(s.run.stop_reason, 7);
  EXPECT_EQ(stops, 1) << "the stop is made once";
  EXPECT_NE(text().find("netwok communications to node 1 has been lost"), std::string::npos) << text();
  // Node 1 answered all along and its axis carries no flag: no stop for it.
  EXPECT_EQ(text().find("node 0 has been lost"), std::string::npos);
}

TEST_F(NodeNetTest, ANodeWithAxesSilentForAPeriodIsANetworkFailureUntilTheChecksAreCleared) {
  configure({1, 1}, 0);  // every tick sends, so node 1 answers every tick
  NwdRecord r = nodes.record();
  r.set_i16(nwd::failure_check, 1);
  std::array<std::uint8_t, kNwdRecordSize> out{};
  ASSERT_EQ(nodes.setnwdconfig(1, r.b.data(), static_cast<int>(r.b.size()), out), 0);
  s.start_system(2, 2);
  put_axis(s, 0, 1, 0);
  put_axis(s, 1, 2, 0);
  peers[1]->set_silent(true);
  for (int t = 0; t < kNodeFailurePeriod; ++t) {
    nodes.tick_start();
    tick_packet(1);
    tick_packet(2);
    (void)take_reply(1);
  }
  EXPECT_TRUE(nodes.network_failed());
  EXPECT_EQ(s.link_fault, 73);
  EXPECT_EQ(nodes.record().i16(nwd::node_failed), 0);
  EXPECT_EQ(nodes.record().i16(nwd::node_failed + 2), 1);
  EXPECT_EQ(nodes.record().i16(nwd::axes_on_node + 2), 1);
  nodes.clear_checks();
  EXPECT_FALSE(nodes.network_failed());
  EXPECT_EQ(s.link_fault, 0);
}

TEST_F(NodeNetTest, AStoreKeepsTheControllersCountsAndIsRefusedInARun) {
  configure({1});
  NwdRecord r = nodes.record();
  r.set_i16(nwd::axes_on_node, 5);
  r.set_i16(nwd::vyq_expected, 9);
  r.set_i16(nwd::mimbuf, 2);
  std::array<std::uint8_t, kNwdRecordSize> out{};
  ASSERT_EQ(nodes.setnwdconfig(1, r.b.data(), 700, out), 0);
  EXPECT_NE(text().find("NWD: Size mismatch 700 to 863- Historically 490 oops"), std::string::npos);
  NwdRecord back;
  back.b = out;
  EXPECT_EQ(back.i16(nwd::axes_on_node), 0);
  EXPECT_EQ(back.i16(nwd::vyq_expected), 0);
  EXPECT_EQ(back.i16(nwd::mimbuf), 0) << "beyond the bytes that came: kept";
  EXPECT_EQ(back.i16(nwd::node_count), 1);
  s.run.r_runstate = root::rs::R_RUNN;
  EXPECT_EQ(nodes.setnwdconfig(1, r.b.data(), 863, out), 10);
}

TEST_F(NodeNetTest, RawSendsReachTheNodesTheSweepAndTheBroadcast) {
  ::setenv("TAVIX_NET_BROADCAST", "127.255.255.255", 1);
  configure({1, 1, 1});
  ::unsetenv("TAVIX_NET_BROADCAST");
  const std::vector<std::uint8_t> d{1, 2, 3};
  EXPECT_EQ(nodes.sockout(8, d.data(), 3), 0);
  for (auto& p : peers) ASSERT_TRUE(p->wait_for(1, 5000));
  EXPECT_EQ(nodes.sockout(-1, d.data(), 3), -1);

  // Nodes at .236 and .237 and the rig I/O board at .234 are not swept.
  NwdRecord r = nodes.record();
  r.set_i16(nwd::node_count, 2);
  r.set_i16(nwd::node_address + 6, 236);
  r.set_i16(nwd::node_address + 8 + 6, 237);
  r.set_i16(nwd::vyq_address, 127);
  r.set_i16(nwd::vyq_address + 6, 234);
  r.b[nwd::vyq_on_net] = 1;
  r.set_i16(nwd::net_base, 127);
  std::array<std::uint8_t, kNwdRecordSize> out{};
  ASSERT_EQ(nodes.setnwdconfig(1, r.b.data(), 863, out), 0);
  ASSERT_EQ(nodes.open_sockets(), 0);
  for (auto& p : peers) p.reset();  // the catcher takes every address's datagrams
  Catcher all(node_port);
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(nodes.sweep(d.data(), 3), 0);
  EXPECT_EQ(all.count(249), 249);

  Catcher resets(reset_port);
  ASSERT_TRUE(resets.ok);
  EXPECT_EQ(nodes.sockbroadcast(d.data(), 3), 0) << text();
  EXPECT_EQ(resets.count(1), 1);
  std::mutex m;
  EXPECT_EQ(nodes.resetnode(m, 8, 0), 0);
  EXPECT_EQ(resets.count(2), 2);
}

TEST_F(NodeNetTest, DamagedNodeDatagramsAreReadOnlyAsFarAsTheyCame) {
  configure({3, 1});
  NwdRecord r = nodes.record();
  r.set_i16(nwd::mimbuf, 3);
  r.set_i16(nwd::ping_collect_a, 1);
  r.set_i32(nwd::log_mode, 3);
  std::array<std::uint8_t, kNwdRecordSize> out{};
  ASSERT_EQ(nodes.setnwdconfig(1, r.b.data(), static_cast<int>(r.b.size()), out), 0);
  // A full reply from node 1: twelve channels at 1000 + k.
  std::vector<std::uint8_t> good(84, 0);
  good[0] = 3;
  good[1] = 1;
  good[2] = 80;
  for (int k = 0; k < 12; ++k) store_i32le(good.data() + 4 + 4 * k, 1000 + k);
  const std::uint32_t node1 = 0x7F000002u;
  std::set<std::int32_t> carried{0};
  auto check = [&](std::span<const std::uint8_t> bytes, const std::string& what) {
    // Only whole words that came are positions: a cut word is never one.
    for (std::size_t at = 4; at + 4 <= bytes.size() && at < 52; at += 4) carried.insert(load_i32le(bytes.data() + at));
    nodes.tick_start();
    (void)nodes.take_datagram(node1, bytes.data(), bytes.size());
    for (int c = 0; c < 16; ++c) {
      const std::int32_t v = nodes.nodeposition(c);
      if (!carried.contains(v)) ADD_FAILURE() << what << " channel " << c << " reads " << v;
    }
  };
  tavix::testing::for_each_cut(good, check);
  tavix::testing::for_each_patch(good, 0, good.size(), check);
  // Every code byte, from the node and from a stranger.
  for (int code = 0; code < 256; ++code) {
    std::vector<std::uint8_t> d = good;
    d[0] = static_cast<std::uint8_t>(code);
    check(d, "code " + std::to_string(code));
    (void)nodes.take_datagram(0x7F000063u, d.data(), d.size());
  }
  EXPECT_LE(nodes.record().i16(nwd::ping_answers), 8);
}

TEST_F(NodeNetTest, TimingTestRepliesCountInTheirDelayClass) {
  configure({1});
  struct Case {
    std::int32_t word1;
    int cls;
  };
  // The node's first reply is class 4 whatever it says.
  // A counter at either end of its range is far off, not an overflow.
  const Case cases[] = {{12, 4},  {15, 6}, {4, 0},  {13, 5}, {11, 3}, {9, 2}, {5, 1}, {19, 7}, {30, 0},
                        {INT32_MIN, 0}, {INT32_MIN + 11, 0}, {INT32_MAX, 0}};
  int k = 0;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rep(8, 0);
    store_u32le(rep.data(), 0x52u | (1u << 8) | (static_cast<std::uint32_t>(++k) << 16));
    store_i32le(rep.data() + 4, c.word1);
    const NwdRecord before = nodes.record();
    peers[0]->send(rep);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::size_t at = nwd::delay_classes + 2 * static_cast<std::size_t>(c.cls);
    while (nodes.record().i16(at) == before.i16(at) && std::chrono::steady_clock::now() < end) {
      BoardPacket p;
      (void)link.ChanIn(kFrompipe, p);
    }
    EXPECT_EQ(nodes.record().i16(at), before.i16(at) + 1) << "word 1 = " << c.word1;
  }
  EXPECT_EQ(nodes.record().i16(nwd::test_replies + 2), 12);
}


// The move clock each sample was taken at, in millionths, plus the axis in
// the hundred-millions: what a stream sample must carry.
struct ClockEvals final : root::AxisEvaluators {
  std::optional<std::int32_t> evaluate(root::EvalKind k, int axis, double t, const root::AxisTables&) override {
    if (k != root::EvalKind::Move) return std::nullopt;
    return static_cast<std::int32_t>(std::lround(t * 1e6)) + axis * 100000000;
  }
  void clear_cache(int) override { ++clears; }
  int clears = 0;
};

// A move of `ticks` ticks of 20 ms and `frames` frames at 25 a second.
void set_up_move(root::CoreState& s, int ticks, float frames = 1000.0f) {
  s.rec.move.set_f32(mvd::r_movetime, static_cast<float>(ticks) * 0.02f);
  s.rec.move.set_f32(mvd::r_moveframes, frames);
  s.rec.move.set_f32(mvd::r_stime, 0.0f);
  s.rec.move.set_f32(mvd::r_etime, 1.0f);
  s.rec.move.set_f32(mvd::r_moveticks, static_cast<float>(ticks));
  s.rec.move.set_f32(mvd::r_fps, 25.0f);
  s.rec.move.set_f32(mvd::stream_header_value, 1.5f);
  s.rec.camera.pulse_length = 7;
}

TEST_F(NodeNetTest, AStreamedMoveGoesOutAsHeadersThenChunksOneATick) {
  configure({1, 1}, 1, 1);
  s.start_system(3, 2);
  put_axis(s, 0, 1, 0);
  put_axis(s, 1, 2, 1);
  put_axis(s, 2, 2, 2);
  s.plan.axhold[2] = 1;  // held by the host: not streamed
  set_up_move(s, 2000);
  NodeStream stream;
  boards.stream = &stream;
  ClockEvals evals;
  std::int32_t spacing = 0;
  ASSERT_EQ(stream.gen_dsp_posns(s, nodes, evals, 4242, spacing), kStreamDone) << text();
  EXPECT_EQ(spacing, 3);
  EXPECT_EQ(s.rec.move.i32(mvd::stream_spacing), 3);
  EXPECT_EQ(s.rec.move.i32(mvd::stream_samples), 666);
  EXPECT_EQ(s.rec.move.i32(mvd::stream_value), 4242);
  EXPECT_GE(evals.clears, 3);
  // Headers for nodes 1 and 2, then chunks 0..2 of axes 0 and 1.
  ASSERT_EQ(stream.entries(), 2 + 2 * 3);
  const int expect[][4] = {{-1, 1, 0, 0}, {-1, 2, 0, 0}, {0, 0, 0, 240}, {1, 0, 0, 240},
                           {0, 1, 240, 240}, {1, 1, 240, 240}, {0, 2, 480, 186}, {1, 2, 480, 186}};
  for (int i = 0; i < stream.entries(); ++i) {
    const StreamEntry& e = stream.entry(i);
    EXPECT_EQ((std::array<int, 4>{e.axis, e.chunk, e.first, e.count}),
              (std::array<int, 4>{expect[i][0], expect[i][1], expect[i][2], expect[i][3]})) << "entry " << i;
  }
  // Sample i lies at i x 3 ticks of the 2,000.
  EXPECT_EQ(stream.sample(1, 0), 100000000);
  EXPECT_EQ(stream.sample(1, 100), 100000000 + 150000);
  EXPECT_EQ(stream.sample(0, 665), 997500);
  EXPECT_EQ(stream.sample(2, 5), 0) << "a held axis has no samples";

  // A new stream is refused while this one goes out.
  boards.sendremotemove(s);  // the first entry goes out
  EXPECT_EQ(stream.entry_index(), 1);
  EXPECT_EQ(stream.gen_dsp_posns(s, nodes, evals, 1, spacing), kStreamBusy);
  for (int t = 1; t < 8; ++t) boards.sendremotemove(s);
  EXPECT_EQ(stream.entries_to_go(), 0);
  boards.sendremotemove(s);  // done: nothing more
  ASSERT_TRUE(peers[0]->wait_for(4, 5000));
  ASSERT_TRUE(peers[1]->wait_for(4, 5000));
  const auto got0 = peers[0]->received();
  const auto got1 = peers[1]->received();
  ASSERT_EQ(got0.size(), 4u);
  ASSERT_EQ(got1.size(), 4u);
  // The header: spacing x 256 + stream count, samples, frames, value x 50,
  // 50 / fps, the host's value, the pulse length, then zeros.
  const auto& h = got0[0];
  ASSERT_EQ(h.size(), kStreamHeaderSize);
  EXPECT_EQ(load_u32le(h.data()), 0x32u | (1u << 8) | ((3u * 256u + 8u) << 16));
  EXPECT_EQ(load_i32le(h.data() + 4), 666);
  EXPECT_EQ(load_i32le(h.data() + 8), 1000);
  EXPECT_EQ(load_i32le(h.data() + 12), 75);
  EXPECT_EQ(load_i32le(h.data() + 16), 2);
  EXPECT_EQ(load_i32le(h.data() + 20), 4242);
  EXPECT_EQ(load_i32le(h.data() + 24), 7);
  EXPECT_TRUE(std::all_of(h.begin() + 28, h.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(got1[0][1], 2) << "node 2's header";
  // Data: byte 1 the node, 2 the axis, 3 the chunk, then the samples; the
  // bytes past the chunk are zeros.
  for (int c = 0; c < 3; ++c) {
    const auto& d = got1[static_cast<std::size_t>(1 + c)];
    ASSERT_EQ(d.size(), kStreamDataSize);
    EXPECT_EQ(d[0], 0x33);
    EXPECT_EQ(d[1], 2);
    EXPECT_EQ(d[2], 1);
    EXPECT_EQ(d[3], c);
    const int n = c < 2 ? 240 : 186;
    EXPECT_EQ(load_i32le(d.data() + 4), stream.sample(1, 240 * c));
    EXPECT_EQ(load_i32le(d.data() + 4 * n), stream.sample(1, 240 * c + n - 1));
    EXPECT_TRUE(std::all_of(d.begin() + 4 + 4 * n, d.end(), [](std::uint8_t b) { return b == 0; })) << "chunk " << c;
  }
  EXPECT_NE(text().find("Z: sendremotemove togo 8 sent 7 \n"), std::string::npos) << text();
  boards.stream = nullptr;
}

TEST_F(NodeNetTest, AStreamIsRefusedForAMoveNotSetUpABadModeOrTooManyEntries) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    int ticks;
    float frames;
    int axes;
    std::int16_t status;
    const char* log;
  };
  const Case cases[] = {
      {"no frames", 1, 2000, 0.0f, 2, kStreamNotSetUp, "R: Dsp Posns illegal call, not set up frames"},
      {"no duration", 1, 0, 100.0f, 2, kStreamNotSetUp, "R: Dsp Posns illegal call, not set up frames"},
      {"mode 3", 3, 2000, 100.0f, 2, kStreamBadMode, "NWD: Illegal move mode 3, should be 1 or 2"},
      // 959 ticks: spacing 1, four chunks; 32 axes need 128 entries.
      {"too many", 1, 959, 100.0f, 32, kStreamNotSetUp, "NWD: Stream needs 129 entries, the schedule holds 127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.clear();
    nodes.close_sockets();
    peers.clear();
    configure({1}, 1, c.mode);
    s.start_system(c.axes, 1);
    for (int a = 0; a < c.axes; ++a) put_axis(s, a, 1, a % 4);
    set_up_move(s, c.ticks, c.frames);
    NodeStream stream;
    ClockEvals evals;
    std::int32_t spacing = -1;
    EXPECT_EQ(stream.gen_dsp_posns(s, nodes, evals, 0, spacing), c.status);
    EXPECT_EQ(spacing, 0);
    EXPECT_EQ(stream.entries_to_go(), 0);
    EXPECT_NE(text().find(c.log), std::string::npos) << text();
  }
}

TEST_F(NodeNetTest, AStreamOneSampleAFrameCountsAHundredMore) {
  configure({1}, 1, 2);
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  set_up_move(s, 2000, 1000.0f);
  NodeStream stream;
  ClockEvals evals;
  std::int32_t spacing = 0;
  ASSERT_EQ(stream.gen_dsp_posns(s, nodes, evals, 0, spacing), kStreamDone);
  // 1,000 frames: spacing 2, 501 samples (the end frame too), three chunks.
  EXPECT_EQ(spacing, 2);
  EXPECT_EQ(s.rec.move.i32(mvd::stream_samples), 501);
  EXPECT_EQ(stream.entries(), 1 + 3);
  EXPECT_EQ(stream.stream_count(), 104);
  EXPECT_EQ(stream.sample(0, 500), 1000000);
}

}  // namespace
}  // namespace tavix::hw::testing
