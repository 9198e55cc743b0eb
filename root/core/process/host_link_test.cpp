#include "root/core/process/host_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/engine_error.h"
#include "root/core/testing/core_test_support.h"

namespace tavix::root {
namespace {

using HostLinkTest = testing::HostLinkFixture;

std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST_F(HostLinkTest, JoinsPiecesByTheLengthFieldAlone) {
  std::vector<std::uint8_t> block(300);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  post({CMD_SET_AXIS_DATA, 0xE0 | 4}, block.data(), block.size());  // three pieces
  post({CMD_NOP, 0});                                                // and one right behind
  std::uint8_t buf[kHostMaxFrame];
  HostReadResult r = hostreadpacket(*rootwrite_, buf, 0);
  EXPECT_EQ(r.outcome, HostRead::Packet);
  EXPECT_EQ(r.bytes, 305);
  EXPECT_EQ(std::memcmp(buf + kHostOffData, block.data(), block.size()), 0);
  r = hostreadpacket(*rootwrite_, buf, 0);
  EXPECT_EQ(r.outcome, HostRead::Packet);
  EXPECT_EQ(buf[kHostOffCommand], CMD_NOP);
  EXPECT_EQ(hostreadpacket(*rootwrite_, buf, 50).outcome, HostRead::Idle);
}

TEST_F(HostLinkTest, JoinsAnySplitOfARequestIntoOneRequestAndOneReply) {
  // A 220-byte request (a block of 215 bytes) sent in pieces of every size,
  // down to a first piece that holds the length field alone or only half of it.
  std::vector<std::uint8_t> frame(kHostMaxFrame);
  std::vector<std::uint8_t> block(215);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  const std::size_t n = build_host_packet({CMD_NOP, 0xE0}, block.data(), block.size(), frame.data(), frame.size());
  ASSERT_EQ(n, 220u);
  const std::vector<std::vector<std::size_t>> splits = {
      {2, 7, 1, 13, 128, 5, 64}, {1, 1, 128, 90}, {1, 128, 91}, {128, 92}, {3, 2, 128, 87}};
  for (const auto& split : splits) {
    std::size_t at = 0;
    for (std::size_t len : split) {
      post_piece(std::vector<std::uint8_t>(frame.begin() + static_cast<long>(at),
                                           frame.begin() + static_cast<long>(at + len)));
      at += len;
    }
    ASSERT_EQ(at, n);
    // The next request already queued behind it is not taken with it.
    post({CMD_GET_MEMORY_LEFT, 0});
    const std::string first = std::to_string(split[0]);
    ASSERT_EQ(serve(), HostRead::Packet) << "first piece " << first;
    EXPECT_EQ(std::memcmp(host_link().hostbuf.data() + kHostOffData, block.data(), block.size()), 0);
    const HostReply r = reply();
    EXPECT_EQ(r.command, CMD_NOP) << "first piece " << first;
    EXPECT_EQ(r.status, E_OK) << "first piece " << first;
    EXPECT_TRUE(no_reply_waiting()) << "first piece " << first;
    ASSERT_EQ(serve(), HostRead::Packet) << "first piece " << first;
    EXPECT_EQ(reply().command, CMD_GET_MEMORY_LEFT) << "first piece " << first;
  }
}

TEST_F(HostLinkTest, ShortFramesAreRequestsAnsweredOnce) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> frame;
    std::uint8_t command;
    std::uint8_t status;
  };
  const std::vector<Case> cases = {
      // Command 0 has no handler: the usual status 7, as for any such command.
      {"command and parameter only", bytes({2, 0, 0, 0}), 0, E_UNIMPLEMENTED},
      {"command and parameter of a NOP", bytes({2, 0, CMD_NOP, 0}), CMD_NOP, E_OK},
      {"a command without its parameter byte", bytes({1, 0, CMD_NOP}), CMD_NOP, E_EXTENT},
      {"nothing after the length", bytes({0, 0}), 0, E_EXTENT},
  };
  for (const Case& c : cases) {
    post_piece(c.frame);
    ASSERT_EQ(serve(), HostRead::Packet) << c.what;
    const HostReply r = reply();
    EXPECT_EQ(r.command, c.command) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(no_reply_waiting()) << c.what;
  }
}

TEST_F(HostLinkTest, RequestsNotReadWholeInTimeAreDroppedUnansweredAndLogged) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> pieces;
    HostRead outcome;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"a lone byte", {bytes({0x42})}, HostRead::Partial, "R: Host packet dropped, 1 bytes arrived in time\n"},
      {"stops arriving", {bytes({20, 0, CMD_NOP, 0, CMD_NOP})}, HostRead::Partial,
       "R: Host packet dropped, 5 of 22 bytes arrived in time\n"},
      {"stops after its length field", {bytes({20, 0})}, HostRead::Partial,
       "R: Host packet dropped, 2 of 22 bytes arrived in time\n"},
      {"negative length", {bytes({0xFE, 0xFF, CMD_NOP, 0, CMD_NOP})}, HostRead::Junk,
       "R: Host packet dropped, bad length field, 5 bytes arrived\n"},
      {"more than announced, one piece", {bytes({3, 0, CMD_NOP, 0, CMD_NOP, 9, 9})}, HostRead::Overrun,
       "R: Host packet dropped, 7 bytes arrived for 5 announced\n"},
      {"more than announced, later piece", {bytes({6, 0, CMD_NOP, 0, CMD_NOP}), bytes({1, 2, 3, 4, 5})},
       HostRead::Overrun, "R: Host packet dropped, 10 bytes arrived for 8 announced\n"},
  };
  for (const Case& c : cases) {
    console_.clear();
    for (const auto& p : c.pieces) post_piece(p);
    EXPECT_EQ(serve(), c.outcome) << c.what;
    EXPECT_TRUE(no_reply_waiting()) << c.what;
    EXPECT_NE(console_.find(c.line), std::string::npos) << c.what << ": " << console_;
    // Whatever happened, the next request is read clean and answered.
    post({CMD_NOP, 0});
    EXPECT_EQ(serve(), HostRead::Packet) << c.what;
    EXPECT_EQ(reply().command, CMD_NOP) << c.what;
    EXPECT_TRUE(no_reply_waiting()) << c.what;
  }
}

TEST_F(HostLinkTest, OversizeRequestIsPassedOverWholeAndRefused) {
  // More pieces than the mailbox queue holds: a writer thread on the real
  // clock feeds them while the request is read.
  std::string error;
  rootwrite_ = rtk::DataMailbox::create_local(error);
  rootread_ = rtk::DataMailbox::create_local(error);
  ASSERT_TRUE(rootwrite_ && rootread_) << error;
  std::vector<std::uint8_t> big(9002, 0x33);
  put_le16(big.data(), 9000);
  big[kHostOffCommand] = CMD_SET_MOVE_DATA;
  std::thread writer([&] {
    EXPECT_EQ(HostWritePacket(*rootwrite_, big.data(), static_cast<int>(big.size()), 10000), 0);
    // The reader may still be draining the big request: wait for room.
    post({CMD_NOP, 0}, nullptr, 0, 10000);
  });
  EXPECT_EQ(serve_one_request(host_link(), *rootwrite_, *rootread_, 10000), HostRead::Refused);
  writer.join();
  HostReply r = reply();
  EXPECT_EQ(r.command, CMD_SET_MOVE_DATA);
  EXPECT_EQ(r.status, E_EXTENT);
  EXPECT_EQ(serve(), HostRead::Packet);
  r = reply();
  EXPECT_EQ(r.command, CMD_NOP);
  EXPECT_EQ(r.status, E_OK);
}

TEST_F(HostLinkTest, FailedReadsSendNothingAndAreCounted) {
  EXPECT_EQ(serve(), HostRead::Idle);
  post_piece(bytes({9, 0, CMD_NOP, 0, CMD_NOP}));
  EXPECT_EQ(serve(), HostRead::Partial);
  EXPECT_TRUE(no_reply_waiting());
  EXPECT_EQ(host_link().rx_fails, 2);
  EXPECT_STREQ(host_link().rx_status_text.data(), "IX  0  0 rx  2");
  post({CMD_NOP, 0});
  EXPECT_EQ(serve(), HostRead::Packet);
  EXPECT_EQ(host_link().rx_fails, 0);
}

TEST_F(HostLinkTest, ValueRepliesCarryOneLineAndBlockRepliesNone) {
  HostLinkState& st = host_link();
  // A kind 0x60 reply with one line "abc": 4 + 4 + 3.
  char line[] = "abc";
  ASSERT_EQ(msgring_put(line), 1);
  st.replykind = 0x60;
  st.param_i32 = 0x01020304;
  EXPECT_EQ(build_reply(st, CMD_GET_MEMORY_LEFT), 13);
  EXPECT_EQ(get_le16(st.hostbuf.data()), 11);
  // An empty ring: no text, not even a zero byte.
  st.replykind = 0;
  EXPECT_EQ(build_reply(st, CMD_NOP), 5);

  // A block reply leaves waiting lines for the next reply.
  char first[] = "first", second[] = "second";
  msgring_put(first);
  msgring_put(second);
  const std::uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  st.replykind = 0xE1;
  st.replyblock = block;
  st.replylen = 6;
  EXPECT_EQ(build_reply(st, CMD_GET_PREROLL_CURVES), 11);
  EXPECT_EQ(st.hostbuf[kHostOffKind], 0xE1);
  st.replykind = 0;
  st.replyblock = nullptr;
  build_reply(st, CMD_NOP);
  EXPECT_STREQ(reinterpret_cast<const char*>(st.hostbuf.data() + kHostOffData), "first");
}

TEST_F(HostLinkTest, OverlongBlockIsCutWithStatus63) {
  HostLinkState& st = host_link();
  std::vector<std::uint8_t> block(9000, 7);
  st.replykind = 0xE0;
  st.replyblock = block.data();
  st.replylen = 9000;
  EXPECT_EQ(build_reply(st, CMD_GET_AXIS_READINGS), kHostMaxFrame);
  EXPECT_EQ(st.hostbuf[kHostOffStatus], E_BLOCKCUT);
  EXPECT_EQ(get_le16(st.hostbuf.data()), kHostMaxLength);
}

TEST_F(HostLinkTest, ParameterCellsTakeOnlyWhatArrived) {
  const std::int16_t v = 1234;
  post({CMD_NOP, 0x40}, &v, 2);
  ASSERT_EQ(serve(), HostRead::Packet);
  EXPECT_EQ(host_link().param_i16, 1234);
  reply();
  // The same kind with no value: the argument bits arrive, the cell reads 0.
  post({CMD_NOP, 0x40 | 5});
  ASSERT_EQ(serve(), HostRead::Packet);
  EXPECT_EQ(host_link().param_i16, 0);
  const HostReply r = reply();
  EXPECT_EQ(r.status, E_OK);
  EXPECT_EQ(frame_.size(), 5u);  // no value, no line

  // A request of another kind finds no value left by an earlier one: a
  // command-root request without its sub-command is not taken as a poll.
  const std::int16_t poll = RUNOP_POLL;
  post({CMD_NOP, 0x40}, &poll, 2);
  ASSERT_EQ(serve(), HostRead::Packet);
  reply();
  post({CMD_COMMAND_ROOT, 0});
  ASSERT_EQ(serve(), HostRead::Packet);
  EXPECT_EQ(host_link().param_i16, 0);
  EXPECT_EQ(reply().status, E_ILLEGALRUNOP);
}

TEST_F(HostLinkTest, StringParameterIsLoggedAndIgnored) {
  const char text[] = "hi";
  post({CMD_NOP, 0xC0}, text, 2);
  ASSERT_EQ(serve(), HostRead::Packet);
  EXPECT_EQ(reply().line, "String Parameter is not used 94\n");
}

TEST(MsgRing, CutsLongLinesAndHoldsFifteen) {
  msgring().reset();
  rtk::set_console_sink([](std::string_view) {});
  std::string printed;
  rtk::set_console_sink([&](std::string_view s) { printed = s; });
  const std::string long_line(200, 'x');
  logmsg("%s", long_line.c_str());
  EXPECT_EQ(printed, std::string(119, 'x'));  // the console shows the cut line too
  char out[kRingLineBytes];
  EXPECT_EQ(msgring_get(out, 8188), 120);
  EXPECT_EQ(std::string(out), std::string(119, 'x'));
  EXPECT_EQ(msgring_get(out, 8188), 0);

  for (int i = 0; i < 16; ++i) logmsg("line %d\n", i);
  EXPECT_EQ(printed, "line 15\n");  // dropped from the ring, still on the console
  EXPECT_EQ(msgring().waiting(), 15);
  EXPECT_EQ(msgring_get(out, 4), 4);  // capacity counts the zero byte
  EXPECT_STREQ(out, "lin");
  rtk::set_console_sink({});
}

TEST(MsgRing, LinesFromManyThreadsArriveWhole) {
  msgring().reset();
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < 2000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "writer %d line %d of the same text", w, i);
        msgring_put(line);
      }
    });
  }
  std::thread reader([&] {
    char out[kRingLineBytes];
    while (!done.load() || msgring().waiting() > 0) {
      if (msgring_get(out, kRingLineBytes) > 0) {
        int w = -1, i = -1;
        EXPECT_EQ(std::sscanf(out, "writer %d line %d of the same text", &w, &i), 2) << out;
      }
    }
  });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
}

}  // namespace
}  // namespace tavix::root
