// A real Keldrun process in network-direct mode: four test nodes on
// 127.0.0.2 .. 127.0.0.5, one board each, carry a shot move; when the node
// of an axis flagged to stop on a lost link falls silent, the run stops with
// reason 7.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/param_kind.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/wait_until.h"
#include "testing/board_peer.h"
#include "testing/node_peer.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

using ::tavix::testing::wait_until;
using namespace std::chrono_literals;

using namespace rs;

constexpr int kNodesUsed = 4;
constexpr int kSegments = 8;

class KeldrunNodes : public tavix::testing::KeldrunProcessTest {
 protected:
  KeldrunNodes() : KeldrunProcessTest(ReplyCheck::kAny) {}
  ~KeldrunNodes() override { proc.reset(); }  // the process ends before its nodes do
  void SetUp() override {
    for (int n = 0; n < kNodesUsed; ++n) {
      nodes.push_back(std::make_unique<tavix::testing::NodePeer>("127.0.0." + std::to_string(2 + n), node_port,
                                                                 "127.0.0.1", recv_port));
      ASSERT_TRUE(nodes.back()->ok());
    }
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
  }
  std::int16_t hardware(int selector, std::int16_t v) {
    return ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(static_cast<int>(ParamKind::Int16) | selector), &v, sizeof v)
        .status;
  }
  std::int16_t run_op(std::int16_t op) { return ask(CMD_COMMAND_ROOT, 0x40, &op, sizeof op).status; }
  int state() {
    const HostReply r = ask(CMD_GET_RUN_INFO, 0);
    return r.value_size >= 4 ? static_cast<int>(std::bit_cast<float>(load_u32le(r.value))) : -1;
  }
  std::int16_t stop_reason() {
    const HostReply r = ask(CMD_GET_STOP_REASON, 0);
    return r.value_size >= 2 ? static_cast<std::int16_t>(load_u16le(r.value)) : -1;
  }

  // No board link, network-direct mode, the four nodes configured and their
  // sockets open.
  void network_direct() {
    ASSERT_EQ(hardware(1, 3), E_OK);
    ASSERT_EQ(hardware(2, 1), E_OK);
    std::vector<std::uint8_t> rec(863, 0);
    store_i16le(rec.data() + 0, static_cast<std::int16_t>(node_port));
    store_i16le(rec.data() + 4, static_cast<std::int16_t>(recv_port));
    store_i16le(rec.data() + 8, static_cast<std::int16_t>(node_port));
    for (int n = 0; n < kNodesUsed; ++n) {
      const std::size_t at = 16 + 8 * static_cast<std::size_t>(n);
      store_i16le(rec.data() + at, 127);
      store_i16le(rec.data() + at + 6, static_cast<std::int16_t>(2 + n));
    }
    store_i16le(rec.data() + 286, kNodesUsed);
    store_i16le(rec.data() + 861, 1);  // automatic recalibration
    rec[298] = stream_mode;
    const HostReply r = ask(CMD_NWD_CONFIG, 0xE0 | 1, rec.data(), rec.size());
    ASSERT_EQ(r.status, E_OK);
    ASSERT_EQ(r.value_size, 863u);
    EXPECT_EQ(load_u16le(r.value + 286), kNodesUsed);
    const std::int16_t count = kNodesUsed;
    ASSERT_EQ(ask(CMD_NWD_OPEN_SOCKETS, static_cast<std::uint8_t>(0x40 | count), &count, sizeof count).status, E_OK)
        << proc->console();
  }
  // Axis a on board a + 1 (node a + 1); `flagged` stops the run on a lost link.
  void ready_to_shoot(int flagged) {
    network_direct();
    const std::int32_t axes = kNodesUsed;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | kNodesUsed, &axes, sizeof axes).status, E_OK);
    for (int a = 0; a < kNodesUsed; ++a) {
      Axisdata ax = testing::run_axis();
      ax.pipe = 0;
      ax.board = a + 1;
      ax.port = 0;
      ax.limit_stop = a == flagged ? 1 : 0;
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      ASSERT_TRUE(encode_axisdata(ax, bytes));
      ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
    }
    for (int slot = 0; slot < 4; ++slot) {
      const float none = -1.0f;
      ASSERT_EQ(ask(CMD_SET_SAFETY_PARAM, static_cast<std::uint8_t>(0x80 | slot), &none, sizeof none).status, E_OK);
    }
    const float tick_ms = 20.0f;
    ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
    for (int a = 0; a < kNodesUsed; ++a) {
      const std::vector<std::uint8_t> block = testing::run_curve_block(a, kSegments);
      ASSERT_EQ(ask(CMD_SET_AXIS_CURVES, static_cast<std::uint8_t>(0xE0 | a), block.data(), block.size()).status, E_OK);
    }
    Movedata m{};
    m.set_f32(0, 0.0f);
    m.set_f32(4, 1.0f);
    m.set_f32(8, 4.0f);
    m.set_f32(16, 25.0f);
    m.set_f32(20, 25.0f);
    m.set_f32(48, 100.0f);
    m.set_i32(556, 2);
    m.set_f32(472, 1.0f);
    ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
    ASSERT_EQ(ask(CMD_PREPARE_RUN, 0).status, E_OK);
    ASSERT_TRUE(wait_until([&] { return state() == R_GRDY || state() == R_RRDY; }, 30s, 5ms)) << proc->console();
    if (state() == R_GRDY) {
      ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
    }
    ASSERT_TRUE(wait_until([&] { return state() == R_RRDY; }, 30s, 5ms)) << proc->console();
  }

  // The demands node n's channel 0 was sent, one a tick packet.
  std::vector<std::int32_t> demands(int n) {
    std::vector<std::int32_t> out;
    for (const auto& d : nodes[static_cast<std::size_t>(n)]->ticks()) out.push_back(load_i32le(d.data() + 4));
    return out;
  }

  std::uint8_t stream_mode = 0;
  std::uint16_t node_port = tavix::testing::free_udp_port();
  std::uint16_t recv_port = tavix::testing::free_udp_port();
  std::vector<std::unique_ptr<tavix::testing::NodePeer>> nodes;
};

TEST_F(KeldrunNodes, FourNodesCarryAShotMoveAndASilentOneStopsItWithReason7) {
  ready_to_shoot(/*flagged=*/2);
  for (auto& n : nodes) n->clear();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  ASSERT_TRUE(wait_until([&] { return state() == R_RUNN; }, 30s, 5ms)) << proc->console();
  // Every node hears the run, tick by tick, its demand moving along the move.
  ASSERT_TRUE(wait_until([&] {
    for (int n = 0; n < kNodesUsed; ++n) {
      const auto d = demands(n);
      if (d.size() < 10 || d.front() == d.back()) return false;
    }
    return true;
  }, 30s, 5ms)) << proc->console();
  EXPECT_EQ(stop_reason(), 0);
  nodes[2]->set_silent(true);
  EXPECT_TRUE(wait_until([&] { return stop_reason() == 7; }, 30s, 5ms)) << proc->console();
  EXPECT_TRUE(wait_until([&] { return state() == R_STOP; }, 30s, 5ms)) << "the run stops" << proc->console();
  EXPECT_NE(proc->console().find("communications to node 2 has been lost"), std::string::npos);
}

TEST_F(KeldrunNodes, AMoveStreamedOneSampleATickReachesEachNodeAsAHeaderAndItsAxisChunk) {
  stream_mode = 1;
  ready_to_shoot(/*flagged=*/-1);
  // The axis stands ready once its last demands are one value (on a loaded
  // machine the go-to's last counts may still be arriving).
  ASSERT_TRUE(wait_until([&] {
    const auto d = demands(1);
    return d.size() >= 5 && std::all_of(d.end() - 5, d.end(), [&](std::int32_t x) { return x == d.back(); });
  }, 30s, 5ms)) << proc->console();
  const std::vector<std::int32_t> rest = demands(1);
  ASSERT_FALSE(rest.empty());
  for (auto& n : nodes) n->clear();
  const std::int32_t value = 9;
  const HostReply r = ask(CMD_GENERATE_DSP_POSNS, 0x60, &value, sizeof value);
  ASSERT_EQ(r.status, E_OK) << proc->console();
  ASSERT_EQ(r.value_size, 4u);
  EXPECT_EQ(load_i32le(r.value), 1) << "a 4 s move of 20 ms ticks: every tick a sample";
  // Four headers, then one chunk of 200 samples per axis, one a tick.
  auto streamed = [&](int n) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& d : nodes[static_cast<std::size_t>(n)]->received()) {
      if (!d.empty() && (d[0] == 0x32 || d[0] == 0x33)) out.push_back(d);
    }
    return out;
  };
  ASSERT_TRUE(wait_until([&] {
    for (int n = 0; n < kNodesUsed; ++n) {
      if (streamed(n).size() < 2) return false;
    }
    return true;
  }, 30s, 5ms)) << proc->console();
  for (int n = 0; n < kNodesUsed; ++n) {
    SCOPED_TRACE(n);
    const auto got = streamed(n);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].size(), 62u);
    EXPECT_EQ(load_u32le(got[0].data()), 0x32u | (static_cast<std::uint32_t>(n + 1) << 8) | ((256u + 8u) << 16));
    EXPECT_EQ(load_i32le(got[0].data() + 4), 200);
    EXPECT_EQ(load_i32le(got[0].data() + 20), 9);
    ASSERT_EQ(got[1].size(), 964u);
    EXPECT_EQ(got[1][1], n + 1) << "the axis's node";
    EXPECT_EQ(got[1][2], n) << "the axis";
    EXPECT_EQ(got[1][3], 0) << "the chunk";
  }
  // Samples follow the move from where the axis stands ready.
  const auto chunk = streamed(1)[1];
  EXPECT_NEAR(load_i32le(chunk.data() + 4), rest.back(), 1);
  EXPECT_NE(load_i32le(chunk.data() + 4), load_i32le(chunk.data() + 4 + 4 * 199));
  // The last entry's line (the console is read as the process writes it).
  EXPECT_TRUE(proc->wait_console("sendremotemove togo 8 sent 7", 30000)) << proc->console();
}

}  // namespace
}  // namespace tavix::root
