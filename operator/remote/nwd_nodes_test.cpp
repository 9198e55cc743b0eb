// The node start against a scripted controller: node replies arrive on
// given rounds of the locate loop; every datagram sent is kept; time is
// virtual (the waits only add up).

#include "operator/remote/nwd_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "common/le_bytes.h"
#include "operator/shell/shell_test_support.h"

namespace tavix::remote {
namespace {

// One sock_out call. The bytes are copied because the pointer passed in refers to a local buffer
// of the sender.
struct Sent {
  int node;
  std::vector<std::uint8_t> bytes;
};

// The controller side as the node start sees it: find replies become
// readable after a given virtual time; everything sent is recorded.
struct FakeController {
  nwd::Record fetched{};  // what a fetch puts in the controller's fields
  bool fetch_fills = false;
  int open_result = 0;
  long now_ms = 0;
  // Replies with the same time are read in the order they were added, as a multimap keeps equal
  // keys in insertion order.
  std::multimap<long, std::vector<std::uint8_t>> replies;  // readable from this time
  std::vector<Sent> sent;
  std::vector<std::pair<int, int>> resets;
  std::vector<std::string> questions, infos, warnings;
  bool answer_yes = true;
  std::map<std::string, std::vector<std::uint8_t>> files;

  // The callbacks capture this, so the controller must outlive the returned services.
  // socket_warning stays unset.
  NodeServices services() {
    NodeServices s;
    s.config = [this](int flags, nwd::Record& r) {
      // A plain send leaves the record alone. Sixteen bytes cover eight 16-bit slots; the
      // byte-wide fields need only the first eight.
      if ((flags & 2) != 0 && fetch_fills) {
        for (std::size_t at : {nwd::found_head, nwd::firmware_byte, nwd::firmware_word, nwd::program_code}) {
          std::copy(fetched.begin() + static_cast<std::ptrdiff_t>(at),
                    fetched.begin() + static_cast<std::ptrdiff_t>(at + 16), r.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
      return 0;
    };
    s.open_sockets = [this](int) { return open_result; };
    s.sock_out = [this](int node, const std::uint8_t* b, std::size_t n) {
      sent.push_back({node, std::vector<std::uint8_t>(b, b + n)});
      return 0;
    };
    s.sock_in = [this](int capacity, std::uint8_t* buf, int* got) {
      auto it = replies.begin();
      // A reply still in the future looks like an empty socket, which is also what ends the
      // draining loop before the locate rounds.
      if (it == replies.end() || it->first > now_ms) {
        *got = 0;
        return 1;
      }
      // A reply longer than the caller's buffer is cut to its capacity, and the rest is lost with
      // the erase below.
      const std::size_t n = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(capacity));
      std::copy(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n), buf);
      *got = static_cast<int>(n);
      replies.erase(it);
      return 0;
    };
    s.reset_node = [this](int node, int wait) {
      resets.emplace_back(node, wait);
      return 0;
    };
    s.sleep_ms = [this](int ms) { now_ms += ms; };
    s.info_text = [this](const std::string& t) { infos.push_back(t); };
    // Progress advances the clock as sleep does, while reset_node adds nothing, so its wait
    // argument is only recorded.
    s.progress = [this](const std::string&, int ms) { now_ms += ms; };
    s.ask_yes_no = [this](const std::string& q) {
      questions.push_back(q);
      return answer_yes;
    };
    s.warning = [this](const std::string& w) { warnings.push_back(w); };
    s.read_btl = [this](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
      auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    return s;
  }
  // Kind 0 selects every datagram sent to the node; otherwise the first byte must match.
  std::vector<Sent> to(int node, char kind) const {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (s.node == node && (kind == 0 || (!s.bytes.empty() && s.bytes[0] == kind))) out.push_back(s);
    }
    return out;
  }
};

// Lays out the bytes the locate loop reads: the kind in 0, the address in 4 to 7 and the program
// code in 17. The head number in byte 1 isn't used there.
std::vector<std::uint8_t> find_reply(int head, nwd::Address a, int program) {
  std::vector<std::uint8_t> b(40, 0);
  b[0] = 'Q';
  b[1] = static_cast<std::uint8_t>(head);
  for (std::size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(a[i]);
  b[17] = static_cast<std::uint8_t>(program);
  return b;
}

struct NodeStartTest : ::testing::Test {
  // Gives each node its own address, since locate tells nodes apart by nothing else. The rest of
  // the record is zero, so there is no rig I/O node and three replies are expected.
  void SetUp() override {
    for (int i = 0; i < 8; ++i) nwd::put_address16(rec, nwd::node_address + 8 * static_cast<std::size_t>(i), {127, 0, 0, 2 + i});
    nwd::put16(rec, nwd::network_buffer, 10);
    s.load_boards = 3;
    s.acode = "btls\\Vesk_Ether_II.btl";
    ctl.files[s.acode] = std::vector<std::uint8_t>(5000, 0x5A);
  }
  // Node i's find reply readable from round `round` (1..99) of the locate
  // loop: the start's own 100 ms wait comes before the first round.
  void answers(int i, int round, int program = 101) {
    // Round 1 sleeps before it reads and so reads at 200 ms. The draining loop runs at 100 ms and
    // therefore can't swallow this reply.
    ctl.replies.emplace(100L + 100L * round, find_reply(i + 1, {127, 0, 0, 2 + i}, program));
  }
  // The services are built anew on each call, but st carries over, so a test that boots twice with
  // locating must reset it.
  int boot() { return nwd_boot_nodes(rec, s, ctl.services(), st); }
  bool info_has(const std::string& t) const {
    return std::any_of(ctl.infos.begin(), ctl.infos.end(), [&](const std::string& i) { return i.find(t) != std::string::npos; });
  }
  nwd::Record rec{};
  NodeSettings s;
  FakeController ctl;
  NodeStart st;
  shell::RecordingLog log;
};

TEST_F(NodeStartTest, AllAnswerAtOnceLocateEndsThatRoundAndEveryNodeGetsItsProgram) {
  for (int i = 0; i < 3; ++i) answers(i, 1);
  ASSERT_EQ(boot(), 0);
  EXPECT_EQ(st.located_count, 3);
  EXPECT_EQ(st.waited_rounds, 3);  // one reply read a round
  // The two spaces before 0.3 come from the %4.1f width.
  EXPECT_TRUE(info_has("Booting Nodes  - (located all 3 Nodes after  0.3 seconds)"));
  EXPECT_EQ(ctl.resets, (std::vector<std::pair<int, int>>{{8, 5000}}));
  for (int n = 0; n < 3; ++n) {
    // 5000 bytes: four whole datagrams and a last one padded with zeros.
    std::vector<std::uint8_t> joined;
    int datagrams = 0;
    for (const Sent& d : ctl.to(n, 0)) {
      // Leaves out the 24-byte start-up packet, which goes to the same node index.
      if (d.bytes.size() != kBtlDatagram) continue;
      joined.insert(joined.end(), d.bytes.begin(), d.bytes.end());
      ++datagrams;
    }
    EXPECT_EQ(datagrams, 5);
    EXPECT_TRUE(std::all_of(joined.begin(), joined.begin() + 5000, [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(joined.begin() + 5000, joined.end(), [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(ctl.to(n, 'U').size(), 1u);
    EXPECT_EQ(ctl.to(n, 'U')[0].bytes[1], n + 1);
  }
  EXPECT_EQ(st.generation[0], 2);
}

TEST_F(NodeStartTest, TwoOfThreeLocateEndsFiftyOneRoundsAfterTheSecond) {
  answers(0, 1);
  answers(1, 5);
  ASSERT_EQ(boot(), 0);
  EXPECT_EQ(st.located_count, 2);
  // The second was seen in round 5; the loop ends in the 51st round after it.
  EXPECT_EQ(st.waited_rounds, 5 + 51);
  EXPECT_TRUE(info_has("Booting Nodes  - (located 2 Nodes of 3 - waited  5.6 seconds)"));
  // Find pings every 20 rounds, to every node at once.
  EXPECT_EQ(ctl.to(kAllNodes, 'Q').size(), 3u);
}

TEST_F(NodeStartTest, TheHotBootQuestionNeedsTheRequestAndALoadedNode) {
  struct Case {
    bool requested;
    int program;
    bool asked;
  };
  // Code 111 is a loader and 103 is not, so only the last case has both the request and a loaded
  // node.
  const Case cases[] = {{false, 103, false}, {true, 111, false}, {true, 103, true}};
  for (const Case& c : cases) {
    rec = {};
    // SetUp refills the cleared record. It also puts its 5000-byte program into the old
    // controller, so the controller must be replaced after it and the short file added last.
    SetUp();
    ctl = FakeController{};
    ctl.files[s.acode] = std::vector<std::uint8_t>(10, 1);
    // Locate adds to the flags and the count, so results of the previous case would spoil this
    // one.
    st = NodeStart{};
    s.hotboot_requested = c.requested;
    for (int i = 0; i < 3; ++i) answers(i, 1, c.program);
    ASSERT_EQ(boot(), 0);
    EXPECT_EQ(ctl.questions.size(), c.asked ? 1u : 0u) << c.program;
    if (c.asked) {
      EXPECT_EQ(ctl.questions[0], "All Nodes are already loaded - do you want to hot boot ?");
      EXPECT_TRUE(st.hot_boot);
      EXPECT_TRUE(ctl.to(0, 'U').empty());  // nothing loaded
    } else {
      EXPECT_FALSE(st.hot_boot);
    }
  }
}

TEST_F(NodeStartTest, ProgramFilesByNodeAndTheirFailures) {
  // 2048 bytes are three datagrams; a three-character Acode3 means Acode.
  ctl.files[s.acode] = std::vector<std::uint8_t>(2048, 7);
  // Node 3 falls back to the common program and is served in pass 0 with node 1, while node 2 has
  // a pass of its own.
  s.acode_node[2] = "abc";
  s.acode_node[1] = "btls\\Nolv_Ether.btl";
  ctl.files[s.acode_node[1]] = std::vector<std::uint8_t>(10, 9);
  s.skip_locating = true;
  ASSERT_EQ(boot(), 0);
  const auto count_blocks = [&](int node) {
    return std::count_if(ctl.sent.begin(), ctl.sent.end(),
                         [&](const Sent& d) { return d.node == node && d.bytes.size() == kBtlDatagram; });
  };
  // Two full datagrams and one of zeros, because 2048 leaves no short block to end on.
  EXPECT_EQ(count_blocks(0), 3);
  EXPECT_EQ(count_blocks(2), 3);
  EXPECT_EQ(count_blocks(1), 1);
  EXPECT_EQ(st.generation[1], 1);
  EXPECT_TRUE(info_has("Booting Nodes  - (no Nodes located -expected 3 - waited  0.0 seconds)"));

  // A missing file stops with 2, logged; nothing more goes out.
  ctl = FakeController{};
  s.acode = "btls\\Gone.btl";
  EXPECT_EQ(boot(), 2);
  EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& l) {
    return l.find("Axis Board code btls\\Gone.btl is not in this Tavix folder") != std::string::npos;
  }));
  // The missing file is noticed after the reset but before the start-up packets.
  EXPECT_TRUE(ctl.to(0, 'U').empty());
  EXPECT_EQ(st.missing_program, "btls\\Gone.btl");
  // Sockets that do not open: 1.
  ctl = FakeController{};
  // 3 is neither 0 nor one of the two codes the start tolerates.
  ctl.open_result = 3;
  EXPECT_EQ(boot(), 1);
}

TEST(NodeStartup, GoldenStartupPacketWithSlippageOnItsNode) {
  nwd::Record r{};
  nwd::put16(r, nwd::network_buffer, 12);
  nwd::put32(r, nwd::unsync_triggers, 1);
  nwd::put32(r, nwd::board_sync, 1);
  nwd::put32(r, nwd::slippage_correction, 1);
  nwd::put32(r, nwd::slipping_axis, 1);
  nwd::put32(r, nwd::reference_axis, 0);
  NodeSettings s;
  s.auto_recalibrate = true;
  s.ms_per_tick = 20;
  s.camera_byte = 0x33;
  s.realtime_controller = true;
  s.bridge_dropouts = true;
  // The slipping axis is entry 1, on board 2 with channel 3, and the reference axis is entry 0
  // with channel 1. That gives 1, 3, 1 in bytes 15 to 17 of node 2's packet.
  s.axes = {{2, 1, 1.0f, true}, {2, 3, 1.0f, true}};
  const std::array<std::uint8_t, 24> on2{'U', 2, 12, 0, '>', 'T', 1, 20, 0x33, 1, 2, 1, 1, 1, 1, 1, 3, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(nwd_startup_packet(r, s, 2), on2);
  // Node 1 doesn't carry the slipping axis, so only its number and the three slippage bytes
  // differ.
  auto on1 = on2;
  on1[1] = 1;
  on1[15] = on1[16] = on1[17] = 0;
  EXPECT_EQ(nwd_startup_packet(r, s, 1), on1);
  auto vyq = on1;
  vyq[1] = 0;
  EXPECT_EQ(nwd_startup_packet(r, s, 0), vyq);
}

TEST(NodeStartup, FirmwareVersionsWarnBelowFiveUnlessALoaderRuns) {
  struct Case {
    int byte, word, program, version;
    const char* warned;  // empty: no warning
  };
  // 244 is the highest byte taken as a version, while 250 sends the check to the word. 499 and 500
  // sit on either side of the limit, and the last case is old but in its loader.
  const Case cases[] = {
      {244, 0, 103, 244, "Version 2.44"}, {250, 499, 103, 499, "Version 4.99"},
      {250, 500, 103, 500, ""},           {244, 0, 111, 244, ""},
  };
  for (const Case& c : cases) {
    nwd::Record r{};
    // Slot 0 holds node 3, which shows that the warning names the node and not the slot.
    nwd::put16(r, nwd::found_head, 3);
    r[nwd::firmware_byte] = static_cast<std::uint8_t>(c.byte);
    store_u16le(&r[nwd::firmware_word], static_cast<std::uint16_t>(c.word));
    r[nwd::program_code] = static_cast<std::uint8_t>(c.program);
    std::vector<std::string> warnings;
    NodeServices svc;
    svc.warning = [&](const std::string& w) { warnings.push_back(w); };
    EXPECT_EQ(nwd_check_firmware(r, 0, svc), c.version);
    if (*c.warned == '\0') {
      EXPECT_TRUE(warnings.empty()) << c.byte << "/" << c.word;
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("The BTL for Node 3 is not compatible"), std::string::npos);
      EXPECT_NE(warnings[0].find(c.warned), std::string::npos);
    }
  }
}

TEST(NodeStartup, FindAndCheckWarnsForEachOldFoundNode) {
  FakeController ctl;
  ctl.fetch_fills = true;
  for (std::size_t i = 0; i < 8; ++i) nwd::put16(ctl.fetched, nwd::found_head + 2 * i, -1);
  nwd::put16(ctl.fetched, nwd::found_head, 1);
  nwd::put16(ctl.fetched, nwd::found_head + 2, 2);
  ctl.fetched[nwd::firmware_byte] = 250;
  store_u16le(&ctl.fetched[nwd::firmware_word], 499);
  ctl.fetched[nwd::program_code] = 103;
  ctl.fetched[nwd::firmware_byte + 1] = 250;
  // Slot 1 is two bytes on in the word fields but one byte on in the byte fields. Its 5.20 passes,
  // so only node 1 warns.
  store_u16le(&ctl.fetched[nwd::firmware_word + 2], 520);
  ctl.fetched[nwd::program_code + 1] = 103;
  nwd::Record r{};
  nwd_find_and_check_nodes(r, ctl.services());
  ASSERT_EQ(ctl.warnings.size(), 1u);
  EXPECT_NE(ctl.warnings[0].find("Node 1 "), std::string::npos);
  EXPECT_EQ(nwd::i16(r, nwd::find_listen), 0);
  // 20 fetches, 20 ms apart.
  EXPECT_EQ(ctl.now_ms, 400);
}

TEST(NodeStartup, HotBootPositionsKeepASilentNodesAxesAndSkipABadChannel) {
  FakeController ctl;
  nwd::Record r{};
  nwd::put16(r, nwd::node_count, 2);
  std::vector<std::uint8_t> where(4 + 16, 0);
  // The header for node 1: kind 3 in the low byte, the node number from bit 8. Four values follow,
  // 1000 to 4000.
  store_u32le(where.data(), 3u | (1u << 8));
  for (int k = 0; k < 4; ++k) store_i32le(&where[4 + 4 * static_cast<std::size_t>(k)], 1000 * (k + 1));
  ctl.replies.emplace(0, where);
  NodeSettings s;
  // One axis for each outcome: answered, silent node, and channel out of range.
  s.axes = {{1, 2, 0.5f, true}, {2, 0, 1.0f, true}, {1, 40, 1.0f, true}};
  NodeStart st;
  nwd_hotboot_positions_all(r, s, ctl.services(), st);
  ASSERT_EQ(st.positions.size(), 3u);
  // Channel 2 holds 3000, times the scale of 0.5.
  EXPECT_FLOAT_EQ(st.positions[0], 1500.0f);
  EXPECT_TRUE(std::isnan(st.positions[1]));  // node 2 never answered: kept
  // Its index is 40, while one board for each of at most eight nodes gives no more than 32
  // entries.
  EXPECT_TRUE(std::isnan(st.positions[2]));  // channel 40 of node 1 is beyond the table
  EXPECT_EQ(ctl.to(0, 'G').size(), 1u);
  // Node 2 is asked as well, so its NaN comes from the missing reply.
  EXPECT_EQ(ctl.to(1, 'G').size(), 1u);
}

}  // namespace
}  // namespace tavix::remote
