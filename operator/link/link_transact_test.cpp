#include "operator/link/link_transact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_test_support.h"

namespace tavix::link {
namespace {

using testing::LinkTest;
using testing::ProgramExit;
using testing::TcpPeer;

// Answers every request with status 0 and no value.
void echo_ok(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
  const auto r = TcpPeer::reply(req[2], 0, 0);
  c.send_all(r.data(), r.size(), 1000);
}

using LinkTransactTest = LinkTest;

// How requests go out on the wire.
TEST_F(LinkTransactTest, RequestFrames) {
  TcpPeer peer(echo_ok);
  connect(peer);
  const std::int16_t v16 = 0x1234;
  std::vector<std::uint8_t> big(8189, 0xAB);
  EXPECT_EQ(link_transact(CMD_READ_POSITIONS, 0x45, nullptr, nullptr, 0), 0);          // kind, no value
  EXPECT_EQ(link_transact(CMD_SET_ACTIVE_AXES, 0xE0, big.data(), nullptr, 0, 0), 0);   // block of 0
  EXPECT_EQ(link_transact(CMD_ZERO_STICK, 0x40, &v16, nullptr, 0), 0);
  EXPECT_EQ(link_transact(CMD_NWD_SEND_RAW, 0xE0, big.data(), nullptr, 0, 8188), 0);
  // One byte more is refused before anything reaches the link.
  EXPECT_EQ(link_transact(CMD_NWD_SEND_RAW, 0xE0, big.data(), nullptr, 0, 8189), 1);
  EXPECT_TRUE(log.contains("Cmdn code 155 major data too big 8189"));

  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0], (std::vector<std::uint8_t>{3, 0, 25, 0x45, 25}));
  EXPECT_EQ(reqs[1], (std::vector<std::uint8_t>{3, 0, 100, 0xE0, 100}));
  EXPECT_EQ(reqs[2], (std::vector<std::uint8_t>{5, 0, 27, 0x40, 27, 0x34, 0x12}));
  EXPECT_EQ(reqs[3].size(), 8193u);
  EXPECT_EQ(get_le16(reqs[3].data()), 8191);
}

// How replies are read: values, text lines, block flags, the caller's buffer.
TEST_F(LinkTransactTest, ReplyValuesLinesAndBlocks) {
  std::atomic<int> n{0};
  TcpPeer peer([&](const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    std::vector<std::uint8_t> r;
    switch (n++) {
      case 0: r = TcpPeer::reply(req[2], 0, 0x40, {7, 0}); break;            // int16, no line
      case 1: r = TcpPeer::reply(req[2], 0, 0x40, {8, 0, 0}); break;         // int16, empty line
      case 2: {                                                              // no value, a 16-char line
        std::vector<std::uint8_t> line(17, 'a');
        std::copy_n("Z: axis 3 moved.", 16, line.begin());
        line[16] = 0;
        r = TcpPeer::reply(req[2], 0, 0, line);
        break;
      }
      case 3: r = TcpPeer::reply(req[2], 0, 0xE1, {1, 2, 3, 4, 5, 6}); break;  // block, more follow
      default: r = TcpPeer::reply(req[2], 3, 0x60, {1, 2, 3, 4}); break;
    }
    c.send_all(r.data(), r.size(), 1000);
  });
  connect(peer);
  std::int16_t v = 0;
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), 0x4000);
  EXPECT_EQ(v, 7);
  const std::size_t lines_before = log.lines.size();
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), 0x4000);
  EXPECT_EQ(v, 8);
  ASSERT_EQ(log.lines.size(), lines_before + 1);  // the empty line was routed
  EXPECT_EQ(log.lines.back().second, "");
  // No reply buffer: the line still reaches the log, the reply size is kept.
  link_state().last_reply_size = 99;
  EXPECT_EQ(link_transact(CMD_NOP, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(log.lines.back().second, "Z: axis 3 moved.");
  EXPECT_EQ(link_state().last_reply_size, 99u);
  // A block reply: every byte the caller has room for, and the "more" flag.
  std::array<std::uint8_t, 4> block{};
  EXPECT_EQ(link_transact(CMD_GET_PREROLL_CURVES, 0x40, nullptr, block.data(), block.size()), 0xE100);
  EXPECT_EQ(block, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));  // cut to the buffer, no overrun
  EXPECT_EQ(link_state().last_reply_size, 4u);
  std::int16_t small = 0;
  EXPECT_EQ(link_transact(CMD_GET_MEMORY_LEFT, 0, nullptr, &small, sizeof small), 0x6003);
  EXPECT_EQ(small, 0x0201);
}

// A reply that belongs to another request is dropped and logged, and the
// reader waits on for its own; an impossible length is refused.
TEST_F(LinkTransactTest, StrayRepliesAreDropped) {
  std::atomic<int> n{0};
  TcpPeer peer([&](const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    if (n++ == 0) {
      // A stray reply carrying a stop line: it must not act.
      const auto stray = TcpPeer::reply(CMD_GET_FLAG, 0, 0, {'S', ':', 'x', 0});
      c.send_all(stray.data(), stray.size(), 1000);
      const auto mine = TcpPeer::reply(req[2], 0, 0x40, {5, 0});
      c.send_all(mine.data(), mine.size(), 1000);
    } else {
      const std::uint8_t bad[] = {0xFF, 0x7F, 0, 0, 0};
      c.send_all(bad, sizeof bad, 1000);
    }
  });
  connect(peer);
  std::int16_t v = 0;
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), 0x4000);
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(log.contains("reply to command 80 dropped while waiting for command 23"));
  EXPECT_TRUE(host.events.empty());  // no stop, no window
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), kLinkFailStatus);
}

// A controller that answers one request too late shifts no later reply, even
// when the next request is the same command.
TEST_F(LinkTransactTest, LateReplyAnswersNoLaterRequest) {
  std::atomic<int> n{0};
  TcpPeer peer([&](const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    const int i = n++;
    if (i == 0) return;  // the first request is answered late, below
    if (i == 1) {
      const auto late = TcpPeer::reply(req[2], 0, 0x40, {0x11, 0});
      c.send_all(late.data(), late.size(), 1000);
    }
    const auto r = TcpPeer::reply(req[2], 0, 0x40, {static_cast<std::uint8_t>(0x20 + i), 0});
    c.send_all(r.data(), r.size(), 1000);
  });
  connect(peer, 100);
  host.answers = {true};
  std::int16_t v = -1;
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), kLinkFailStatus);
  EXPECT_EQ(v, -1);  // nothing copied on a failure
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), 0x4000);
    EXPECT_EQ(v, 0x20 + i) << "request " << i;
  }
  EXPECT_TRUE(log.contains("late reply to command 23 dropped"));
  EXPECT_EQ(link_state().error_count, 0);
}

// A reply that never comes costs at most one more failure and shifts nothing.
TEST_F(LinkTransactTest, LostReplyShiftsNothing) {
  std::atomic<int> n{0};
  TcpPeer peer([&](const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    const int i = n++;
    if (i == 0) return;  // never answered
    const auto r = TcpPeer::reply(req[2], 0, 0x40, {static_cast<std::uint8_t>(0x30 + i), 0});
    c.send_all(r.data(), r.size(), 1000);
  });
  connect(peer, 100);
  host.answers = {true, true, true};
  std::int16_t v = -1;
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), kLinkFailStatus);
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), kLinkFailStatus);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), 0x4000);
  EXPECT_EQ(v, 0x32);
  EXPECT_EQ(link_transact(CMD_GET_RUN_STATE, 0, nullptr, &v, sizeof v), 0x4000);
  EXPECT_EQ(v, 0x33);
}

// The failure sequence: a message and 700 Hz, then questions at 1400 and
// 2100 Hz, then at 2800 Hz the second question, where OK starts over and
// Cancel ends the program with exit code 1.
TEST_F(LinkTransactTest, FailureSequenceEndsWithExitCode1) {
  // No transport: every write fails.
  link_state().settings.controller_type = CT_INTIME;
  host.answers = {true, true, true, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(link_transact(CMD_NOP, 0, nullptr, nullptr, 0), kLinkFailStatus);
  const std::vector<std::string> first = {
      "error:Error communicating to the plenvar 1\n  > 3 errors are fatal - retrying\n",
      "beep:700/250",
      "close-error",
      "ask:Errors communicating to Plenvar \n Retry ? or Cancel to exit",
      "beep:1400/250",
      "close-error",
      "ask:Errors communicating to Plenvar \n Retry ? or Cancel to exit",
      "beep:2100/250",
      "close-error",
      "ask:Errors communicating to Plenvar \n Retry ? or Cancel to exit",
      "beep:2800/750",
      "ask:Multiple Errors communicating to Plenvar \n Retry ? or Cancel to exit",
  };
  EXPECT_EQ(host.events, first);
  EXPECT_EQ(link_state().error_count, 0);  // OK at the second question starts over
  EXPECT_FALSE(link_state().link_poll_hold);
  EXPECT_TRUE(log.contains("WRFAIL"));

  // Round two: Cancel at the second question ends the program.
  host.events.clear();
  host.answers = {true, true, true, false};
  for (int i = 0; i < 3; ++i) link_transact(CMD_NOP, 0, nullptr, nullptr, 0);
  try {
    link_transact(CMD_NOP, 0, nullptr, nullptr, 0);
    ADD_FAILURE() << "the program should have ended";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_TRUE(log.contains("Program is exiting due to multiple root comms failures 4"));
  EXPECT_TRUE(log.contains("LOAD:Tavix Fatal Comms failure"));
  EXPECT_TRUE(log.contains("Goodbye World"));
  EXPECT_TRUE(link_state().link_poll_hold);
}

TEST_F(LinkTransactTest, CancelAtTheFirstQuestionEndsAtOnce) {
  link_state().settings.controller_type = CT_INTIME;
  host.answers = {false};
  EXPECT_EQ(link_transact(CMD_NOP, 0, nullptr, nullptr, 0), kLinkFailStatus);  // the message
  try {
    link_transact(CMD_NOP, 0, nullptr, nullptr, 0);
    ADD_FAILURE() << "the program should have ended";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  // One question only, never the second.
  EXPECT_EQ(std::count_if(host.events.begin(), host.events.end(),
                          [](const std::string& e) { return e.rfind("ask:", 0) == 0; }),
            1);
}

// The operator program's host ends the program by leaving its event loop,
// so the end returns here: the link asks nothing more, and every later
// request fails at once instead of waiting for a controller that is gone.
TEST_F(LinkTransactTest, AfterTheEndIsAskedForEveryRequestFailsAtOnce) {
  struct LeavingHost : testing::RecordingHost {
    void exit_program(int code) override { events.push_back("exit:" + std::to_string(code)); }
  } leaving;
  set_link_host(&leaving);
  link_state().settings.controller_type = CT_INTIME;
  leaving.answers = {false};
  EXPECT_EQ(link_transact(CMD_NOP, 0, nullptr, nullptr, 0), kLinkFailStatus);
  EXPECT_EQ(link_transact(CMD_NOP, 0, nullptr, nullptr, 0), kLinkFailStatus);  // Cancel: the end
  ASSERT_FALSE(leaving.events.empty());
  EXPECT_EQ(leaving.events.back(), "exit:1");
  const std::size_t events = leaving.events.size();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(link_transact(CMD_NOP, 0, nullptr, nullptr, 0), kLinkFailStatus);
  EXPECT_EQ(leaving.events.size(), events) << "no question, beep or second end after the end";
  EXPECT_EQ(std::count(leaving.events.begin(), leaving.events.end(), "exit:1"), 1);
  set_link_host(&host);
}

// Without a test host, the real end of the program: exit code 1.
TEST(LinkExit, DefaultHostEndsTheProcessWithCode1) {
  EXPECT_EXIT(
      {
        reset_link_state();
        link_state().settings.controller_type = CT_INTIME;
        for (int i = 0; i < 3; ++i) link_transact(CMD_NOP, 0, nullptr, nullptr, 0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tavix::link
