// The node service operations against a fake controller that answers finds
// and link tests from a table, in virtual time: the boxes, questions and
// datagrams each operation produces, and the worker's one-at-a-time rule.

#include "operator/remote/node_test_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/log.h"
#include "operator/remote/nwd_nodes.h"
#include "operator/remote/password_prompt.h"
#include "operator/storage/config_keys.h"
#include "platform/net/digest.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "platform/ui/one_shot.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

// Installs itself as the log sink while it lives and puts the earlier sink back at the end. The
// mutex is there because the worker thread may log while the test searches the text.
struct LogLines : LogSink {
  std::mutex m;
  std::string text;
  // Declared last, so the mutex and the text are already built when the constructor installs the
  // sink.
  LogSink* old;
  LogLines() : old(set_log_sink(this)) {}
  ~LogLines() override { set_log_sink(old); }
  void write(LogClass, std::string_view line) override {
    std::lock_guard<std::mutex> l(m);
    text.append(line);
  }
  bool has(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    return text.find(s) != std::string::npos;
  }
};

// A node the fake controller finds.
struct Found {
  int head;
  nwd::Address address, mask, gateway;
  // The defaults make a found node print as "Vesk Ether" (103) and v5.00 (500).
  int program = 103;
  int firmware = 500;
};

// The controller's side of the record: a find fills the slots and counts
// its progress up by 10 a fetch; a link test ends at the first fetch with
// the acknowledged counts of the table.
struct FakeController {
  std::vector<Found> answers;
  std::array<int, 8> acked{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  std::array<std::array<int, 8>, 8> quality{};
  bool find_never_ends = false;
  std::vector<nwd::Record> sent;
  int fetches = 0;

  // Plays both directions of the exchange: flag 1 keeps a copy of what was sent, flag 2 changes
  // the caller's record in place as the controller's answer.
  int config(int flags, nwd::Record& r) {
    if (flags == 1) sent.push_back(r);
    if (flags != 2) return 0;
    ++fetches;
    // The link test comes before the find, since a plain find leaves its listen field set and
    // would otherwise be advanced by a test's fetches.
    if (nwd::i16(r, nwd::testing) == 1) {
      for (std::size_t n = 0; n < 8; ++n) {
        nwd::put16(r, nwd::sent + 2 * n, 1000);
        nwd::put16(r, nwd::acknowledged + 2 * n, acked[n]);
        for (std::size_t c = 0; c < 8; ++c) nwd::put16(r, nwd::quality_counters + 16 * n + 2 * c, quality[n][c]);
      }
      // Clearing this field is what reliability_test takes as the end, so a test needs just one
      // poll.
      nwd::put16(r, nwd::testing, 0);
      return 0;
    }
    if (nwd::i16(r, nwd::find_listen) != 0 && !find_never_ends) {
      const int p = nwd::i16(r, nwd::find_progress);
      // From 0 in steps of 10, the fifth fetch reaches 50, the value find() waits for.
      nwd::put16(r, nwd::find_progress, p + 10);
      // The slots are filled at each fetch of a find that can end. With find_never_ends they stay
      // at -1, so a timeout also means no answers.
      for (std::size_t s = 0; s < answers.size() && s < 8; ++s) {
        const Found& f = answers[s];
        nwd::put16(r, nwd::found_head + 2 * s, f.head);
        for (std::size_t i = 0; i < 4; ++i) {
          r[nwd::found_address + 4 * s + i] = static_cast<std::uint8_t>(f.address[i]);
          r[nwd::found_mask + 4 * s + i] = static_cast<std::uint8_t>(f.mask[i]);
          r[nwd::found_gateway + 4 * s + i] = static_cast<std::uint8_t>(f.gateway[i]);
        }
        r[nwd::program_code + s] = static_cast<std::uint8_t>(f.program);
        r[nwd::firmware_byte + s] = 250;
        nwd::put16(r, nwd::firmware_word + 2 * s, f.firmware);
        // Board word 64 is the one nwd_board_text turns into "Vesk".
        nwd::put32(r, nwd::board_type + 4 * s, 64);
      }
    }
    return 0;
  }
};

// GoogleTest builds a new fixture object for each test, so the controller's table and the answers
// to the questions start from their defaults. A test that runs several operations clears the boxes
// itself between them.
class NodeTestFixture : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  void reset() {
    record.fill(0);
    // Two nodes are configured. Their addresses are the ones kNode1 and kNode2 report, which is
    // what lets a find confirm them.
    nwd::put16(record, nwd::node_count, 2);
    nwd::put_address16(record, nwd::node_address, {127, 0, 0, 2});
    nwd::put_address16(record, nwd::node_address + 8, {127, 0, 0, 3});
    boxes.clear();
    questions.clear();
    broadcasts.clear();
    slept = 0;
  }

  NodeTestServices services() {
    NodeTestServices s;
    s.lock = &lock;
    s.record = &record;
    s.config = [this](int flags, nwd::Record& r) { return controller.config(flags, r); };
    // Sleeping just adds to a counter, so the ten-second limit of a find passes at once and can be
    // measured exactly.
    s.sleep_ms = [this](int ms) { slept += ms; };
    s.box = [this](const std::string& text, NodeBoxIcon icon) { boxes.push_back({text, icon}); };
    s.ask_ok_cancel = [this](const std::string& q) {
      questions.push_back(q);
      return answer_ok;
    };
    s.ask_revive_password = [this] {
      ++password_asked;
      return password_ok;
    };
    s.broadcast = [this](const std::uint8_t* b, std::size_t n) { broadcasts.emplace_back(b, b + n); };
    s.read_btl = [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
      opened.push_back(path);
      return image;
    };
    s.reload_node = [this](int node) {
      reloaded.push_back(node);
      return reload_result;
    };
    // Returns the slot's firmware word, 500 by default, from the record copy it is given.
    s.check_firmware = [](const nwd::Record& r, int slot) {
      return static_cast<int>(load_u16le(&r[nwd::firmware_word + 2 * static_cast<std::size_t>(slot)]));
    };
    s.write_ini = [this] {
      ++ini_written;
      return true;
    };
    s.readdress_node = [this](int node) { readdressed.push_back(node); };
    // With the setting on, a finished reload must leave the heartbeat field at 1.
    s.heartbeat = true;
    // Differs from the default in NodeTestServices, so a revived node with this address shows that
    // the service's value was used.
    s.revive_address = {127, 0, 0, 50};
    return s;
  }

  void run(NodeTestOp op, int target) {
    // Stands in for launch(), which stores the target in the record before the operation starts;
    // the link test reads it from there.
    nwd::put16(record, nwd::target, target);
    const std::atomic<bool> stop{false};
    node_test_run(op, target, services(), stop);
  }

  std::mutex lock;
  nwd::Record record{};
  FakeController controller;
  std::vector<std::pair<std::string, NodeBoxIcon>> boxes;
  std::vector<std::string> questions;
  std::vector<std::vector<std::uint8_t>> broadcasts;
  std::vector<std::string> opened;
  std::vector<int> reloaded, readdressed;
  // Empty until a test fills it, which makes read_btl report a program that could not be read.
  std::optional<std::vector<std::uint8_t>> image;
  int reload_result = 0;
  int ini_written = 0;
  int password_asked = 0;
  bool password_ok = true;
  bool answer_ok = true;
  long slept = 0;
};

const Found kNode1{1, {127, 0, 0, 2}, {255, 255, 0, 0}, {127, 0, 0, 1}};
const Found kNode2{2, {127, 0, 0, 3}, {255, 255, 255, 0}, {127, 0, 0, 254}};

TEST_F(NodeTestFixture, PingListsEveryAnswerInOneBoxOrSaysNoneResponded) {
  // The fake ends the find normally here, but with no answers in its table the slots stay empty
  // and the count is 0.
  run(NodeTestOp::Ping, -1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "No boards responding");

  boxes.clear();
  controller.answers = {kNode1, kNode2};
  run(NodeTestOp::Ping, -1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first,
            "IP: 127.0.0.2 SN: 255.255.0.0 GW: 127.0.0.1\r\nHead: 1 - Vesk - Vesk Ether v5.00\r\n\r\n"
            "IP: 127.0.0.3 SN: 255.255.255.0 GW: 127.0.0.254\r\nHead: 2 - Vesk - Vesk Ether v5.00\r\n\r\n");
  EXPECT_EQ(boxes[0].second, NodeBoxIcon::Information);
  // The answering nodes take their reported mask and gateway, confirmed.
  EXPECT_EQ(record[nwd::address_confirmed], 1);
  EXPECT_EQ(record[nwd::address_confirmed + 1], 1);
  // Offset 8 is node 2: its mask and gateway differ from node 1's, so a mix-up of the two strides
  // would show.
  EXPECT_EQ(nwd::address16(record, nwd::node_mask + 8), (nwd::Address{255, 255, 255, 0}));
  EXPECT_EQ(nwd::address16(record, nwd::node_gateway + 8), (nwd::Address{127, 0, 0, 254}));
  // Ping leaves the find fields as the find set them.
  EXPECT_EQ(nwd::i16(record, nwd::find_listen), 1);
}

TEST_F(NodeTestFixture, ANodeWhoseLinkIsLostIsNotConfirmedByAFind) {
  controller.answers = {kNode1, kNode2};
  // The flags take two bytes a node, so this marks node 2 as lost.
  nwd::put16(record, nwd::node_link_lost + 2, 1);
  run(NodeTestOp::Ping, -1);
  EXPECT_EQ(record[nwd::address_confirmed], 1);
  EXPECT_EQ(record[nwd::address_confirmed + 1], 0);
  EXPECT_EQ(nwd::address16(record, nwd::node_mask + 8), (nwd::Address{0, 0, 0, 0}));
}

TEST_F(NodeTestFixture, FindAllSendsItsOwnPingAndClearsItsFieldsAfter) {
  run(NodeTestOp::FindAll, 0);
  ASSERT_EQ(broadcasts.size(), 1u);
  // The whole packet is compared, so the zeros around the two set bytes are checked along with its
  // length.
  std::vector<std::uint8_t> ping(24, 0);
  ping[0] = 'Q';
  ping[4] = 180;
  EXPECT_EQ(broadcasts[0], ping);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "No boards found");
  EXPECT_EQ(nwd::i16(record, nwd::find_listen), 0);
  EXPECT_EQ(nwd::i16(record, nwd::find_all), 0);
  EXPECT_EQ(nwd::i16(record, nwd::find_ping_request), 0);
  // The first record sent asked for the find-all form.
  ASSERT_FALSE(controller.sent.empty());
  // The fake keeps copies, so the request can still be seen here although the record itself has
  // been cleared since.
  EXPECT_EQ(nwd::i16(controller.sent[0], nwd::find_all), 1);
}

TEST_F(NodeTestFixture, AFindTheControllerNeverEndsGivesUpAfterTenSeconds) {
  controller.find_never_ends = true;
  run(NodeTestOp::Ping, -1);
  // Ping polls at 1 ms, so the virtual clock shows the 10000 ms limit; the upper bound leaves some
  // slack for other short waits.
  EXPECT_GE(slept, kFindLimitMs);
  EXPECT_LT(slept, kFindLimitMs + 100);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "No boards responding");
}

TEST_F(NodeTestFixture, ReviveWithANodeStillAnsweringIsProhibitedWithoutAskingThePassword) {
  controller.answers = {kNode1};
  run(NodeTestOp::Revive, -1);
  // The listing of the answering node ends the revive before the password question.
  EXPECT_EQ(password_asked, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].first.find("Head: 1 - Vesk"), std::string::npos);
  EXPECT_TRUE(boxes[0].first.ends_with(
      "\r\n\nThere are heads communicating with Tavix so Revive is prohibited\r\n"));
  // The revive's find sends no ping of its own, so an empty list means that no part of the program
  // went out.
  EXPECT_TRUE(broadcasts.empty());
}

TEST_F(NodeTestFixture, ReviveBroadcastsFullBlocksWithTheLastOnePaddedAndReaddressesNodeOne) {
  // 1500 bytes make one full block and one of 476 bytes, so index 475 is the last program byte and
  // 476 the first zero.
  image = std::vector<std::uint8_t>(1500, 0xAB);
  run(NodeTestOp::Revive, -1);
  EXPECT_EQ(password_asked, 1);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "When reviving a head, it should be the only head on the network.\r\n\n Press Ok to start reviving the head");
  // This is the file for a node 1 that did not start with a first-generation program, the default
  // of the services.
  EXPECT_EQ(opened, std::vector<std::string>{"btls\\Revive_II.btl"});
  ASSERT_EQ(broadcasts.size(), 2u);
  EXPECT_EQ(broadcasts[0], std::vector<std::uint8_t>(1024, 0xAB));
  ASSERT_EQ(broadcasts[1].size(), 1024u);
  EXPECT_EQ(broadcasts[1][475], 0xAB);
  EXPECT_EQ(broadcasts[1][476], 0);  // zeros, not the previous block's bytes
  EXPECT_EQ(broadcasts[1][1023], 0);
  // The plain node_address offset is node 1's entry.
  EXPECT_EQ(nwd::address16(record, nwd::node_address), (nwd::Address{127, 0, 0, 50}));
  EXPECT_EQ(ini_written, 1);
  EXPECT_EQ(readdressed, std::vector<int>{1});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Revive completed\r\n\n To use the head you can now restart Tavix or reload head 1");
}

TEST_F(NodeTestFixture, ReviveEndsOnAWrongPasswordACancelOrAMissingProgram) {
  image = std::vector<std::uint8_t>(10, 1);
  password_ok = false;
  run(NodeTestOp::Revive, -1);
  // A refused password ends the revive silently: no confirmation is asked and no box is shown.
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(boxes.empty());

  password_ok = true;
  answer_ok = false;
  run(NodeTestOp::Revive, -1);
  EXPECT_TRUE(broadcasts.empty());
  EXPECT_TRUE(boxes.empty());

  answer_ok = true;
  // The password and the confirmation now pass, so the missing program is what stops this third
  // run, and it is the one case that shows a box.
  image.reset();
  run(NodeTestOp::Revive, -1);
  EXPECT_TRUE(broadcasts.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Revive failed");
  // Still the address from reset(): none of the three runs reached the readdressing.
  EXPECT_EQ(nwd::address16(record, nwd::node_address), (nwd::Address{127, 0, 0, 2}));
}

TEST_F(NodeTestFixture, ReloadReportsByWhatTheNodeRunsAfterwards) {
  struct Case {
    int target;
    int program;
    int head;
    std::string text;
  };
  // The first case answers with the right head but with program 101, which counts as a loader. The
  // third runs a driver program, but on head 2 rather than 3. The last is target 0, which has its
  // own wording.
  for (const Case& c : {Case{3, 101, 3, "Failed to reload head 3"}, Case{3, 103, 3, "Head 3 has been reloaded"},
                        Case{3, 103, 2, "Failed to reload head 3"}, Case{0, 107, 0, "The VYQ has been reloaded"}}) {
    SCOPED_TRACE(c.text);
    boxes.clear();
    questions.clear();
    reloaded.clear();
    // The address stays node 1's in all cases; the reload goes by the head number in the slot.
    Found f = kNode1;
    f.head = c.head;
    f.program = c.program;
    controller.answers = {f};
    run(NodeTestOp::Reload, c.target);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], c.target == 0 ? std::string("Press Ok to start Reloading the VYQ")
                                          : "Press Ok to start Reloading Node " + std::to_string(c.target));
    EXPECT_EQ(reloaded, std::vector<int>{c.target});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, c.text);
    // Checked after the failed cases too, since the closing step runs whatever the outcome.
    EXPECT_EQ(nwd::i16(record, nwd::heartbeat), 1);
    EXPECT_EQ(record[nwd::loading], 0);
  }
}

TEST_F(NodeTestFixture, AFailedReloadShowsItsCodeThenTheSearch) {
  // The controller has no answers here, so the box with the load's code is followed by the one
  // from the empty find.
  reload_result = 2;
  run(NodeTestOp::Reload, 4);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].first, "Failed ro relaod the VYQ, code 2\n");
  EXPECT_EQ(boxes[0].second, NodeBoxIcon::Error);
  EXPECT_EQ(boxes[1].first, "Failed to reload head 4");
}

TEST_F(NodeTestFixture, ACancelledReloadDoesNothing) {
  answer_ok = false;
  run(NodeTestOp::Reload, 2);
  EXPECT_TRUE(reloaded.empty());
  // Nothing was sent at all: the question comes before the heartbeat and the loading mark are
  // changed.
  EXPECT_TRUE(controller.sent.empty());
}

TEST_F(NodeTestFixture, OneNodesLinkTestCountsItsDroppedPackets) {
  struct Case {
    int acked;
    std::string text;
    NodeBoxIcon icon;
  };
  // The three cases cover the three wordings. Dropped is 1000 minus the acknowledged count, so 998
  // gives 2, and the Information icon goes with a perfect link alone.
  for (const Case& c : {Case{1000, "The Ethernet connection to board 2 is working perfectly", NodeBoxIcon::Information},
                        Case{999, "1 packet out of 1000 was dropped by the Ethernet connection to board 2",
                             NodeBoxIcon::Plain},
                        Case{998, "2 packets out of 1000 were dropped by the Ethernet connection to board 2",
                             NodeBoxIcon::Plain}}) {
    boxes.clear();
    // Index 1 is board 2, the target of the run below.
    controller.acked[1] = c.acked;
    run(NodeTestOp::TestBoards, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, c.text);
    EXPECT_EQ(boxes[0].second, c.icon);
  }
}

TEST_F(NodeTestFixture, AllNodesLinkTestReportsPerBoardOrByQuality) {
  run(NodeTestOp::TestBoards, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "The Ethernet connection is working perfectly to all boards");

  boxes.clear();
  // One board short of 1000 is enough to replace the single sentence with the list of all eight
  // boards.
  controller.acked[0] = 990;
  run(NodeTestOp::TestBoards, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].first.starts_with("Board 1:  Sent:1000  Acknowledged:990   \r\nBoard 2:  Sent:1000  Acknowledged:1000   \r\n"));
  EXPECT_TRUE(boxes[0].first.ends_with("Board 8:  Sent:1000  Acknowledged:1000   "));

  boxes.clear();
  // Good is 10+20+30+40+50 = 150, okay is 1+2 = 3, bad is the first counter, 3. Board 1 still
  // acknowledges 990, which the quality report does not look at.
  controller.quality[0] = {3, 1, 10, 20, 30, 40, 50, 2};
  run(NodeTestOp::TestQuality, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].first.starts_with("Board 1: Good:150 Okay:3 Bad:3\r\nBoard 2: Good:0 Okay:0 Bad:0\r\n"));
  EXPECT_TRUE(boxes[0].first.ends_with("Board 8: Good:0 Okay:0 Bad:0"));
  // The sums are written back over counters 2 and 1, at byte offsets 4 and 2.
  EXPECT_EQ(nwd::i16(record, nwd::quality_counters + 4), 150);
  EXPECT_EQ(nwd::i16(record, nwd::quality_counters + 2), 3);
}

// Revive asks the service prompt for the revive password (the setting's
// digest, the built-in text by default), typed as an operator types it.
TEST_F(NodeTestFixture, ReviveGoesOnOnlyWithTheRevivePasswordTypedInThePrompt) {
  ui::ensure_application();
  CPasswordDlg::show_without_screen(true);
  storage::MainSettings settings;
  ASSERT_EQ(settings.RevivePassword, net::sha256_hex("tavnode42"));
  image = std::vector<std::uint8_t>(10, 1);
  for (const std::string typed : {"tavnode41", "tavnode42"}) {
    SCOPED_TRACE(typed);
    broadcasts.clear();
    // The fixture's canned password answer is replaced by the real prompt; the other services stay
    // as they are.
    NodeTestServices s = services();
    s.ask_revive_password = [&settings] { return ask_service_password(settings.RevivePassword, nullptr); };
    ui::OneShot later;
    std::function<void()> look;
    // The prompt blocks the call that opens it, so the typing has to come from a timer. The
    // function starts the timer again until the prompt is the running modal and is shown.
    look = [&] {
      auto* prompt = dynamic_cast<CPasswordDlg*>(ui::running_modal());
      if (prompt == nullptr || !prompt->shown()) {
        later.start(5, look);
        return;
      }
      tavix::testing::type_text(prompt->entry(), typed);
      tavix::testing::key_click(prompt->entry(), ui::kKeyReturn);
    };
    // Started before the operation, because node_test_run does not return until the prompt has
    // been answered.
    later.start(0, look);
    const std::atomic<bool> stop{false};
    node_test_run(NodeTestOp::Revive, -1, s, stop);
    // Ten bytes fit in one block, so an accepted password gives one broadcast and a refused one
    // gives none.
    EXPECT_EQ(broadcasts.size(), typed == "tavnode42" ? 1u : 0u);
  }
  CPasswordDlg::show_without_screen(false);
}

TEST(NodeTestTexts, ProgramAndBoardNames) {
  EXPECT_EQ(nwd_program_text(111), "KQV Delfino");
  EXPECT_EQ(nwd_program_text(117), "Jix Ether II");
  // 150 is not in the table and falls to the default.
  EXPECT_EQ(nwd_program_text(150), "Unknown");
  // The revision shows up in the text for this board word; most others ignore it.
  EXPECT_EQ(nwd_board_text(2176, 3), "Jix V3");
  EXPECT_EQ(nwd_board_text(2336, 0), "Gosk");
  EXPECT_EQ(nwd_board_text(5, 0), "Unknown 0x0005");
}

// The worker itself: a held operation makes a second launch a logged
// refusal; a stop ends a held wait.
TEST_F(NodeTestFixture, ASecondLaunchWhileOneRunsIsRefusedAndJoinStopsTheRunningOne) {
  // The log and the synchronisation objects are declared before the worker, so the worker is
  // destroyed, and its thread joined, while they still exist.
  LogLines log;
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  NodeTestServices s = services();
  // The find's first wait holds until the join lets it go.
  s.sleep_ms = [&](int) {
    std::unique_lock<std::mutex> l(m);
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return released; });
  };
  controller.find_never_ends = true;
  NodeTestWorker worker;
  ASSERT_TRUE(worker.launch(NodeTestOp::Ping, -1, s));
  EXPECT_TRUE(worker.running());
  // launch() writes the target before it starts the thread, so it can be read here without
  // waiting.
  EXPECT_EQ(nwd::i16(record, nwd::target), -1);
  EXPECT_FALSE(worker.launch(NodeTestOp::Ping, -1, s));
  EXPECT_TRUE(log.has("Ignored PingAll, ndtest still running?\n"));
  EXPECT_FALSE(worker.launch(NodeTestOp::Revive, -1, s));
  EXPECT_TRUE(log.has("Ignored ReviveAll, ndtest still running?\n"));
  {
    std::unique_lock<std::mutex> l(m);
    // The bounded wait turns a thread that never starts into a failed test instead of a hang.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return entered; }));
  }
  // join() sets the stop flag before it first calls the pump, so when the sleep is let go the
  // operation finds the stop and ends at its next wait.
  worker.join([&] {
    std::lock_guard<std::mutex> l(m);
    released = true;
    cv.notify_all();
  });
  EXPECT_FALSE(worker.running());
  EXPECT_TRUE(boxes.empty());  // a stopped operation shows nothing
  // Idle again: the next launch runs.
  controller.find_never_ends = false;
  // Fresh services are used, whose sleep does not block. The launch also has to clear the stop
  // flag left by the join above.
  ASSERT_TRUE(worker.launch(NodeTestOp::Ping, -1, services()));
  worker.join();
}

// Held by the window thread (the start-up's find): every launch is refused
// with its line until the hold ends; a hold is refused while an operation runs.
TEST_F(NodeTestFixture, AHeldWorkerRefusesLaunchesUntilReleased) {
  LogLines log;
  NodeTestWorker worker;
  ASSERT_TRUE(worker.hold());
  // The mark does not count its holders: a second hold fails, and one release() is enough to free
  // the worker.
  EXPECT_FALSE(worker.hold());
  EXPECT_FALSE(worker.launch(NodeTestOp::Ping, -1, services()));
  EXPECT_TRUE(log.has("Ignored PingAll, ndtest still running?\n"));
  worker.release();
  EXPECT_FALSE(worker.running());
  ASSERT_TRUE(worker.launch(NodeTestOp::Ping, -1, services()));
  worker.join();
  // After the join the worker is idle again and can be held as at the start.
  EXPECT_TRUE(worker.hold());
  worker.release();
}

}  // namespace
}  // namespace tavix::remote
